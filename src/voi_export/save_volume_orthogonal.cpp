// The loaded volume's views written as a new series, the way the panes show them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/progress_window.h"
#include "platform/prompts.h"
#include "voi_export/export_images.h"
#include "voi_export/exports.h"
#include "voi_export/model/export_replacement.h"
#include "voi_export/model/series_loop.h"

namespace {

// The orientation indexes this table; WriteOrthogonalSeries returns 0 before using it when the
// orientation is past kSaveSagittal. The %d receives the percent done.
const char* const kSavingText[] = {"Saving transaxial(X-Y) images ..... %d%% done",
                                   "Saving coronal(X-Z) images ..... %d%% done",
                                   "Saving sagittal(Z-Y) images ..... %d%% done"};

// The resize factors are clamped to at least 1, so a zero or negative factor counts as no
// resizing. voiMode holds only in 3D VOI viewing. average3D holds for any downsampling method
// other than 0.
LoadedVolume LoadedVolumeOf(const CPallaskopDoc& doc, const VolumeSource& source) {
  const auto& d = doc.Dataset();
  LoadedVolume v;
  v.width = source.Width();
  v.height = source.Height();
  v.slices = source.Slices();
  v.pixelX = d.fPixelSizeX;
  v.pixelY = d.fPixelSizeY;
  v.pixelZ = d.fPixelSizeZ;
  v.factorX = std::max(d.iResizeX, 1);
  v.factorY = std::max(d.iResizeY, 1);
  v.factorZ = std::max(d.iResizeZ, 1);
  v.voiMode = d.ViewingMode == kView3DVoi;
  v.voiX = d.iVoiOriginX;
  v.voiY = d.iVoiOriginY;
  v.voiZ = d.iVoiOriginZ;
  v.voiWidth = d.iVoiWidth;
  v.voiHeight = d.iVoiHeight;
  v.voiDepth = d.iVoiDepth;
  v.firstSequence = d.iSeqFirst;
  v.fullHeight = d.imgInfo.biHeight;
  v.average3D = d.iDownsampleMethod != 0;
  return v;
}

// One image of the series through the mapping, the turn, the smoothing and the squaring into `out`.
template <typename Out>
struct ImagePipeline {
  // When set, each sample value indexes the table, and the entry found is the output value.
  const std::vector<uint16_t>* table = nullptr;  // null: samples as they are
  std::optional<double> angle;
  float aspect = 1;
  int32_t filter = -1, kernelSize = 0, passes = 0;
  float threshold = 0;
  SquarePixels square;
  int32_t alignment = 1;

