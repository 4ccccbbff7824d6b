// The frame's adapters: the document as the frame's routines and the animation see it, the frame's side
// of the document's host, and the registration panes' stand-in that tests can redirect.
#pragma once

#include "app/animation.h"
#include "app/frame_shell.h"
#include "app/main_frame.h"
#include "display/view_frame.h"
#include "document/document_events.h"
#include "document/document_host.h"
#include "registration/registration_pane.h"

class CImgGLwin;
class CPallaskopDoc;
class CPallaskopView;
class IGatingPane;

// Forwards to the pane it points at.
class CMainFrame::SwitchablePane : public IRegistrationPane {
 public:
  IRegistrationPane* target = nullptr;
  bool ImagesLoaded() const override { return target->ImagesLoaded(); }
  int BusyCount() const override { return target->BusyCount(); }
  void ResetSession() override { target->ResetSession(); }
  void SetCancelFlag(int flag) override { target->SetCancelFlag(flag); }
  void ShowInMainView() override { target->ShowInMainView(); }
  void LoadOptionsFromDoc() override { target->LoadOptionsFromDoc(); }
  void FillDatasetList() override { target->FillDatasetList(); }
  bool GetCaptionText(std::string& text, bool fullForm) override { return target->GetCaptionText(text, fullForm); }
  bool DisplayedImage(std::string& path, int& digits) override { return target->DisplayedImage(path, digits); }
  std::string ProposedDatasetPath() const override { return target->ProposedDatasetPath(); }
  void SetProposedDatasetPath(const std::string& path) override { target->SetProposedDatasetPath(path); }
  bool ContrastTexts(std::string texts[4]) override { return target->ContrastTexts(texts); }
  void FillAnnotation(AnnotationBlock& block) override { target->FillAnnotation(block); }
  void MoveCursor(int x, int y, int z) override { target->MoveCursor(x, y, z); }
  void NudgeInPane(int paneType, float dx, float dy) override { target->NudgeInPane(paneType, dx, dy); }
  void ShiftStep(int axis, int sign) override { target->ShiftStep(axis, sign); }
  void ViewShown(bool shown) override { target->ViewShown(shown); }
};

