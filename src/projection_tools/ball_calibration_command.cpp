/*
 * Adapts the document and its host window to ICalibrationHost so that RunBallCalibration can read
 * the dataset and the view, ask for values, show images, set the intensity window and report
 * progress. OnBallCalibration makes one adapter on the stack for each run. The adapter owns the
 * progress dialog from OpenProgress until CloseProgress, or until the adapter itself is destroyed.
 */
#include "projection_tools/ball_calibration_command.h"

#include <memory>

#include "document/pallaskop_doc.h"
#include "formats/display_bitmap.h"
#include "imaging/image.h"
#include "platform/qt/modal_dialog.h"
#include "projection_tools/calibration/ball_calibration.h"
#include "ui/ask_value_dlg.h"
#include "ui/sim_prog_dlg.h"

namespace {

// The one place that knows the document's and the frame's names for what the calibration asks.
class DocumentCalibrationHost : public ICalibrationHost {
 public:
  explicit DocumentCalibrationHost(CPallaskopDoc& doc) : doc_(doc) {}

  // A dataset counts as loaded when its file name is not empty.
  bool HasDataset() const override { return !doc_.Dataset().sFileName.empty(); }
  int32_t ViewingMode() const override { return doc_.Dataset().ViewingMode; }
  int32_t CurrentImage() const override { return doc_.View().iCurSeq; }
  // Example: first 10, step 2, total 5 gives 10 + 2 * 4 = 18. A step below 1 counts as 1, and a
  // total of 0 gives the first number.
  int32_t LastSequenceNumber() const override {
    const DatasetInfo& info = doc_.Dataset().dsInfoOrig;
    return info.iFirstSeq + std::max(info.iSeqStep, 1) * std::max(info.iTotalSeq - 1, 0);
  }
  BallScan Scan() const override {
    BallScan scan;
    scan.datasetPath = doc_.Dataset().sFileName;
    scan.digits = doc_.Dataset().nSeqDigits;
    scan.seqFirst = doc_.Dataset().dsInfoOrig.iFirstSeq;
    // Clamped like LastSequenceNumber, so both agree on the numbering.
    scan.seqStep = std::max(doc_.Dataset().dsInfoOrig.iSeqStep, 1);
    scan.totalViews = doc_.Dataset().dsInfoOrig.iTotalSeq;
    scan.acq = doc_.Dataset().acqRecord;
    return scan;
  }
  double HeaderPixelSize() const override {
    // Pixels per metre become micrometres per pixel: 20000 px/m gives 50. The result is 0 when the
    // header has no positive value.
    return doc_.Dataset().imgInfo.biXPelsPerMeter > 0 ? 1e6 / doc_.Dataset().imgInfo.biXPelsPerMeter : 0.0;
  }
  std::function<int(platform::ValuePromptRequest&)> ValueDialog() override {
    // The callable captures this, so it may only be called while the host lives. Four labels,
    // values and check boxes are copied in. On acceptance the values and checks go back into
    // `request`; on cancel `request` stays unchanged.
    return [this](platform::ValuePromptRequest& request) {
      CAskValueDlg dlg(doc_.Host() ? doc_.Host()->MainWindow() : nullptr);
      dlg.sCaption = request.caption;
      dlg.sMessage = request.message;
      for (size_t i = 0; i < 4; ++i) {
        dlg.bShowValue[i] = request.showValue[i], dlg.sLabel[i] = request.label[i], dlg.sValue[i] = request.value[i];
        dlg.bShowCheck[i] = request.showCheck[i], dlg.sCheckText[i] = request.checkText[i], dlg.iCheck[i] = request.check[i];
      }
      const std::unique_ptr<AskValueWindow> window = dlg.MakeWindow(doc_.Host() ? doc_.Host()->MainWindow() : nullptr);
      if (platform::ExecDialog(*window) != QDialog::Accepted) return int{platform::kIdCancel};
      request.value = dlg.sValue;
      request.check = dlg.iCheck;
      return int{platform::kIdOk};
    };
  }

  bool ShowsSingleImages() const override { return doc_.Dataset().ViewingMode == kView2D && doc_.HasView(); }
  // Any non-zero result of UpdateTitle counts as the image being shown.
  bool ShowImage(int32_t index) override { return doc_.UpdateTitle(1, index, 0, 0, -1, 1) != 0; }
  DisplayRows ShownDisplay() override {
    CDib* dib = doc_.Host() ? doc_.Host()->PaneImagesOf(DocPane::k2D).bitmap : nullptr;
    // No host, no bitmap, no pixels or header, or anything but 8 bits per pixel gives empty rows.
    if (!dib || !dib->Pixels() || !dib->Header() || dib->Header()->biBitCount != 8) return {};
    const ISize size = dib->GetDimensions();
    // The row length is passed in bytes, as the bitmap reports it.
    return {dib->Pixels(), size.cx, size.cy, int32_t(dib->GetRowBytes())};
  }
  const CImg16* ShownImage16() override {
    // A 16-bit source is given only when the pane's state says it has one.
    if (!doc_.Host() || !doc_.Host()->PaneStateOf(DocPane::k2D).source16) return nullptr;
    return doc_.Host()->PaneImagesOf(DocPane::k2D).source16;
  }
  const uint32_t* ShownHistogram() override { return doc_.Dataset().pHistogram2D.get(); }
  void GetWindow(int32_t& low, int32_t& high) override {
    // The view's float window is truncated to whole numbers.
    low = int32_t(doc_.View().fWindowLow);
    high = int32_t(doc_.View().fWindowHigh);
  }
  void SetWindow(int32_t low, int32_t high) override { doc_.SetIntensityWindow(float(low), float(high), 1); }
  void OpenProgress(const std::string& caption) override {
    // Assigning a new dialog destroys any earlier one still open.
    progress_ = std::make_unique<CSimProgDlg>();
    progress_->Create(CSimProgDlg::kTemplateId, doc_.Host() ? doc_.Host()->MainWindow() : nullptr);
    progress_->StartProgress(platform::MainTaskbarOwner(), true);
    progress_->SetWindowText(caption);
    progress_->ShowWindow();
  }
  void SetProgress(const std::string& text, int32_t percent) override {
    // Does nothing before OpenProgress or after CloseProgress.
    if (!progress_) return;
    progress_->SetText(text);
    progress_->SetProgressPercent(percent);
  }
  // With no dialog open, nothing can ask to stop. Otherwise a non-zero result of PumpMessages
  // counts as a request.
  bool StopRequested() override { return progress_ && progress_->PumpMessages() != 0; }
  void CloseProgress() override { progress_.reset(); }

 private:
  CPallaskopDoc& doc_;
  std::unique_ptr<CSimProgDlg> progress_;
};

}  // namespace

void OnBallCalibration(CPallaskopDoc* doc, const std::function<void(BallSearchRequest&)>& onSearch) {
  // A null document does nothing; the host and any progress dialog it opened end when this call
  // returns.
  if (!doc) return;
  DocumentCalibrationHost host(*doc);
  RunBallCalibration(host, onSearch);
}
