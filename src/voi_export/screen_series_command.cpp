#include "voi_export/screen_series_command.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>

#include "dataset/file_names.h"
#include "display/pallaskop_view.h"
#include "document/distance_geometry.h"
#include "document/pallaskop_doc.h"
#include "document/save_sources.h"
#include "formats/bmp.h"
#include "formats/io_errors.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/progress_window.h"
#include "platform/prompts.h"
#include "voi_export/model/export_replacement.h"
#include "voi_export/model/save_names.h"
#include "voi_export/model/screen_composite.h"
#include "voi_export/save_commands.h"

namespace {

ScreenSeriesInput SeriesInput(const CPallaskopDoc& doc) {
  const DatasetState& d = doc.Dataset();
  ScreenSeriesInput in;
  in.datasetType = d.dsInfoOrig.iDatasetType;
  in.mode = d.ViewingMode;
  in.axis = doc.Prefs().iAnimationAxis;
  // Names carry the gate shown (the T control's number), not the index of the held bin.
  in.datasetBins = d.nBinsTotal, in.loadedBins = d.nBins, in.bin = std::max(doc.GateShown(), 0);
  in.corShown = doc.Prefs().bShowCoronal != 0, in.sagShown = doc.Prefs().bShowSagittal != 0;
  const DistancePoint full =
      ToFullResolution({doc.View().iPoiX, doc.View().iPoiY, doc.View().iPoiZ}, DistancePointGeometry(doc));
  in.x = full.x, in.y = full.y, in.s = full.z;
  in.voiOrigin[0] = d.iVoiOriginX, in.voiOrigin[1] = d.iVoiOriginY, in.voiOrigin[2] = d.iVoiOriginZ;
  in.first = d.iSeqFirst, in.step = d.iSeqStep;
  in.loadedWidth = d.iVolWidth, in.loadedHeight = d.iVolHeight, in.loadedSlices = d.iNrSlice;
  in.sequence2D = doc.View().iCurSeq;
  in.found = d.dsInfoOrig.iFoundSeq, in.lowest = d.dsInfoOrig.iMinSeq, in.highest = d.dsInfoOrig.iMaxSeq;
  return in;
}

PaneCapture Captured(CImageWinEx& pane) {
  PaneCapture c;
  if (!pane.CaptureDisplay()) return c;
  c.pixels = pane.Model().pCapturePixels.get();
  c.header = pane.Model().captureHeader;
  return c;
}

enum class Written { kPicture, kSkipped, kFailed };

// Captures the panes as shown and writes one picture. A picture whose needed capture failed is skipped;
// one whose file cannot be written fails with the system's reason.
class ScreenWriter {
 public:
  ScreenWriter(CPallaskopDoc& doc, CPallaskopView& view) : doc_(doc), view_(view) {
    const QColor button = QApplication::palette().color(QPalette::Button);
    border_ = {uint8_t(button.red()), uint8_t(button.green()), uint8_t(button.blue())};
  }
  ~ScreenWriter() {
    for (CImageWinEx* pane : {&view_.paneTra, &view_.paneCor, &view_.paneSag, &view_.paneInfo, &view_.pane2D})
      pane->Model().pCapturePixels.reset();
  }

