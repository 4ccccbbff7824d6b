// The frame's adapters: the document as the frame's routines and the animation see it, the frame's side
// of the document's host, and the registration panes' stand-in that tests can redirect.
#pragma once

#include "app/animation.h"
#include "app/frame_shell.h"
#include "app/main_frame.h"
#include "document/document_host.h"
#include "registration/registration_pane.h"

class CPallaskopDoc;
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
  std::string ProposedDatasetPath() const override { return target->ProposedDatasetPath(); }
  void SetProposedDatasetPath(const std::string& path) override { target->SetProposedDatasetPath(path); }
};

// The document for the frame's routines, and the frame's side of the document's host. The view's side
// of the host does nothing until a view is attached.
class CMainFrame::DocAdapter : public FrameDocument, public IDocumentHost {
 public:
  DocAdapter(CMainFrame& frame, CPallaskopDoc& doc) : frame_(frame), doc_(doc) {}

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
  bool OpenDatasetWithDialog() override;
  void UpdateRecentFiles(const std::string& file, int digits) override;
  void ClearVoiList() override;
  void SetLoadOptions(int keepInMemory, int factorX, int factorY, int factorZ) override;

  // IDocumentHost
  bool HasFrame() const override { return true; }
  bool HasView() const override { return false; }
  ISize ScreenSize() const override;
  QWidget* MainWindow() const override { return &frame_; }
  void ClearProfile() override {}
  void ClearImage(DocPane, bool, bool) override {}
  void RedrawInfoPane() override {}
  void EnableView(bool) override {}
  void LockPaneInput(bool, bool, bool, bool, bool) override {}
  void SetProfileStatistics(bool) override {}
  void ResetNavigator(bool) override {}
  void SetNavigatorBusy(bool) override {}
  void LockNavControls(bool) override {}
  bool IsPaneVisible(const std::string& caption) const override { return frame_.IsPaneVisible(caption); }
  void ShowPane(const std::string& caption, bool show) override { frame_.ShowPane(caption, show); }
  void EnablePaneDialog(const std::string& caption, bool enable) override;
  void AcceptDroppedFiles(bool accept) override { frame_.setAcceptDrops(accept); }
  void AllocSourceImage(DocPane, int) override {}
  void SetPaneColorMap(DocPane, int, int, int, int) override {}
  void ApplyValueMapping(bool) override {}
  void SetStatusText(int index, const std::string& text) override { frame_.SetStatusText(index, text); }
  void ShowWaitCursor(bool wait) override;
  void SetFrameTitle(const std::string& title) override { frame_.SetTitleBase(title); }
  void UpdateFrameTitle() override { frame_.UpdateFrameTitle(); }
  void RefreshFromDocument() override {}
  void ResetPanes() override {}
  void SetPaneRoi(DocPane, const PaneRoiSetting&) override {}
  void HidePaneRoi(DocPane) override {}
  void InvalidateView() override {}
  void InvalidateNavigator() override {}
  void UpdateImageView(int, int[2]) override {}
  int OpenFromFrame(const std::string& path, int8_t digits) override;
  void Clear2DRegistration() override { frame_.Registration().Clear2DRegistration(true); }
  void Clear3DRegistration() override { frame_.Registration().Clear3DRegistration(true); }
  void FormatRangeLabel() override {}
  bool ShowsComposedOverlay() const override { return false; }
  void Beep(int, int) override {}
  void Beep() override {}
  // The view's side of the document's host, until the view is attached to the frame.
  CDib* SprBitmap() override { return nullptr; }
  void SetSprPixelSizes(float, float, float) override {}
  void InvalidateSprPane() override {}
  void ClearComposedOverlay() override {}
  bool SetImageData(DocPane, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, bool, int32_t) override { return false; }
  bool ApplyContrast(DocPane, int32_t, int32_t, int32_t) override { return false; }
  bool PaneHasImage(DocPane) const override { return false; }
  bool PaneShowsColour(DocPane) const override { return false; }
  bool PaneHasSource16(DocPane) const override { return false; }
  void RedrawPane(DocPane, bool) override {}
  void SetCrossHair(DocPane, int32_t, int32_t) override {}
  void SetSliceIndex(DocPane, int32_t) override {}
  void ApplyImageFilter(DocPane) override {}
  void SetPaneColorType(DocPane, int32_t) override {}
  bool InitOverlayText(DocPane, int32_t) override { return false; }
  void SetOverlayText(DocPane, int32_t, const std::string&, uint32_t) override {}
  bool GetRoiFrame(DocPane, IRect&, int32_t&) const override { return false; }
  void SetRoiState(DocPane, int32_t) override {}
  CDib* PaneBitmap(DocPane) override { return nullptr; }
  CImg<uint16_t, float>* PaneSource16(DocPane) override { return nullptr; }
  CImg<uint8_t, float>* PaneSource8(DocPane) override { return nullptr; }
  bool PaneKeepsSource8(DocPane) const override { return false; }
  void SetPanePixelSize(DocPane, float, float) override {}
  void LayoutPanes() override {}
  void WatchForStop(std::atomic<int32_t>*) override {}
  void UpdateSelectionStatus(int32_t) override {}
  void UpdatePositionControls(bool, int32_t, int32_t, int32_t, int32_t, bool) override {}
  void InvalidateImageControl() override {}
  bool GetColourLimits(int32_t&, int32_t&) const override { return false; }
  bool GetContrastText(int32_t, std::string*) override { return false; }
  void SetNavigatorPositions(int32_t, int32_t, int32_t, float, float, float) override {}
  void RebuildNavigatorTextures() override {}
  const void* ImageControlColourBar() const override { return nullptr; }
  void FillRegistrationAnnotation(int32_t, AnnotationBlock&) override {}
  void ApplyDisplaySettings() override {}
  void StopAnimation(int) override {}
  void UpdateScaleBar(double, double) override {}
  void HideScaleBar() override {}
  void FitScaleBarToStatusPane() override {}
  CurveSet* ProfileCurves() override { return nullptr; }
  bool ProfileFixedRange() const override { return false; }
  bool ProfileStatisticsOption() const override { return false; }
  void SetProfileRange(float, float, float, float, bool) override {}
  void SetProfileLengthText(const std::string&) override {}
  void SetProfileLegend(bool) override {}
  void QuickNavigate(int) override {}
  void ShowRegistrationPoint(int, int, int) override {}
  // instance link
  void BroadcastLinkRecord() override { frame_.BroadcastLinkRecord(); }

 private:
  CMainFrame& frame_;
  CPallaskopDoc& doc_;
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
