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
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/progress_window.h"
#include "platform/prompts.h"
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

// Captures the panes as shown and writes one picture; false when a needed capture failed.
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

  void Write(const std::string& path) {
    const DatasetState& d = doc_.Dataset();
    int32_t err = 0;
    if (d.b3DLoaded || d.ViewingMode == kView3DReg || d.ViewingMode == kView3DFusion) {
      const PaneCapture tra = Captured(view_.paneTra);
      const bool cor = doc_.Prefs().bShowCoronal != 0, sag = doc_.Prefs().bShowSagittal != 0;
      const PaneCapture corCapture = cor ? Captured(view_.paneCor) : PaneCapture{};
      const PaneCapture sagCapture = sag ? Captured(view_.paneSag) : PaneCapture{};
      const PaneCapture note = d.annotation.paneOn == 1 ? Captured(view_.paneInfo) : PaneCapture{};
      const ScreenLayout layout{cor, sag, doc_.Prefs().bAlternativeLayout != 0};
      if (!ComposeScreen({&tra, &corCapture, &sagCapture, &note}, layout, border_, composite_)) return;
      WriteBmpFile(path.c_str(), composite_.pixels.data(), &composite_.header, nullptr, nullptr, &err);
    } else if (d.ViewingMode == kView2D || d.ViewingMode == kView2DReg || d.ViewingMode == kView2DFusion) {
      const PaneCapture single = Captured(view_.pane2D);
      if (single.Usable()) WriteBmpFile(path.c_str(), single.pixels, &single.header, nullptr, nullptr, &err);
    }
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

  const int32_t direction = doc->Prefs().bAnimationCyclic;
  const SaveSources sources = doc->SourcesOfSaves();
  doc->SetReadingState(2);
  ScreenWriter writer(*doc, *view);
  std::unique_ptr<platform::ProgressWindow> progress;
  const bool many = series && plan.count > 1;
  if (many) {
    doc->EditPrefs([](Preferences& p) { p.bAnimationCyclic = 0; });
    progress = doc->MakeProgressWindow();
    progress->Show();
    progress->SetText("Saving screen images ... ");
    progress->SetPercent(0);
  }
  const bool in2D = doc->Dataset().ViewingMode == kView2D;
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
      file = path.substr(0, path.size() - 4) + FormatSequenceIndex(index, digits, 0) + ".bmp";
      if (progress->PumpAndCancelled()) break;
      progress->SetPercent(int(int64_t(i) * 100 / plan.count));
      progress->SetText(platform::FormatC("Saving screen images......%d%% done", int(int64_t(i) * 100 / plan.count)));
    }
    if (!sources.HitsFile(file)) writer.Write(file);
  }
  doc->SetReadingState(0);
  doc->EditPrefs([&](Preferences& p) { p.bAnimationCyclic = direction; });
}