  template <typename In>
  bool Run(const CImg<In, float>& in, CImg<Out, float>& out) const {
    // The output matches the input's size, with rows aligned as asked. An empty result stops the
    // image with false.
    out = CImg<Out, float>(in.m_width, in.m_height, alignment);
    if (out.IsEmpty()) return false;
    for (int32_t y = 0; y < in.m_height; ++y) {
      const In* src = in.Row(y);
      Out* dst = out.Row(y);
      if (table)
        for (int32_t x = 0; x < in.m_width; ++x) dst[x] = static_cast<Out>((*table)[src[x]]);
      else
        for (int32_t x = 0; x < in.m_width; ++x) dst[x] = static_cast<Out>(src[x]);
    }
    // The turn is by the negative of the angle, and an angle is present only for transaxial saves.
    if (angle) out.RotateImage(-*angle, 1, 1, aspect, false, nullptr, false);
    // Only filters 0 to 4 are applied, once per pass, so zero passes leave the image as it is.
    if (filter >= 0 && filter <= 4)
      for (int32_t p = 0; p < passes; ++p) out.ApplyFilter(static_cast<SmoothingKernel>(filter), kernelSize, threshold);
    // An axis of 0 means no squaring. Otherwise one axis is resampled by 1/ratio, and a failed
    // resample fails the image.
    if (square.axis != 0 && !out.ResampleAxis(out, float(1.0 / square.ratio), 1, square.axis == 1, alignment))
      return false;
    return true;
  }
};

// The series with its log and navigation image under `stem`, which the user knows as `shownStem`.
int WriteOrthogonalSeries(CPallaskopDoc& doc, SaveOrientation orientation, const std::string& stem,
                          const std::string& shownStem, int32_t format,
                          int32_t filter, int32_t kernelSize, int32_t passes, bool noPalette, std::string* firstFile,
                          float threshold, std::string& why) {
  // The first file is cleared up front, so every early return leaves it empty.
  if (firstFile) firstFile->clear();
  const auto& d = doc.Dataset();
  // An empty stem, a source name shorter than three characters, or an RGB volume each return 0
  // without writing anything.
  if (stem.empty() || d.sFileName.size() < 3 || d.bRgbVolume) return 0;
  const OutputFormat* row = OutputFormatOf(format);
  if (!row || orientation > kSaveSagittal) return 0;
  const int outBits = row->sampleBits;
  QWidget* owner = doc.Host() ? doc.Host()->MainWindow() : nullptr;
  ExportHold hold(doc, stem);
  // A refusal is shown over the main window, and nothing is written, not even the log.
  if (hold.Refusal()) {
    platform::MessageBox(hold.Refusal(), "Attention", platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1, owner);
    return 0;
  }
  const VolumeSource source(doc);
  if (!source.Valid()) return 0;

  // Only the transaxial view takes the view's Z rotation; the other views are written unturned.
  const std::optional<double> angle = orientation == kSaveTransaxial ? ZRotationOf(doc.View().orient) : std::nullopt;
  const LoadedVolume volume = LoadedVolumeOf(doc, source);
  const OrthogonalPlan plan = PlanOrthogonal(volume, orientation);
  // A plan without a step or without images writes nothing.
  if (plan.step < 1 || plan.count < 1) return 0;

  const DisplayWindow window = ExportWindowOf(doc);
  // The window maps source bits to the format's bits. The lookup table is built only when that
  // mapping changes values.
  const ValueMapping mapping = MakeValueMapping(source.Bits(), outBits, window);
  const std::vector<uint16_t> table = mapping.acts ? MappingTable(mapping, source.Bits()) : std::vector<uint16_t>();
  const Calibration calibration = ExportCalibrationOf(doc, source.Bits());
  MakerBlock maker{};
  // hasMaker decides whether the writers receive the maker block at all.
  const bool hasMaker = FillMakerBlock(HuMakerRange(calibration, window, mapping), maker);

  // The log first: a refused continuation writes no image.
  const std::string clause = SmoothingClause(filter, kernelSize, threshold, SelectiveMedianWording::kVolume);
  std::string messages;
  SaveLogCS(doc, stem, OrthogonalDescription(volume, orientation, clause, angle), messages,
            MappedLogValues(calibration, mapping));
  // The log's messages name files under the staged stem, so ShownAsPublished rewrites them under
  // the name the user knows.
  if (!messages.empty() &&
      platform::MessageBox("Failed to save a log file or it may be saved incomplete: \n" +
                               ShownAsPublished(messages, stem, shownStem) + "\nContinue?",
                           "Warning!", platform::MsgButtons::kOkCancel, platform::MsgIcon::kWarning, 1,
                           owner) != platform::kIdOk)
    return 0;

  const SquarePixels square = SquarePixelsOf(plan.size1, plan.size2);
  const std::vector<RgbQuad> palette =
      row->writer == ImageWriter::kBmp ? ExportPalette(doc, noPalette) : std::vector<RgbQuad>();
  const std::string extension = row->extension;
  const int8_t digits = static_cast<int8_t>(d.nSeqDigits);
  // A file is numbered with plan.FileIndex, not k, so the numbers follow the plan's order and
  // start.
  const auto fileOf = [&](int32_t k) {
    return BuildSequenceFileName(stem, extension, plan.FileIndex(orientation, k), kNamePlain, 0, 0, digits);
  };
  // An image whose path is one of the sources is not written, and it records no failure text.
  const SaveSources sources = doc.SourcesOfSaves();

  // 16-bit slices written as they are (nothing to map, turn, smooth or square) go from the pages to the
  // files without a copy.
  const bool unchanged = orientation == kSaveTransaxial && !mapping.acts && !angle && square.axis == 0 &&
                         !(filter >= 0 && filter <= 4 && passes > 0) && source.Bits() == 16 &&
                         row->writer == ImageWriter::kTiff;
  // The navigation image is sized for the larger of the first and last file indices, since the
  // indices may run in either direction.
  WrittenSideImage side(format, std::max(plan.FileIndex(orientation, 0), plan.FileIndex(orientation, plan.count - 1)));
  // Why image k could not be written, with the file and the system's reason (each image its own entry).
  std::vector<std::string> failures(size_t(plan.count));
  const auto failed = [&](int32_t k, int32_t code) {
    failures[size_t(k)] = platform::FormatC("Failed to write to %s. \nPossible reason: %s. ",
                                            ShownAsPublished(fileOf(k), stem, shownStem).c_str(),
                                            WriteFailureReason(code).c_str());
    return false;
  };
  // Each image: fetch, pipeline, write, and its row of the navigation image. Runs on the writer threads.
  const auto writeImage = [&](int32_t k) -> bool {
    const std::string path = fileOf(k);
    if (sources.HitsFile(path)) return false;
    // Clearing the error first means the reason reported for a failed write is not left over from
    // an earlier one.
    platform::SetLastWriteError(0);  // the reason of a failed write is the system's, when it has one
    // A failed page write carries kErrRunTime as its code.
    if (unchanged && source.Pages())
      return WritePageSlice(*source.Pages(), k, path, square.size1, square.size2, hasMaker ? &maker : nullptr, side,
                            plan.FileIndex(orientation, k)) ||
             failed(k, kErrRunTime);
    const auto run = [&](auto& in) -> bool {
      // An empty input buffer means the allocation failed, and the image fails without failure
      // text.
      if (in.IsEmpty() || !source.Fetch(orientation, k, in)) return false;
      if (outBits == 8) {
        ImagePipeline<uint8_t> p{mapping.acts ? &table : nullptr, angle, plan.size2 / plan.size1, filter,
                                 kernelSize, passes, threshold, square, ExportRowAlignment(format)};
        CImg8 out;
        if (!p.Run(in, out)) return false;
        if (const int32_t code =
                WriteExportImage(path, format, out, square.size1, square.size2, palette, hasMaker ? &maker : nullptr))
          return failed(k, code);
        // The row is added under the file's index, so the navigation image follows the file
        // numbers.
        side.Add(plan.FileIndex(orientation, k), out);
        return true;
      }
      ImagePipeline<uint16_t> p{mapping.acts ? &table : nullptr, angle, plan.size2 / plan.size1, filter, kernelSize,
                                passes, threshold, square, 1};
      CImg16 out;
      if (!p.Run(in, out)) return false;
      if (const int32_t code =
              WriteExportImage(path, format, out, square.size1, square.size2, hasMaker ? &maker : nullptr))
        return failed(k, code);
      side.Add(plan.FileIndex(orientation, k), out);
      return true;
    };
    // The input buffer follows the source's bits and the output follows the format's, so 8-to-16
    // and 16-to-8 both go through the pipeline.
    if (source.Bits() == 8) {
      CImg8 in(plan.imageWidth, plan.imageHeight, 1);
      return run(in);
    }
    CImg16 in(plan.imageWidth, plan.imageHeight, 1);
    return run(in);
  };

  std::unique_ptr<platform::ProgressWindow> progress;
  // Series of five images or fewer get no window. poll then always returns false, so they cannot
  // be cancelled.
  if (plan.count > 5) {
    progress = doc.MakeProgressWindow();
    progress->Show();
    progress->SetText(platform::FormatC(kSavingText[orientation], 0));
    progress->SetPercent(0);
  }
  SeriesLoop loop;
  loop.count = plan.count;
  // The thread count is clamped to between 1 and 4, whatever the worker setting.
  loop.threads = std::clamp<int>(doc.Jobs().nWorkers, 1, 4);
  loop.body = writeImage;
  loop.poll = [&](int32_t written) {
    if (!progress) return false;
    if (progress->PumpAndCancelled()) return true;
    // For example, 3 of 12 written gives 3*100/12 = 25. The 64-bit product keeps large counts from
    // overflowing.
    const int percent = int(int64_t(written) * 100 / plan.count);
    progress->SetPercent(percent);
    progress->SetText(platform::FormatC(kSavingText[orientation], percent));
    return false;
  };
  // RunSeries hands back image indices, and the file each one maps to is removed.
  loop.discard = [&](int32_t k) { platform::RemoveFile(fileOf(k)); };
  const SeriesOutcome outcome = RunSeries(loop);
  progress.reset();
  // The reported reason is the text of the image that RunSeries names as failed.
  if (outcome.failed >= 0) why = failures[size_t(outcome.failed)];

  // The first file is the one for k = 0, which is not always the start index.
  if (firstFile && outcome.written > 0) *firstFile = fileOf(0);
  // The navigation image comes from the file with the start index.
  const std::string startFile = BuildSequenceFileName(stem, extension, plan.start, kNamePlain, 0, 0, digits);
  if (outcome.written > 0 && platform::IsFile(startFile)) {
    std::vector<int32_t> numbers;
    for (int32_t k = 0; k < outcome.written; ++k) numbers.push_back(plan.FileIndex(orientation, k));
    WriteSideImage(doc, side, startFile, uint8_t(digits), numbers);
  }
  // A stopped series is no dataset: the caller reports it as failed.
  return outcome.failed < 0 && !outcome.stopped && outcome.written > 0 ? 1 : 0;
}

}  // namespace