  Written Write(const std::string& path, std::string& reason) {
    const DatasetState& d = doc_.Dataset();
    const uint8_t* pixels = nullptr;
    const BitmapInfoHeader* header = nullptr;
    if (d.b3DLoaded || d.ViewingMode == kView3DReg || d.ViewingMode == kView3DFusion) {
      const PaneCapture tra = Captured(view_.paneTra);
      const bool cor = doc_.Prefs().bShowCoronal != 0, sag = doc_.Prefs().bShowSagittal != 0;
      const PaneCapture corCapture = cor ? Captured(view_.paneCor) : PaneCapture{};
      const PaneCapture sagCapture = sag ? Captured(view_.paneSag) : PaneCapture{};
      const PaneCapture note = d.annotation.paneOn == 1 ? Captured(view_.paneInfo) : PaneCapture{};
      const ScreenLayout layout{cor, sag, doc_.Prefs().bAlternativeLayout != 0};
      if (!ComposeScreen({&tra, &corCapture, &sagCapture, &note}, layout, border_, composite_)) return Written::kSkipped;
      pixels = composite_.pixels.data(), header = &composite_.header;
    } else if (d.ViewingMode == kView2D || d.ViewingMode == kView2DReg || d.ViewingMode == kView2DFusion) {
      const PaneCapture single = Captured(view_.pane2D);
      if (!single.Usable()) return Written::kSkipped;
      pixels = single.pixels, header = &single.header;
    } else {
      return Written::kSkipped;
    }
    int32_t err = 0;
    platform::SetLastWriteError(0);
    if (WriteBmpFile(path.c_str(), pixels, header, nullptr, nullptr, &err)) return Written::kPicture;
    reason = WriteFailureReason(err);
    return Written::kFailed;
  }

 private:
  CPallaskopDoc& doc_;
  CPallaskopView& view_;
  std::array<uint8_t, 3> border_{};
  ScreenComposite composite_;
};

// Shows picture i of a 2D series: the first image first, then the next one; through the gates, the
// gate of held bin i (a gated set may lack gate 0, or any other).
void Show2D(CPallaskopDoc& doc, int32_t axis, int32_t i) {
  const auto& v = doc.View();
  const DatasetInfo& info = doc.Dataset().dsInfoOrig;
  if (axis == 3) doc.UpdateTitle(1, v.iCurSeq, 0, 0, doc.GateOfHeldBin(i), 1);
  else doc.UpdateTitle(1, i == 0 ? info.iMinSeq : v.iCurSeq + std::max(info.iSeqStep, 1), 0, 0, -1, 1);
}

// The image the pictures are named after and its digit count: the dataset's, or in the registration and
// fusion modes the one their pane shows (the 2D pane's images take the dataset's digit count).
std::pair<std::string, int8_t> NamingImage(const CPallaskopDoc& doc, const RegistrationImage& registration) {
  const DatasetState& d = doc.Dataset();
  std::string path = d.sFileName;
  int digits = d.nSeqDigits;
  const int dimension = d.ViewingMode == kView2DReg || d.ViewingMode == kView2DFusion   ? 2
                        : d.ViewingMode == kView3DReg || d.ViewingMode == kView3DFusion ? 3
                                                                                        : 0;
  if (dimension != 0 && registration) {
    std::string shown;
    int shownDigits = digits;
    if (registration(dimension, shown, shownDigits) && !shown.empty()) path = shown, digits = shownDigits;
  }
  return {path, int8_t(digits)};
}

}  // namespace

