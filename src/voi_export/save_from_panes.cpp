// Exports of what the panes show: the 2D series read again from disk, and one pane's image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "formats/display_bitmap.h"
#include "formats/io_errors.h"
#include "platform/file.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/progress_window.h"
#include "platform/prompts.h"
#include "voi_export/export_images.h"
#include "voi_export/exports.h"
#include "voi_export/model/export_replacement.h"

namespace {

// The display bitmap's rows (8-bit, as shown) as a working image of the format's alignment.
bool BitmapImage(const CDib& bitmap, int32_t alignment, CImg8& out) {
  // Returns false when the bitmap has no header, is not 8 bits per pixel, or has no pixel data,
  // and also when the working image cannot be allocated.
  const BitmapInfoHeader* header = bitmap.Header();
  if (!header || header->biBitCount != 8 || !bitmap.Pixels()) return false;
  const ISize size = bitmap.GetDimensions();
  out = CImg8(size.cx, size.cy, alignment);
  if (out.IsEmpty()) return false;
  // The bitmap's row stride can be wider than its width, so each row copies only `size.cx` bytes
  // from its own offset. Rows keep the bitmap's order.
  const uint32_t rowBytes = bitmap.GetRowBytes();
  for (int32_t y = 0; y < size.cy; ++y) std::memcpy(out.Row(y), bitmap.Pixels() + size_t(y) * rowBytes, size_t(size.cx));
  return true;
}

// With `transpose`, width and height swap: a 300x200 input gives a 200x300 output whose row y,
// column x takes the input's row x, column y. Each value is cast to the output's sample type.
template <typename In, typename Out>
bool Convert(const CImg<In, float>& in, CImg<Out, float>& out, int32_t alignment, bool transpose) {
  const int32_t w = transpose ? in.m_height : in.m_width, h = transpose ? in.m_width : in.m_height;
  out = CImg<Out, float>(w, h, alignment);
  if (out.IsEmpty()) return false;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) out.Row(y)[x] = static_cast<Out>(transpose ? in.Row(x)[y] : in.Row(y)[x]);
  return true;
}

// A mapping that does not act leaves the image as it is. Otherwise every pixel goes through
// `MapValue`.
template <typename T>
void MapInPlace(CImg<T, float>& image, const ValueMapping& mapping) {
  if (!mapping.acts) return;
  for (int32_t y = 0; y < image.m_height; ++y)
    for (int32_t x = 0; x < image.m_width; ++x) image.Row(y)[x] = static_cast<T>(MapValue(mapping, image.Row(y)[x]));
}

// Only filter numbers 0 to 4 are kernels. Any other number, such as -1, means no smoothing, and
// `passes` of zero or less applies nothing.
template <typename T>
void Smooth(CImg<T, float>& image, int32_t filter, int32_t size, int32_t passes, float threshold) {
  if (filter < 0 || filter > 4) return;
  for (int32_t p = 0; p < passes; ++p) image.ApplyFilter(static_cast<SmoothingKernel>(filter), size, threshold);
}

// Axis 0 means the pixels are already square, so the image is left as it is. Otherwise one axis is
// resampled in place by 1/ratio, and the result is the resample's success.
template <typename T>
bool Square(CImg<T, float>& image, const SquarePixels& square, int32_t alignment) {
  return square.axis == 0 || image.ResampleAxis(image, float(1.0 / square.ratio), 1, square.axis == 1, alignment);
}

// The pane's images that hold pixels: the 16-bit source, else the 8-bit one, and the display bitmap.
PaneImages Usable(PaneImages pane) {
  if (pane.source16 && pane.source16->IsEmpty()) pane.source16 = nullptr;
  if (pane.source8 && pane.source8->IsEmpty()) pane.source8 = nullptr;
  if (pane.source16) pane.source8 = nullptr;
  if (pane.bitmap && !pane.bitmap->Pixels()) pane.bitmap = nullptr;
  return pane;
}

