// The SPR side image of a cross-section series: a maximum projection of every image along its x axis,
// one row per image number, kept beside the series as "<base>_spr.<ext>". CreateSprFile computes and
// writes it; LoadSprImage puts the current dataset's file into the image-control pane.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "dataset/side_projection.h"
#include "formats/bmp.h"
#include "formats/display_bitmap.h"
#include "formats/jpeg_png.h"
#include "formats/tiff.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Bytes per sample of the series by its extension and bit depth; 0 when the series is not handled.
int32_t SampleBytes(const std::string& ext, int32_t bits) {
  if (ext == "tif") return bits / 8 == 1 ? 1 : bits / 8 == 2 ? 2 : bits / 8 == 4 ? 1 : 0;
  if (ext == "bmp" || ext == "jpg" || ext == "png") return bits >= 24 || bits / 8 == 1 ? 1 : 0;
  // DICOM samples below 8 bits are read as bytes.
  if (ext == "dcm") return bits >= 24 || bits < 16 ? 1 : 2;
  return 0;
}

// Micrometres per pixel from pixels per metre; below 1 counts as a million.
float MicronsOf(int32_t pixelsPerMetre) { return float(1e6 / std::max(pixelsPerMetre, 1)); }

}  // namespace

int32_t CPallaskopDoc::CreateSprFile(const std::string& path, const void* /*reserved*/, uint8_t digits) {
  const auto progress = MakeProgressWindow();
  progress->SetTitle("Create SPR file for navigation");
  progress->Show();
  progress->SetText("Please wait:    ");
  progress->SetPercent(0);
  try {
    return ProjectSeriesSide(path, digits, *progress);
  } catch (const std::exception&) {
    return 0;
  }
}

std::optional<CPallaskopDoc::SideSeries> CPallaskopDoc::SideSeriesOf(const std::string& path, uint8_t digits) {
  DatasetInfo info;
  std::string messages;
  if (!IdentifyDataset(path, &info, messages, 0, nullptr, nullptr, nullptr, int8_t(digits), 1)) return std::nullopt;
  SideSeries s;
  s.first = info.iFirstSeq, s.step = info.iSeqStep, s.count = info.iTotalSeq, s.highest = info.iMaxSeq;
  if (s.step < 1 || s.count < 1 || s.highest < 0) return std::nullopt;
  s.ext = Lower(GetFileExt(path));
  if (!ReadImageFileInfo(path, messages, &s.header, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         int8_t(digits), 1))
    return std::nullopt;
  s.bytes = SampleBytes(s.ext, s.header.biBitCount);
  if (s.bytes == 0) return std::nullopt;
  return s;
}

std::vector<int32_t> CPallaskopDoc::SideSeries::Numbers() const {
  // The projection holds the numbers found; numbers beyond the highest one have no row.
  std::vector<int32_t> numbers;
  for (int64_t n = first; n <= int64_t(first) + int64_t(count - 1) * step && n <= highest; n += step)
    numbers.push_back(int32_t(n));
  return numbers;
}

int32_t CPallaskopDoc::ProjectSeriesSide(const std::string& path, uint8_t digits, platform::ProgressWindow& progress) {
  const std::optional<SideSeries> series = SideSeriesOf(path, digits);
  if (!series) return 0;
  const int32_t F = series->first, L = series->first + (series->count - 1) * series->step;
  const int32_t bytes = series->bytes, w = series->header.biWidth, h = std::abs(series->header.biHeight);
  SideProjection projection(bytes, w, h, series->highest);
  if (!projection.Valid()) return 0;
  const uint64_t resultBytes = uint64_t(projection.Columns()) * uint64_t(projection.Rows()) * bytes;
  if (resultBytes + uint64_t(w) * h * bytes > memoryStatus().available) return 0;
  std::vector<uint8_t> image(size_t(w) * h * bytes);

  const int32_t greyMode = iRgbToGray != 0 ? iRgbToGray : 1;
  std::vector<int32_t> numbers;  // the rows of the series' numbers that the result holds
  for (int32_t n : series->Numbers()) {
    // A stopped projection lacks the rows of the images not reached: written, it would be taken for the
    // series' side image (and an earlier complete one lost), so nothing is written.
    if (progress.PumpAndCancelled()) return 0;
    const int32_t p = int32_t(int64_t(n - F) * 100 / (int64_t(L) - F + 1));
    progress.SetPercent(p);
    progress.SetText(platform::FormatC("Please wait:   busy at file %d, %d%% done", n, p));
    numbers.push_back(n);
    const std::string file = RenumberFileName(path, n, int8_t(digits));
    int32_t err = 0;
    // BMP rows are read packed: the document's reader keeps their 4-byte alignment, which packed rows
    // of a width that is no multiple of 4 do not fit.
    const bool read = series->ext == "bmp"
                          ? ReadBmp(file.c_str(), image.data(), image.size(), nullptr, nullptr, nullptr, false, &err,
                                    0, int16_t(greyMode)) != 0
                          : ReadImageData(file.c_str(), bytes, image.data(), w, h, nullptr, nullptr, nullptr, &err,
                                          w * bytes, n, nullptr, 0, 0, greyMode) != 0;
    if (!read) continue;  // the row stays 0
    projection.Project(n, [&](int32_t y) { return image.data() + size_t(y) * w * bytes; });
  }
  return WriteSprFile(path, series->ext, digits, projection.Finish(numbers).data(), bytes, projection.Columns(),
                      projection.Rows(), MicronsOf(series->header.biXPelsPerMeter),
                      MicronsOf(series->header.biYPelsPerMeter));
}