void OnSaveScreenDisplay(CPallaskopDoc* doc, CPallaskopView* view, QWidget* owner,
                         const RegistrationImage& registration) {
  if (!doc || !view) return;
  using platform::MsgButtons;
  if (doc->Busy().ReadingFlag.load() != 0 || doc->Jobs().WorkerBusy.load() != 0) {
    platform::MessageBox("It is already busy reading.", "Attention!", MsgButtons::kOk, platform::MsgIcon::kNone, 1,
                         owner);
    return;
  }
  const ScreenSeriesInput input = SeriesInput(*doc);
  const ScreenQuestion question = AskScreenSeries(input);
  bool series = false;
  if (question.ask) {
    doc->EditPrefs([&](Preferences& p) { p.iAnimationAxis = uint8_t(question.axis); });
    const int answer = platform::MessageBox(question.text, "Attention!", MsgButtons::kYesNoCancel,
                                            platform::MsgIcon::kNone, 1, owner);
    if (answer == platform::kIdCancel) return;
    series = answer == platform::kIdYes;
  }
  const int32_t axis = question.axis;
  const auto [source, digits] = NamingImage(*doc, registration);
  // A binned dataset's pictures carry the prefix of the bin on display (not so over an overlay).
  const std::string name = input.loadedBins > 1 && doc->Dataset().bOverlay == 0
                               ? BinOnDisplayPrefix(source, digits, BinIndexOnDisplay(*doc))
                           : series ? GetFilePrefix(source, digits)
                                    : GetFileTitlePart(source);
  const ScreenSavePlan plan = PlanScreenSave(input, axis, series);
  std::string path = platform::FolderOf(source) + name + plan.suffix + ".bmp";
  if (!doc->ConfirmSaveImageOptions(owner, plan.title, path, 0, 0, 0, 1, 1, 0)) return;

  const bool many = series && plan.count > 1;
  // A series is written beside its name and replaces an earlier series of it as one: a series that
  // fails keeps nothing; one the user stops keeps the pictures written before the stop, alone.
  const std::string stem = path.substr(0, path.size() - 4);
  ExportReplacement replacement;
  if (many) {
    std::string failure;
    if (doc->OutputHitsSource(stem)) failure = kOutputHitsSourceText;
    else replacement.Begin(stem, failure);
    if (!failure.empty()) {
      platform::MessageBox(failure, "Attention!", MsgButtons::kOk, platform::MsgIcon::kWarning, 1, owner);
      return;
    }
  }
  const int32_t direction = doc->Prefs().bAnimationCyclic;
  const SaveSources sources = doc->SourcesOfSaves();
  doc->SetReadingState(2);
  ScreenWriter writer(*doc, *view);
  std::unique_ptr<platform::ProgressWindow> progress;
  if (many) {
    doc->EditPrefs([](Preferences& p) { p.bAnimationCyclic = 0; });
    progress = doc->MakeProgressWindow();
    progress->Show();
    progress->SetText("Saving screen images ... ");
    progress->SetPercent(0);
  }
  const bool in2D = doc->Dataset().ViewingMode == kView2D;
  std::string failed;  // what is said about the picture that could not be written
  for (int32_t i = 0; i < (many ? plan.count : 1); ++i) {
    std::string file = path;
    if (many) {
      if (in2D) {
        Show2D(*doc, axis, i);
      } else {
        doc->SetReadingState(0);
        doc->StepAnimation(axis, i == 0 ? 0 : 1, 1, i == 0 ? 1 : 0);
        doc->SetReadingState(2);
      }
      // A series through the gates numbers each picture with the gate it shows.
      const int32_t gate = doc->GateShown();
      const int32_t index = axis == 3 && gate >= 0 ? gate : in2D ? doc->View().iCurSeq : plan.start + i;
      file = stem + FormatSequenceIndex(index, digits, 0) + ".bmp";
      if (progress->PumpAndCancelled()) break;
      progress->SetPercent(int(int64_t(i) * 100 / plan.count));
      progress->SetText(platform::FormatC("Saving screen images......%d%% done", int(int64_t(i) * 100 / plan.count)));
    }
    if (sources.HitsFile(file)) continue;
    std::string reason;
    const Written result =
        writer.Write(many ? replacement.StagedStem() + file.substr(stem.size()) : file, reason);
    if (result != Written::kFailed) continue;
    // A picture that cannot be written ends a series: the next ones would fail alike.
    failed = platform::FormatC("The screen picture could not be written: \n%s\nPossible reason: %s. ", file.c_str(),
                               replacement.AsPublished(reason).c_str());
    if (many)
      failed += platform::FormatC("\nThe series stopped there, at picture %d of %d: nothing of it is kept.", i + 1,
                                  plan.count);
    break;
  }
  progress.reset();
  // A refused replacement, or the notice that another save changed the series meanwhile.
  if (many && failed.empty()) failed = platform::ReplacementText(replacement.Commit("bmp", digits));
  else if (many) failed = replacement.Unsaved(failed);
  replacement.Discard();
  doc->SetReadingState(0);
  doc->EditPrefs([&](Preferences& p) { p.bAnimationCyclic = direction; });
  if (!failed.empty())
    platform::MessageBox(failed, "Attention!", MsgButtons::kOk, platform::MsgIcon::kWarning, 1, owner);
}