// The series is written beside the output and replaces an earlier series of the stem only when whole.
int SaveVolumeOrthogonal(CPallaskopDoc& doc, SaveOrientation orientation, const std::string& stem, int32_t format,
                         int32_t filter, int32_t kernelSize, int32_t passes, bool noPalette, std::string* firstFile,
                         float threshold, std::string* why, const ReplacedFiles* replacing) {
  // The first file is cleared up front, so a failure leaves it empty.
  if (firstFile) firstFile->clear();
  const OutputFormat* row = OutputFormatOf(format);
  if (stem.empty() || !row) return 0;
  {
    // The output is checked against the sources by its own name before it is written under another.
    ExportHold hold(doc, stem);
    // A refusal here comes before anything is staged, so nothing needs discarding.
    if (hold.Refusal()) {
      platform::MessageBox(hold.Refusal(), "Attention", platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1,
                           doc.Host() ? doc.Host()->MainWindow() : nullptr);
      return 0;
    }
  }
  ExportReplacement replacement;
  std::string failure, first;
  // When Begin fails, its text is the reason and nothing is written.
  if (replacement.Begin(stem, failure) != 0) {
    if (why) *why = failure;
    return 0;
  }
  // Earlier files the user already agreed to replace are committed together with the new series.
  if (replacing) replacement.Replacing(*replacing);
  std::string failed;
  // The series is written under the staged stem, while its messages name the stem the user chose.
  int written = WriteOrthogonalSeries(doc, orientation, replacement.StagedStem(), stem, format, filter, kernelSize,
                                      passes, noPalette, &first, threshold, failed);
  if (!written && why) *why = replacement.Unsaved(failed);
  // The commit runs, with the format's extension and the digit count, only for a written series.
  const platform::ReplacementOutcome placed =
      written ? replacement.Commit(row->extension, doc.Dataset().nSeqDigits) : platform::ReplacementOutcome{};
  // A commit that does not go through turns the result into 0, and its text becomes the reason.
  if (!placed.Through()) {
    if (why) *why = platform::ReplacementText(placed);
    written = 0;
  }
  // Discard runs on every path after staging, whether the commit happened or not.
  replacement.Discard();
  // The first file is reported under its published name, not the staged one.
  if (written && firstFile) *firstFile = replacement.AsPublished(first);
  // A notice from the commit is shown even when the save succeeded.
  if (written && placed.HasNotice())
    platform::MessageBox(platform::ReplacementText(placed), "Attention!", platform::MsgButtons::kOk,
                         platform::MsgIcon::kWarning, 1, doc.Host() ? doc.Host()->MainWindow() : nullptr);
  return written;
}