int32_t CPallaskopDoc::CreateSprFile(const std::string& path, uint8_t digits, SideProjection& projection,
                                     const std::vector<int32_t>& numbers) {
  // The projection stands for the files only when they are exactly the images it holds, as written.
  const std::optional<SideSeries> series = SideSeriesOf(path, digits);
  std::vector<int32_t> found = series ? series->Numbers() : std::vector<int32_t>();
  std::vector<int32_t> projected = numbers;
  std::sort(projected.begin(), projected.end());
  const bool same = series && projection.Valid() && found == projected &&
                    series->highest < projection.Rows() && series->bytes == projection.Bytes() &&
                    series->header.biWidth == projection.ImageWidth() &&
                    std::abs(series->header.biHeight) == projection.ImageHeight();
  if (!same) return CreateSprFile(path, nullptr, digits);
  try {
    // Rows past the highest number found (images planned but not written) are left out.
    return WriteSprFile(path, series->ext, digits, projection.Finish(numbers).data(), projection.Bytes(),
                        projection.Columns(), series->highest + 1, MicronsOf(series->header.biXPelsPerMeter),
                        MicronsOf(series->header.biYPelsPerMeter));
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t CPallaskopDoc::WriteSprFile(const std::string& path, const std::string& ext, uint8_t digits,
                                    const uint8_t* result, int32_t bytes, int32_t width, int32_t height,
                                    float micronsX, float micronsY) {
  const size_t cut = size_t(digits) + 4;
  const std::string base = path.size() < cut ? std::string() : path.substr(0, path.size() - cut);
  const std::string spelled = GetFileExt(path);
  int32_t err = 0;
  const bool tiff = ext == "tif" || (ext == "dcm" && bytes == 2);
  if (tiff) {
    const std::string name = platform::FormatC("%s_spr.%s", base.c_str(), ext == "dcm" ? "tif" : spelled.c_str());
    return WriteTiff(name.c_str(), result, bytes, width, height, micronsX, micronsY, 0, nullptr, nullptr, nullptr,
                     &err);
  }
  if (ext == "bmp" || ext == "dcm") {
    const std::string name = platform::FormatC("%s_spr.%s", base.c_str(), ext == "dcm" ? "bmp" : spelled.c_str());
    RgbQuad ramp[256];
    for (int i = 0; i < 256; ++i) ramp[i] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return WriteBmp(name.c_str(), result, width, height, micronsX, micronsY, 256, ramp, nullptr, &err, 1);
  }
  const std::string name = platform::FormatC("%s_spr.%s", base.c_str(), spelled.c_str());
  return WriteGdiplusImage(name.c_str(), 100, true, result, width, height, micronsX, micronsY, nullptr, false, &err);
}

void CPallaskopDoc::LoadSprImage(bool clearOnly) {
  if (!HasFrame()) return;
  host_->ClearImage(DocPane::kNavigationImage, true, false);
  host_->RedrawPane(DocPane::kNavigationImage, false);
  if (clearOnly || dsInfoOrig.iDatasetType < 20 || dsInfoOrig.iDatasetType > 30) return;

  const int8_t digits = int8_t(nSeqDigits);
  std::string base = StripSequenceAndExt(sFileName, 0, digits);
  if (const int32_t gate = GateShown(); gate >= 0) {
    // Each time bin has its own SPR file, named after the same image of that bin.
    uint16_t segment = 0, segments = 0;
    SequenceNameStyle style = kNamePlain;
    const int32_t number = GetSequenceNumber(sFileName, &segment, &segments, &style, digits);
    const std::string name = BuildSequenceFileName(base, GetFileExt(sFileName), number,
                                                   style, uint16_t(gate), nBinsTotal, digits);
    if (number >= 0 && !name.empty()) base = StripSequenceAndExt(name, 0, digits);
  }
  const std::string ext = GetFileExt(sFileName);
  const std::string names[5] = {platform::FormatC("%s_spr.%s", base.c_str(), ext.c_str()),
                                platform::FormatC("%s_sp2.%s", base.c_str(), ext.c_str()), base + "_spr.bmp",
                                base + "_sp2.bmp", base + "_spr.tif"};
  std::optional<std::string> found;
  for (const std::string& name : names)
    if ((found = platform::FindExistingNoCase(name))) break;
  CDib* dib = host_->PaneImagesOf(DocPane::kNavigationImage).bitmap;
  if (!found || !dib) return;
  if (dib->Load(found->c_str(), 0, 0, nullptr, nullptr) && dib->Header()) {
    const float x = MicronsOf(dib->Header()->biXPelsPerMeter), y = MicronsOf(dib->Header()->biYPelsPerMeter);
    host_->SetPanePixelSize(DocPane::kNavigationImage, x, y, std::min(x, y));
  } else {
    dib->Free();
  }
  host_->RedrawPane(DocPane::kNavigationImage, false);
}