// The images under `writeStem` (the output `stem`, or where the series is written before it takes the
// place of an earlier one).
int WriteImagesFromDisk(CPallaskopDoc& doc, std::string& messages, const std::string& stem, const std::string& writeStem,
                        int32_t format, bool single, int32_t filter, int32_t kernelSize, int32_t passes,
                        std::string* firstFile, float threshold) {
  // The opening checks need a stem, a dataset name of at least 3 characters and a view. They also
  // need either an overlay or a grey (non-RGB) dataset viewed in 2D.
  const auto& d = doc.Dataset();
  if (firstFile) firstFile->clear();
  if (stem.empty() || d.sFileName.size() < 3 || !doc.HasView() ||
      (!d.bOverlay && (d.bRgbVolume || d.ViewingMode != kView2D))) {
    messages = "Programming error! Invalid input parameters. ";
    return 0;
  }
  messages.clear();
  // The formats a user can choose (no iif).
  const OutputFormat* row = OutputFormatOf(format);
  if (!row || !row->label) {
    messages = "Programming error! Invalid input parameters. ";
    return 0;
  }
  const int outBits = row->sampleBits;
  const std::string extension = row->extension;
  // The hold covers the single file's full path, or the series stem. It refuses when the output
  // would hit the source or another job holds the document.
  ExportHold hold(doc, single ? stem + "." + extension : stem);
  if (hold.Refusal()) {
    messages = hold.Refusal();
    return 0;
  }
  IDocumentHost& host = *doc.Host();
  const auto& v = doc.View();
  // The shown sequence is remembered so that it can be loaded again once the export ends.
  const int32_t shown = v.iCurSeq;
  // A single export writes the shown sequence once. A series starts at the first sequence and
  // advances by the step: first 10, step 2 and count 3 write 10, 12 and 14. The step is at least 1
  // and the count is never negative.
  const int32_t first = single ? shown : d.dsInfoOrig.iFirstSeq;
  const int32_t step = single ? 1 : std::max(d.dsInfoOrig.iSeqStep, 1);
  const int32_t count = single ? 1 : std::max(d.dsInfoOrig.iTotalSeq, 0);
  const int8_t digits = static_cast<int8_t>(d.nSeqDigits);
  const DisplayWindow window = ExportWindowOf(doc);
  // Only the BMP writer gets a palette. Other formats get an empty one.
  const std::vector<RgbQuad> palette =
      row->writer == ImageWriter::kBmp ? ExportPalette(doc, false) : std::vector<RgbQuad>();
  const SaveSources sources = doc.SourcesOfSaves();
  const int32_t alignment = ExportRowAlignment(format);
  // The series' navigation image, projected from the images as they are written.
  WrittenSideImage side(format, first + std::max(count - 1, 0) * step);

  std::unique_ptr<platform::ProgressWindow> progress;
  // Only series of 6 or more images show a progress window. `progress` stays null otherwise, which
  // is why later uses check it.
  if (!single && count >= 6) {
    progress = doc.MakeProgressWindow();
    progress->Show();
    progress->SetText("Saving images ..... 0% done");
    progress->SetPercent(0);
  }
  int result = 1;
  int32_t written = 0, firstWidth = -1, firstHeight = -1;
  // The series' log, written before its first image as the volume exports write theirs: a log that
  // cannot be written whole is told before any image is, and declining to go on writes no image.
  bool logWritten = false, logPlaced = false, declined = false;
  // The log needs the source's bit depth, so it is written inside the loop after the first image
  // has loaded. It returns false only when the user declines to continue after a log failure.
  const auto writeLog = [&](int sourceBits) {
    const std::string clause = SmoothingClause(filter, kernelSize, threshold, SelectiveMedianWording::kDisk);
    std::string description = "..." + clause;
    // An orientation whose quaternion w differs from 1 is described as rotated.
    if (std::fabs(v.orient.rotation.w - 1.0f) > 1e-7f) description += "Rotated. ";
    const ValueMapping mapping = MakeValueMapping(sourceBits, outBits, window);
    std::string text;
    logPlaced =
        SaveLogCS(doc, writeStem, description, text, MappedLogValues(ExportCalibrationOf(doc, sourceBits), mapping)) != 0;
    logWritten = true;
    // An empty `text` means the log was written without complaint.
    if (text.empty()) return true;
    // `text` names staged files, so it is reworded to the names the user will see.
    text = ShownAsPublished(text, writeStem, stem);
    if (platform::MessageBox("Failed to save a log file or it may be saved incomplete: \n" + text + "\nContinue?",
                             "Warning!", platform::MsgButtons::kOkCancel, platform::MsgIcon::kWarning, 1,
                             host.MainWindow()) == platform::kIdOk) {
      messages += "\n" + text;
      return true;
    }
    messages += text + "\nNo image was saved.";
    return false;
  };
  for (int32_t i = 0; i < count; ++i) {
    const int32_t seq = first + i * step;
    std::string reasons;
    // Loading a sequence puts it into the panes, whose images are then read back below.
    if (!doc.LoadSliceImage(seq, reasons, 0, 0, v.iCurFrame, 1)) {
      messages += platform::FormatC("Failed to read at sequence %d.\n", seq);
      result = 0;
      break;
    }
    const PaneImages pane = Usable(host.PaneImagesOf(DocPane::k2D));
    // The first image sets the expected size. A zero width or any later size change stops the
    // series. As a result, one of the two sources is always set past this check.
    const int32_t w = pane.source16 ? pane.source16->m_width : pane.source8 ? pane.source8->m_width : 0;
    const int32_t h = pane.source16 ? pane.source16->m_height : pane.source8 ? pane.source8->m_height : 0;
    if (firstWidth < 0) firstWidth = w, firstHeight = h;
    if (w != firstWidth || h != firstHeight || w == 0) {
      messages += platform::FormatC("\nInconsistent dataset: Sequence %d has dimension %dx%d instead of %dx%d \n", seq,
                                    w, h, firstWidth, firstHeight);
      result = 0;
      break;
    }
    const int sourceBits = pane.source16 ? 16 : 8;
    // The log is written only once, and only for a series.
    if (!single && !logWritten && !writeLog(sourceBits)) {
      result = 0;
      declined = true;
      break;
    }
    const ValueMapping mapping =
        MakeValueMapping(sourceBits, outBits, window, MappingRounding::kRoundGamma);
    MakerBlock maker{};
    // The dataset's stored maker bytes are copied whole into the block.
    std::memcpy(&maker, d.imageMakerInfo, sizeof maker);
    // A maker range is written only when it is a real range (high above low) and the mapping uses
    // no gamma. A mapping that acts replaces it with the range computed from the calibration, when
    // one can be computed.
    bool hasMaker = maker.high > maker.low && !mapping.gamma;
    if (hasMaker && mapping.acts)
      if (const auto range = HuMakerRange(ExportCalibrationOf(doc, sourceBits), window, mapping))
        maker.low = range->first, maker.high = range->second;
    const float px = d.fPixelSize2DX, py = d.fPixelSize2DY;
    const SquarePixels square = SquarePixelsOf(px, py);
    const std::string path = single ? writeStem + "." + extension
                                    : BuildSequenceFileName(writeStem, extension, seq, kNamePlain, 0, 0, digits);
    int32_t err = -1;
    // Clearing the last error first means `WriteFailureReason` reports the system's reason for
    // this write only.
    platform::SetLastWriteError(0);  // the reason of a failed write is the system's, when it has one
    // A path that is one of the document's save sources is not written; it fails with code 5.
    if (!sources.HitsFile(path)) {
      // Eight-bit output from a 16-bit source comes from the display bitmap, because `Usable`
      // dropped the 8-bit source. That bitmap copy gets neither mapping nor smoothing.
      if (outBits == 8) {
        CImg8 out;
        bool ok = false;
        if (pane.source8) {
          ok = Convert(*pane.source8, out, alignment, false);
          MapInPlace(out, mapping);
          Smooth(out, filter, kernelSize, passes, threshold);
        } else if (pane.bitmap) {
          ok = BitmapImage(*pane.bitmap, alignment, out);
        }
        if (ok && Square(out, square, alignment))
          err = WriteExportImage(path, format, out, square.size1, square.size2, palette, hasMaker ? &maker : nullptr);
        // The side image gets only images that were written.
        if (err == 0) side.Add(seq, out);
      } else {
        CImg16 out;
        // Sixteen-bit images use row alignment 1, and are mapped before they are smoothed.
        const bool ok = pane.source16 ? Convert(*pane.source16, out, 1, false) : Convert(*pane.source8, out, 1, false);
        MapInPlace(out, mapping);
        Smooth(out, filter, kernelSize, passes, threshold);
        if (ok && Square(out, square, 1))
          // Each file carries the private tags of the image it was made from.
          err = WriteExportImage(path, format, out, square.size1, square.size2, hasMaker ? &maker : nullptr,
                                 &d.imageTiffTags);
        if (err == 0) side.Add(seq, out);
      }
    } else {
      err = 5;
    }
    if (err != 0) {
      messages += platform::FormatC("\nFailed to write to %s. \nPossible reason: %s. \n", path.c_str(),
                                    WriteFailureReason(err).c_str());
      result = 0;
      break;
    }
    ++written;
    // Only the first written path is kept. The size test leaves a name once set.
    if (firstFile && firstFile->size() < 3) *firstFile = path;
    if (progress) {
      // The 64-bit product avoids overflow: i = 4 of count 8 gives 500/8 = 62%.
      const int percent = int(int64_t(i + 1) * 100 / count);
      progress->SetPercent(percent);
      progress->SetText(platform::FormatC("Saving transaxial(X-Y) images ..... %d%% done", percent));
      // A stopped series is no dataset: it fails, and nothing of it is kept.
      if (progress->PumpAndCancelled() && i + 1 < count) {
        messages += "\nUser interruption. ";
        result = 0;
        break;
      }
    }
  }
  progress.reset();
  // A series that failed has no log: the images written before the failure are no dataset.
  if (!result && !declined && logPlaced) platform::RemoveFile(writeStem + ".log");
  // The side image is built only for a complete series whose first file exists. It is given the
  // sequence numbers actually written.
  if (result && !single && written > 0) {
    const std::string startFile = BuildSequenceFileName(writeStem, extension, first, kNamePlain, 0, 0, digits);
    if (platform::IsFile(startFile)) {
      std::vector<int32_t> numbers;
      for (int32_t k = 0; k < written; ++k) numbers.push_back(first + k * step);
      WriteSideImage(doc, side, startFile, uint8_t(digits), numbers);
    }
  }
  std::string reload;
  // The reload's own errors are ignored; the result stays that of the export.
  doc.LoadSliceImage(shown, reload, 0, 0, v.iCurFrame, 1);
  return result;
}

}  // namespace

