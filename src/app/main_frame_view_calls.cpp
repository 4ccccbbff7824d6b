// The view's and the navigator's side of the document's host: each call goes to the attached view
// (or navigator) and answers "nothing there" without one, as a document without a view expects.
#include <QApplication>
#include <algorithm>

#include "app/main_frame_adapters.h"
#include "display/navigator/img_gl_win.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"

// The navigation image is cleared through the frame's own ClearSprImage, which needs no view;
// every other pane goes to the view and is skipped without one.
void CMainFrame::DocAdapter::ClearImage(DocPane pane, bool keepSettings, bool keepProfileLine) {
  if (pane == DocPane::kNavigationImage) ClearSprImage(keepSettings, keepProfileLine);
  else if (view_) view_->ClearPaneImage(pane, keepSettings, keepProfileLine);
}
// The pane dialogs follow the flag even when no view is attached; only the view's own enabling
// depends on one.
void CMainFrame::DocAdapter::EnableWindows(bool enable) {
  frame_.EnablePaneDialogs(enable);
  if (view_) view_->setEnabled(enable);
}
void CMainFrame::DocAdapter::InvalidateNavigator() {
  if (navigator_) navigator_->Redraw();
}
// Both arguments are ignored; every request gives the application's standard beep.
void CMainFrame::DocAdapter::Beep(int, int) { QApplication::beep(); }

// Without a view the contrast counts as not applied, so the caller gets false.
bool CMainFrame::DocAdapter::ApplyContrast(DocPane pane, int32_t low, int32_t high, int32_t gamma) {
  return view_ && view_->ApplyPaneContrast(pane, low, high, gamma);
}
PaneState CMainFrame::DocAdapter::PaneStateOf(DocPane pane) const {
  // A default-constructed PaneState stands for a pane with no view behind it.
  if (!view_) return {};
  return {view_->PaneHasImage(pane), view_->PaneShowsColour(pane), view_->PaneHasSource16(pane),
          view_->PaneKeepsSource8(pane)};
}
void CMainFrame::DocAdapter::RedrawPane(DocPane pane, bool now) {
  if (pane == DocPane::kNavigationImage) RedrawSprPane();
  else if (view_) view_->RedrawPane(pane, now);
}
void CMainFrame::DocAdapter::SetSliceIndex(DocPane pane, int32_t index) {
  if (view_) view_->SetPaneSliceIndex(pane, index);
}
void CMainFrame::DocAdapter::ApplyImageFilter(DocPane pane) {
  if (view_) view_->ApplyPaneFilter(pane);
}
bool CMainFrame::DocAdapter::SetOverlayTexts(DocPane pane, const std::vector<OverlayTextLine>& lines) {
  return view_ && view_->SetPaneOverlayTexts(pane, lines);
}
PaneImages CMainFrame::DocAdapter::PaneImagesOf(DocPane pane) {
  // The navigation pane only has a display bitmap; its 16-bit and 8-bit sources are reported as
  // null.
  if (pane == DocPane::kNavigationImage) return {SprBitmap(), nullptr, nullptr};
  if (!view_) return {};
  return {view_->PaneBitmap(pane), view_->PaneSource16(pane), view_->PaneSource8(pane)};
}
PaneImages CMainFrame::DocAdapter::NewPaneSource(DocPane pane, int32_t bits) {
  // No new source is made for the navigation pane, nor without a view; both give an empty
  // PaneImages.
  if (pane == DocPane::kNavigationImage || !view_) return {};
  return view_->NewPaneSource(pane, bits);
}
void CMainFrame::DocAdapter::SetPanePixelSize(DocPane pane, float x, float y, float z) {
  // The navigation pane takes all three pixel sizes; a view pane receives only x and y, so z is
  // dropped there.
  if (pane == DocPane::kNavigationImage) SetSprPixelSizes(x, y, z);
  else if (view_) view_->SetPanePixelSize(pane, x, y);
}
void CMainFrame::DocAdapter::LayoutPanes() {
  if (view_) view_->LayoutPanes();
}
void CMainFrame::DocAdapter::UpdateSelectionStatus(int32_t which) {
  if (view_) view_->UpdateSelectionStatus(which);
}
void CMainFrame::DocAdapter::ApplyDisplaySettings() {
  if (view_) view_->ApplyDisplaySettings();
}

// ---- the navigator --------------------------------------------------------------------------------

