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

// The largest sample below `limit` of each of the first `columns` rows of an image, into one SPR row.
template <class T>
void ProjectRows(const T* image, int32_t width, int32_t columns, T limit, T* out, uint32_t& highest) {
  for (int32_t y = 0; y < columns; ++y) {
    T best = 0;
    for (const T* p = image + size_t(y) * width; p != image + size_t(y + 1) * width; ++p)
      if (*p < limit && *p > best) best = *p;
    out[y] = best;
    highest = std::max<uint32_t>(highest, best);
  }
}

// Raises a dim projection to 80 % of the range: every sample of `rows` becomes trunc(v k + 0.5).
template <class T>
void Brighten(T* result, int32_t width, const std::vector<int32_t>& rows, float k) {
  for (int32_t n : rows)
    for (T* p = result + size_t(n) * width; p != result + size_t(n + 1) * width; ++p)
      *p = T(std::trunc(float(*p) * k + 0.5f));
}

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

int32_t CPallaskopDoc::ProjectSeriesSide(const std::string& path, uint8_t digits, platform::ProgressWindow& progress) {
  DatasetInfo info;
  std::string messages;
  if (!IdentifyDataset(path, &info, messages, 0, nullptr, nullptr, nullptr, int8_t(digits), 1)) return 0;
  const int32_t F = info.iFirstSeq, S = info.iSeqStep, N = info.iTotalSeq, H = info.iMaxSeq;
  const int32_t L = F + (N - 1) * S;
  if (S < 1 || N < 1 || H < 0) return 0;

  const std::string ext = Lower(GetFileExt(path));
  BitmapInfoHeader header;
  if (!ReadImageFileInfo(path, messages, &header, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         int8_t(digits), 1))
    return 0;
  const int32_t bytes = SampleBytes(ext, header.biBitCount);
  const int32_t w = header.biWidth, h = std::abs(header.biHeight);
  const int32_t W = h / 4 * 4;
  if (bytes == 0 || w < 1 || W < 1) return 0;
  const uint64_t resultBytes = uint64_t(W) * (uint64_t(H) + 1) * bytes;
  if (resultBytes + uint64_t(w) * h * bytes > memoryStatus().available) return 0;
  std::vector<uint8_t> result(resultBytes, 0), image(size_t(w) * h * bytes);

  const int32_t greyMode = iRgbToGray != 0 ? iRgbToGray : 1;
  uint32_t highest = 0;
  std::vector<int32_t> rows;  // the rows of the series' numbers that the result holds
  for (int32_t n = F; n <= L; n += S) {
    if (progress.PumpAndCancelled()) break;  // what was projected so far is written
    const int32_t p = int32_t(int64_t(n - F) * 100 / (int64_t(L) - F + 1));
    progress.SetPercent(p);
    progress.SetText(platform::FormatC("Please wait:   busy at file %d, %d%% done", n, p));
    // The result holds the numbers found; numbers beyond the highest one have no row.
    if (n > H) break;
    rows.push_back(n);
    const std::string file = RenumberFileName(path, n, int8_t(digits));
    int32_t err = 0;
    // BMP rows are read packed: the document's reader keeps their 4-byte alignment, which packed rows
    // of a width that is no multiple of 4 do not fit.
    const bool read = ext == "bmp" ? ReadBmp(file.c_str(), image.data(), image.size(), nullptr, nullptr, nullptr,
                                             false, &err, 0, int16_t(greyMode)) != 0
                                   : ReadImageData(file.c_str(), bytes, image.data(), w, h, nullptr, nullptr, nullptr,
                                                   &err, w * bytes, n, nullptr, 0, 0, greyMode) != 0;
    if (!read) continue;  // the row stays 0
    if (bytes == 2)
      ProjectRows(reinterpret_cast<const uint16_t*>(image.data()), w, W, uint16_t(65534),
                  reinterpret_cast<uint16_t*>(result.data()) + size_t(n) * W, highest);
    else
      ProjectRows(image.data(), w, W, uint8_t(254), result.data() + size_t(n) * W, highest);
  }

  if (bytes == 2 && highest >= 1 && highest <= 32767)
    Brighten(reinterpret_cast<uint16_t*>(result.data()), W, rows, float(52428.0 / highest));
  else if (bytes == 1 && highest >= 1 && highest <= 127)
    Brighten(result.data(), W, rows, 204.0f / float(highest));

  return WriteSprFile(path, ext, digits, result.data(), bytes, W, H + 1, MicronsOf(header.biXPelsPerMeter),
                      MicronsOf(header.biYPelsPerMeter));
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
  if (nBinsTotal > 1 && iCurFrame >= 0 && iCurFrame < nBinsTotal) {
    // Each time bin has its own SPR file, named after the same image of that bin.
    uint16_t segment = 0, segments = 0;
    SequenceNameStyle style = kNamePlain;
    const int32_t number = GetSequenceNumber(sFileName, &segment, &segments, &style, digits);
    const std::string name = BuildSequenceFileName(base, GetFileExt(sFileName), number,
                                                   style, uint16_t(iCurFrame), nBinsTotal, digits);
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