// The document for the frame's routines, the frame's side of the document's host and the frame as the
// view sees it (IViewFrame). The view's side of the host does nothing until a view is attached.
// It also follows the document's events for the navigator and the frame's dropped files.
class CMainFrame::DocAdapter : public FrameDocument,
                               public IDocumentHost,
                               public IViewFrame,
                               private IDocumentEvents {
 public:
  DocAdapter(CMainFrame& frame, CPallaskopDoc& doc);
  ~DocAdapter() override;

  // FrameDocument
  int32_t ViewingMode() const override;
  int32_t ReadingFlag() const override;
  int32_t WorkerBusy() const override;
  bool VolumeLoaded() const override;
  std::string CurrentFile() const override;
  int DigitCount() const override;
  int32_t TotalSeq() const override;
  int32_t FilesFound() const override;
  bool EngineeringMode() const override;
  bool StartAnimationAutomatically() const override;
  std::string SettleFolderOf(const std::string& file) override;
  bool ReadImageFileInfo(const std::string& file, std::string& messages, BitmapInfoHeader& header,
                         int digits) override;
  bool IdentifyDataset(const std::string& file, int digits, int32_t& totalSeq, int32_t& step) override;
  int64_t FileLength(const std::string& file) const override;
  bool AlwaysDownsample() const override;
  void DownsampleLimits(int32_t& x, int32_t& y, int32_t& z) const override;
  void SetResizeFactors(int64_t voxels, int64_t budget, double pixelX, double pixelY, double pixelZ) override;
  bool InterruptAndWait(int rounds, bool raise) override;
  bool StopLinkSession(bool ask) override;
  bool CloseDataset(int releaseVolume, int resetPanes, int keepVoiList) override;
  bool OpenDataset(const std::string& file, int choice3D, bool keepVoiList, int digits, bool keepDisplayRange,
                   bool interactive) override;
  std::string OpenFailureText() const override;
  bool OpenDatasetWithDialog() override;
  void UpdateRecentFiles(const std::string& file, int digits) override;
  void ClearVoiList() override;
  void SetLoadOptions(int keepInMemory, int factorX, int factorY, int factorZ) override;

  // IDocumentHost: the frame's side (main_frame_adapters.cpp) and the view's and the navigator's side
  // (main_frame_view_calls.cpp), which answer "no view" until a view is attached.
  ISize ScreenSize() const override;
  QWidget* MainWindow() const override { return &frame_; }
  void ClearImage(DocPane pane, bool keepSettings, bool keepProfileLine) override;
  // The view and the pane bars' dialogs are enabled unless a command keeps the document busy.
  void EnableWindows(bool enable);
  void ResetNavigator(bool fullReset);
  // Both the document's and the view's (IViewFrame) calls.
  bool IsPaneVisible(FramePane pane) const override { return frame_.IsPaneVisible(pane); }
  void ShowPane(FramePane pane, bool show) override { frame_.ShowPane(pane, show); }
  void SetStatusText(int index, const std::string& text) override { frame_.SetStatusText(index, text); }
  void ShowWaitCursor(bool wait) override;
  void SetFrameTitle(const std::string& title) override {
    frame_.SetTitleBase(title);
    frame_.UpdateFrameTitle();
  }
  void InvalidateNavigator();
  void QueueOpen(const std::string& path) override;
  void Beep(int, int) override;
  // The image-control pane's SPR image (main_frame_image_control.cpp), the document's navigation image.
  CDib* SprBitmap();
  void SetSprPixelSizes(float x, float y, float z);
  void RedrawSprPane();
  void ClearSprImage(bool keepSettings, bool keepProfileLine);
  bool ApplyContrast(DocPane pane, int32_t low, int32_t high, int32_t gamma) override;
  PaneState PaneStateOf(DocPane pane) const override;
  void RedrawPane(DocPane pane, bool now) override;
  void SetSliceIndex(DocPane pane, int32_t index) override;
  void ApplyImageFilter(DocPane pane) override;
  bool SetOverlayTexts(DocPane pane, const std::vector<OverlayTextLine>& lines) override;
  PaneImages PaneImagesOf(DocPane pane) override;
  PaneImages NewPaneSource(DocPane pane, int32_t bits) override;
  void SetPanePixelSize(DocPane pane, float x, float y, float z) override;
  void LayoutPanes();
  void UpdateSelectionStatus(int32_t which);
  void UpdatePositionControls(bool setSliders, int32_t x, int32_t y, int32_t z, int32_t bin) override;
  bool GetColourLimits(int32_t& low, int32_t& high) const override;
  // The registration panes answer for their viewing modes.
  bool GetContrastText(int32_t dimension, std::string* texts) override {
    return (dimension == 2 ? frame_.pane2D_ : frame_.pane3D_)->ContrastTexts(texts);
  }
  void SetNavigatorPositions(int32_t x, int32_t y, int32_t z, float sx, float sy, float sz);
  void RebuildNavigatorTextures();
  void FillRegistrationAnnotation(int32_t dimension, AnnotationBlock& block) override {
    (dimension == 2 ? frame_.pane2D_ : frame_.pane3D_)->FillAnnotation(block);
  }
  void ApplyDisplaySettings();
  // Asked from inside a call of the document, the view or a pane: no message is pumped.
  void StopAnimation(int waitMs) override { frame_.StopAnimationInCall(waitMs); }
  void UpdateScaleBar(double zoom, double pixelSize) override { frame_.UpdateScaleBar(zoom, pixelSize, false); }
  void HideScaleBar() override { frame_.UpdateScaleBar(0, 0, true); }
  void FitScaleBarToStatusPane() override { frame_.FitScaleBarToStatusPane(); }
  // The profile pane (main_frame_adapters.cpp).
  CurveSet* ProfileCurves() override;
  bool ProfileFixedRange() const override;
  bool ProfileStatisticsOption() const override;
  void SetProfileRange(float xMin, float xMax, float yMin, float yMax, bool fixed) override;
  void SetProfileLengthText(const std::string& text) override;
  void SetProfileLegend(bool withStatistics) override;
  void QuickNavigate(int axis) override;
  // IViewFrame only.
  void ShowRegistrationPoint(int x, int y, int z) override { frame_.pane3D_->MoveCursor(x, y, z); }
  void NudgeRegistration(int32_t dimension, int32_t paneType, float dx, float dy) override {
    (dimension == 2 ? frame_.pane2D_ : frame_.pane3D_)->NudgeInPane(paneType, dx, dy);
  }

  // The view and the navigator the document's calls reach; null: none.
  void AttachView(CPallaskopView* view, CImgGLwin* navigator);

 private:
  // While the views are cut the navigator waits and the frame refuses dropped files; a cut point moves
  // the navigator's planes.
  void BusyChanged(bool busy) override;
  void PointMoved(bool cut, bool redrawNow) override;
  void DisplayChanged(int32_t what) override;
  // The profile pane takes the statistics preference, the side image and the navigator are reset.
  void DatasetClosed(int32_t what) override;
  void FollowPoint();

  CMainFrame& frame_;
  CPallaskopDoc& doc_;
  CPallaskopView* view_ = nullptr;
  CImgGLwin* navigator_ = nullptr;
};

// The document as the animation sees it.
class CMainFrame::AnimationAdapter : public AnimationDocument {
 public:
  AnimationAdapter(CPallaskopDoc& doc, IGatingPane* gating) : doc_(doc), gating_(gating) {}
  int32_t ViewingMode() const override;
  bool VolumeLoaded() const override;
  int32_t LoadedSlices() const override;
  int32_t ImageCount() const override;
  bool CoronalShown() const override;
  bool SagittalShown() const override;
  int32_t BinCount() const override;
  int32_t CurrentBin() const override;
  int32_t ImageIndex() const override;
  int32_t FirstIndex() const override;
  int32_t LastIndex() const override;
  int32_t SequenceStep() const override;
  uint8_t Speed() const override;
  uint8_t Axis() const override;
  void SetAxis(uint8_t axis) override;
  int32_t Direction() const override;
  void SetDirection(int32_t direction) override;
  bool ShowImage(int32_t index, int32_t direction, bool binFlag, int32_t bin) override;
  void StepAnimation(int axis) override;
  bool HasGatingRois() const override;
  void UpdateGating() override;

 private:
  CPallaskopDoc& doc_;
  IGatingPane* gating_;
};