CMainFrame::DocAdapter::DocAdapter(CMainFrame& frame, CPallaskopDoc& doc) : frame_(frame), doc_(doc) {
  // The adapter is registered with the document from construction; the destructor unsubscribes it
  // again.
  doc_.Subscribe(this);
}

CMainFrame::DocAdapter::~DocAdapter() { doc_.Unsubscribe(this); }

void CMainFrame::DocAdapter::AttachView(CPallaskopView* view, CImgGLwin* navigator) {
  view_ = view;
  navigator_ = navigator;
  // The document is told that windows exist and whether a view is among them; passing a null view
  // reports no view.
  doc_.SetWindows(true, view != nullptr);
}

void CMainFrame::DocAdapter::BusyChanged(bool busy) {
  if (navigator_) navigator_->SetNavigatorBusy(busy);
  // File drops are refused while the document is busy and accepted again once it is not.
  frame_.setAcceptDrops(!busy);
}

void CMainFrame::DocAdapter::DisplayChanged(int32_t what) {
  // The argument is a bit mask: several flags can arrive together and each is handled in this
  // order, e.g. navigator and title flags together both redraw the navigator and update the title.
  if (what & kDisplayNavigator) InvalidateNavigator();
  if (what & kDisplayNavigatorScene) FollowPoint();
  if (what & kDisplayTitle) frame_.UpdateFrameTitle();
  // Windows are enabled only when the document's busy flag reads zero.
  if (what & kDisplayEnabled) EnableWindows(doc_.Busy().BusyFlag.load() == 0);
  if (what & kDisplayRegistrationPoint) ShowRegistrationPoint(doc_.View().iPoiX, doc_.View().iPoiY, doc_.View().iPoiZ);
}

void CMainFrame::DocAdapter::PointMoved(bool cut, bool) {
  // Only a move reported with cut set makes the navigator follow; the second flag is not used
  // here.
  if (cut) FollowPoint();
}

// A shown navigator of a volume with all three views takes the document's point and the slices' textures.
void CMainFrame::DocAdapter::FollowPoint() {
  if (!view_ || !frame_.IsPaneVisible(FramePane::kNavigation3D)) return;
  if (!doc_.Prefs().bShowCoronal || !doc_.Prefs().bShowSagittal) return;
  // The document's pixel sizes are passed on as the navigator volume's voxel sizes.
  const std::array<float, 3> size = doc_.NavigatorPixelSizes();
  SetNavigatorPositions(doc_.View().iPoiX, doc_.View().iPoiY, doc_.View().iPoiZ, size[0], size[1], size[2]);
  RebuildNavigatorTextures();
}

void CMainFrame::DocAdapter::ResetNavigator(bool fullReset) {
  if (navigator_) navigator_->ResetNavigator(fullReset);
}

// The navigator's box is the volume the three panes cut: the transaxial pane's width and height and the
// coronal pane's height (its slice count), so a VOI shows its own box.
void CMainFrame::DocAdapter::SetNavigatorPositions(int32_t x, int32_t y, int32_t z, float sx, float sy, float sz) {
  // Nothing is set unless both the navigator and the view exist and both pane images report a
  // size.
  if (!navigator_ || !view_) return;
  int32_t tra[2] = {0, 0}, cor[2] = {0, 0};
  if (!view_->paneTra.Model().GetImageSize(tra) || !view_->paneCor.Model().GetImageSize(cor)) return;
  // Clamps a coordinate into [0, size-1]; the max keeps the upper bound at 0 for an empty axis.
  // E.g. size 256: 300 gives 255, -5 gives 0; size 0 gives 0 for any value.
  const auto index = [](int32_t v, int32_t size) { return uint32_t(std::clamp(v, 0, std::max(0, size - 1))); };
  // The extents are the transaxial width, transaxial height and coronal height, used as x, y and
  // z.
  navigator_->SetNavigatorVolume({uint32_t(tra[0]), uint32_t(tra[1]), uint32_t(cor[1])}, {sx, sy, sz});
  navigator_->SetNavigatorPositions({index(x, tra[0]), index(y, tra[1]), index(z, cor[1])});
}

void CMainFrame::DocAdapter::RebuildNavigatorTextures() {
  if (!navigator_ || !view_) return;
  // The three slice bitmaps go in transaxial, coronal, sagittal order; nothing is uploaded without
  // both a navigator and a view.
  navigator_->UploadSliceTextures(&view_->paneTra.Model().dib, &view_->paneCor.Model().dib,
                                  &view_->paneSag.Model().dib, true, true);
}