// A series is written beside the output and replaces an earlier series of the stem only when whole; a
// single image is one file written whole in place.
int SaveImagesFromDisk(CPallaskopDoc& doc, std::string& messages, const std::string& stem, int32_t format, bool single,
                       int32_t filter, int32_t kernelSize, int32_t passes, std::string* firstFile, float threshold,
                       const ReplacedFiles* replacing) {
  const OutputFormat* row = OutputFormatOf(format);
  // The owner is null when the document has no host.
  QWidget* owner = doc.Host() ? doc.Host()->MainWindow() : nullptr;
  // A failure is told once, by the caller, from `messages`.
  if (single || stem.empty() || !row || !doc.HasView())
    return WriteImagesFromDisk(doc, messages, stem, stem, format, single, filter, kernelSize, passes, firstFile,
                               threshold);
  if (firstFile) firstFile->clear();
  // The output is checked against the source before any staging begins.
  if (doc.OutputHitsSource(stem)) {
    messages = kOutputHitsSourceText;
    return 0;
  }
  ExportReplacement replacement;
  std::string failure, first;
  if (replacement.Begin(stem, failure) != 0) {
    messages = failure;
    return 0;
  }
  if (replacing) replacement.Replacing(*replacing);
  // The writer fills the local `first` with a staged name. The caller gets only the published
  // name, and only on success.
  int result = WriteImagesFromDisk(doc, messages, stem, replacement.StagedStem(), format, single, filter, kernelSize,
                                   passes, &first, threshold);
  // Commit runs only after a complete series. Discard then runs in every case.
  const platform::ReplacementOutcome placed =
      result ? replacement.Commit(row->extension, doc.Dataset().nSeqDigits) : platform::ReplacementOutcome{};
  replacement.Discard();
  // The writers' messages name staged files; the replacement's text names each file where it is.
  if (!result) {
    messages = replacement.Unsaved(messages);
    return 0;
  }
  messages = replacement.AsPublished(messages);
  // A series that was written but could not take its place still fails, and the replacement's text
  // says why.
  if (!placed.Through()) {
    messages += (messages.empty() ? "" : "\n") + platform::ReplacementText(placed);
    return 0;
  }
  if (firstFile) *firstFile = replacement.AsPublished(first);
  // A notice is shown but does not change the successful result.
  if (placed.HasNotice())
    platform::MessageBox(platform::ReplacementText(placed), "Attention!", platform::MsgButtons::kOk,
                         platform::MsgIcon::kWarning, 1, owner);
  return result;
}

int SaveSingleImage(CPallaskopDoc& doc, std::string& messages, SaveOrientation orientation, const std::string& stem,
                    int32_t format, int32_t filter, int32_t kernelSize, int32_t passes, bool noPalette,
                    float threshold) {
  const auto& d = doc.Dataset();
  if (stem.empty()) {
    messages = "No file name given.";
    return 0;
  }
  // A host is needed to reach the panes.
  if (d.sFileName.size() < 3 || !doc.Host()) {
    messages = platform::FormatC("Invalid input: %s", d.sFileName.c_str());
    return 0;
  }
  const OutputFormat* row = OutputFormatOf(format);
  const int outBits = row ? row->sampleBits : 0;
  const std::string path = stem + "." + (row ? row->extension : "");
  // An unknown format gives 0 bits and fails with the text for error -10.
  if (outBits == 0) {
    messages = platform::FormatC("\nFailed writing %s. \nPossible reason: %s", path.c_str(), IoErrorText(-10));
    return 0;
  }
  ExportHold hold(doc, path);
  if (hold.Refusal()) {
    messages = hold.Refusal();
    return 0;
  }
  const VolumeSource volume(doc);
  if (!volume.Valid()) {
    messages = platform::FormatC("Invalid volume: %d slices of %dx%d", volume.Slices(), volume.Width(), volume.Height());
    return 0;
  }
  // Any orientation that is neither coronal nor sagittal uses the transaxial pane. Only sagittal
  // images are transposed.
  const DocPane paneId = orientation == kSaveCoronal ? DocPane::kCor : orientation == kSaveSagittal ? DocPane::kSag : DocPane::kTra;
  const PaneImages pane = Usable(doc.Host()->PaneImagesOf(paneId));
  const bool transpose = orientation == kSaveSagittal;
  const int32_t alignment = ExportRowAlignment(format);
  const DisplayWindow window = ExportWindowOf(doc);
  // Each pixel size is scaled by its resize factor, which is at least 1: 0.5 with factor 2 gives
  // 1.0.
  const float px = d.fPixelSizeX * float(std::max(d.iResizeX, 1));
  const float py = d.fPixelSizeY * float(std::max(d.iResizeY, 1));
  const float pz = d.fPixelSizeZ * float(std::max(d.iResizeZ, 1));
  const SquarePixels square = orientation == kSaveTransaxial ? SquarePixelsOf(px, py)
                              : orientation == kSaveCoronal  ? SquarePixelsOf(px, pz)
                                                             : SquarePixelsOf(py, pz);
  const int sourceBits = pane.source16 ? 16 : 8;
  const ValueMapping mapping = MakeValueMapping(sourceBits, outBits, window, MappingRounding::kRoundBoth);
  MakerBlock maker{};
  const bool hasMaker = FillMakerBlock(HuMakerRange(ExportCalibrationOf(doc, volume.Bits()), window, mapping), maker);
  // The error stays -4 when no image could be converted or squared.
  int32_t err = -4;
  // Sixteen-bit output comes from a source image, smoothed before it is mapped.
  if (outBits == 16) {
    CImg16 out;
    const bool ok = pane.source16 ? Convert(*pane.source16, out, 1, transpose)
                    : pane.source8 ? Convert(*pane.source8, out, 1, transpose)
                                   : false;
    if (ok) {
      Smooth(out, filter, kernelSize, passes, threshold);
      MapInPlace(out, mapping);
      if (Square(out, square, 1))
        err = WriteExportImage(path, format, out, square.size1, square.size2, hasMaker ? &maker : nullptr);
    }
  } else {
    // Eight-bit output comes from the display bitmap. It is first copied at alignment 1, then
    // converted, and transposed if needed, into the format's alignment.
    CImg8 shown, out;
    bool ok = pane.bitmap && BitmapImage(*pane.bitmap, 1, shown) && Convert(shown, out, alignment, transpose);
    // The bytes are mapped again, with an 8-to-8 mapping built from the window's low and high.
    // This happens only when the mapping acts and that window is narrower than 0 to 255.
    if (ok && mapping.acts && (window.low > 0 || window.high < 255)) {
      ValueMapping bytes = MakeValueMapping(8, 8, {0, 255, window.low, window.high, window.colorMap, window.gamma},
                                            MappingRounding::kRoundLinear);
      MapInPlace(out, bytes);
    }
    if (ok && Square(out, square, alignment))
      err = WriteExportImage(path, format, out, square.size1, square.size2, ExportPalette(doc, noPalette),
                             hasMaker ? &maker : nullptr);
  }
  if (err != 0) {
    messages += platform::FormatC("\nFailed writing %s. \nPossible reason: %s", path.c_str(), IoErrorText(err));
    return 0;
  }
  return 1;
}
