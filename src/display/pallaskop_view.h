// CPallaskopView: the scrolling view over the five image panes. It lays the panes out for the
// document's viewing mode and zoom, copies the document's display options into them, locks their
// input while the document works, answers the panes' messages and its zoom and navigation commands.
//
// The view implements the view's calls of IDocumentHost (the frame's host forwards them here) and
// follows the document's events; it reaches the frame only through IViewFrame (`frame`).
#pragma once

#include "display/view_frame.h"
#include "document/document_events.h"

#include <QCursor>
#include <QPoint>
#include <QScrollArea>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/image_win_ex.h"
#include "display/registration_seam.h"
#include "document/document_host.h"
#include "display/model/voi_selection.h"

class CPallaskopDoc;
class IViewFrame;
class CurveSet;
class OrientationFrame;

// The rotation text of the status bar: empty for an unrotated frame.
std::string RotationText(const CPallaskopDoc& d);

// Ids of the view's commands.
enum ViewCommand : int32_t {
  kCmdZoomIn = 32777,
  kCmdZoomOut = 32778,
  kCmdFitOnScreen = 32779,
  kCmdActualSize = 32780,
  kCmdHandMode = 32846,
  kCmdNavigate = 32893,
  kCmdResetRotation = 32865,
  kCmdRotateLeft90 = 32866,
  kCmdRotate180 = 32867,
  kCmdRotateAny = 32869,
  kCmdRotateRight90 = 32944,
};

// What a command update asks: handled by this target, enabled, checked.
struct ViewCommandState {
  bool handled = false;
  bool enabled = false;
  bool checked = false;
};

// The view follows the document's events (document_events.h): it subscribes while it exists.
class CPallaskopView : public QScrollArea, public IDocumentEvents {
 public:
  CPallaskopView(CPallaskopDoc* doc, IViewFrame* frame, QWidget* parent = nullptr);
  ~CPallaskopView() override;

  CImageWinEx paneTra, paneCor, paneSag, pane2D, paneInfo;

  // The view's side of IDocumentHost (view_layout_panes.cpp, view_pane_setup.cpp).
  void LayoutPanes();
  void ResetPanes();
  // The X-Z and Z-Y panes take their types (and the info pane its own): a volume's panes, and the
  // registration views, which the panes load turned by their type.
  void SetOrthogonalPaneTypes();
  // The three views and the information pane beside them draw the document's annotation block: a
  // volume's panes, and the registration views.
  void AttachAnnotationToThreeViews();
  void ApplyDisplaySettings();
  void ApplyValueMapping(bool repaint);
  // Sets the document's value mapping on the panes of the viewing mode; returns them.
  std::vector<CImageWinEx*> MapPaneValues();
  void LockPaneInput(bool unlock, bool wait, bool lockRightUp, bool lockLeft, bool lockBit8);
  void UpdatePaneVisibility();
  void BindProfileCurves(bool reset);
  void ClearProfile(bool hideProfilePane);
  // Removes the profile lines of the four image panes (the profile pane was hidden).
  void ClearProfileLines();
  void ShowZoomRotationStatus(const std::string& zoomText, const std::string& rotationText, bool updateScaleBar,
                               int32_t zoomPercent, double pixelSizeX);
  // Applies the document's layout size and scroll centre (the update after a layout).
  void OnUpdate();

  // The document's pane calls, each on the pane it names (view_host_calls.cpp). The navigation image
  // is not one of the view's panes: those calls answer "no pane".
  CImageWinEx* Pane(DocPane pane);
  const CImageWinEx* Pane(DocPane pane) const;
  void ClearPaneImage(DocPane pane, bool keepSettings, bool keepProfileLine);
  // Empties the four image panes (`keepSettings` as ImagePaneModel::ClearImage) and takes out of the
  // status bar what it said about them: the selection or distance text, the read-out under the cursor,
  // the zoom, the rotation and the scale bar. Whatever leaves the panes white goes through here (a
  // closed dataset, a registration without its views), so that no read-out outlives its image.
  void EmptyPanes(bool keepSettings);
  void RedrawInfoPane();
  void AllocPaneSource(DocPane pane, int bits);
  void SetPaneColorMap(DocPane pane, int low, int high, int colorType, int gamma);
  void SetPaneColorType(DocPane pane, int32_t colorType);
  bool SetPaneImageData(DocPane pane, const uint8_t* data, int32_t width, int32_t height, int32_t screenRows,
                        int32_t bytesPerSample, int32_t low, int32_t high, bool transposed, int32_t gamma);
  bool ApplyPaneContrast(DocPane pane, int32_t low, int32_t high, int32_t gamma);
  bool PaneHasImage(DocPane pane) const;
  bool PaneShowsColour(DocPane pane) const;
  bool PaneHasSource16(DocPane pane) const;
  void RedrawPane(DocPane pane, bool now);
  void SetPaneCrossHair(DocPane pane, int32_t x, int32_t y);
  void SetPaneSliceIndex(DocPane pane, int32_t index);
  void ApplyPaneFilter(DocPane pane);
  // All overlay text lines of the pane (false when it cannot hold them), or one line of those it holds.
  bool SetPaneOverlayTexts(DocPane pane, const std::vector<OverlayTextLine>& lines);
  void SetPaneOverlayText(DocPane pane, int32_t line, const std::string& text, uint32_t colour);
  bool GetPaneRoiFrame(DocPane pane, IRect& frame, int32_t& imageHeight) const;
  void SetPaneRoiState(DocPane pane, int32_t state);
  void SetPaneRoi(DocPane pane, const PaneRoiSetting& roi);
  CDib* PaneBitmap(DocPane pane);
  CImg<uint16_t, float>* PaneSource16(DocPane pane);
  CImg<uint8_t, float>* PaneSource8(DocPane pane);
  PaneImages NewPaneSource(DocPane pane, int32_t bits);
  bool PaneKeepsSource8(DocPane pane) const;
  void SetPanePixelSize(DocPane pane, float x, float y);
  void InvalidateAll();

  // Message handlers (view_message_handlers.cpp); each returns the message's result.
  platform::LResult OnUpdateHighlightStatus(platform::WParam w, platform::LParam l);
  platform::LResult OnUpdateImageView(platform::WParam w, platform::LParam l);
  platform::LResult OnShiftImageView(platform::WParam w, platform::LParam l);
  platform::LResult OnModifyZoomAll(platform::WParam w, platform::LParam l);
  platform::LResult OnUpdateCurveWindow(platform::WParam w, platform::LParam l);
  // Rotation (view_rotation.cpp). `replaced`: the frame that a caller's new `orient` replaced (the Euler
  // prompt, a loaded VOI); it is put back when the new frame tilts a volume that stays on disk.
  platform::LResult OnRotateImageView(platform::WParam w, platform::LParam l);
  platform::LResult RotateImageView(int64_t wParam, int64_t lParam, const OrientationFrame* replaced);
  void RotateToEulerAngles();
  // ROI and VOI selection (view_voi.cpp, view_voi_prompt.cpp).
  platform::LResult OnUpdateRoiView(platform::WParam w, platform::LParam) { return SyncRoiRects(int32_t(w)); }
  platform::LResult OnModifyVoiAll(platform::WParam, platform::LParam) { return ModifyVoiOrRoi(); }
  platform::LResult SyncRoiRects(int32_t paneType);
  void SetVoiRects(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t z0, int32_t z1);
  platform::LResult ModifyVoiOrRoi();
  void UpdateSelectionStatus(int32_t type);

  // Commands (view_commands.cpp). `fromIdle`: the idle update pass, which never updates Navigate.
  bool OnCommand(int32_t id);
  bool OnRotationCommand(int32_t id);
  ViewCommandState OnUpdateRotationCommand(int32_t id) const;
  ViewCommandState OnUpdateCommand(int32_t id, bool fromIdle);
  void SetInteractionMode(int32_t mode);
  int32_t InteractionMode() const { return interactionMode; }
  bool InputLocked() const { return bInputLocked != 0; }
  bool Dragging() const { return bDragging != 0; }

  std::array<CImageWinEx*, 4> ImagePanes() { return {&paneTra, &paneCor, &paneSag, &pane2D}; }
  CPallaskopDoc* Document() const { return doc_; }
  // The registration panes the view's gestures reach in viewing modes 4 to 7; null: none.
  void SetRegistrationSeam(IRegistrationSeam* seam) { registration_ = seam ? seam : &noRegistration_; }
  IRegistrationSeam& Registration() const { return *registration_; }

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 public:
  // The document's events (view_document_events.cpp).
  void BusyChanged(bool busy) override;
  void SlicesCut(int32_t mask) override;
  void BinChanged(int32_t bin) override;
  void PointMoved(bool cut, bool redrawNow) override;
  void DisplayChanged(int32_t what) override;
  void DatasetClosed(int32_t what) override;
  void PaneRoisSet(int32_t panes) override;

  // The VOI as the panes' selection rectangles show it, and the volume they frame (view_voi.cpp); the
  // multi-VOI pane reads a dragged box from them.
  VoiRects CurrentVoiRects() const;
  VoiFrame CurrentVoiFrame() const;

 private:
  // The panes of View().paneColourScale rebuild their colour tables (DisplayChanged(kDisplayPalette)).
  void RebuildPalettes();
  // The pane shows the document's cut slice (SlicesCut).
  void ShowCutSlice(DocPane pane);
  // Each pane's ROI is active while the point lies strictly inside the VOI along the pane's normal.
  void ShowVoiStates();

  friend class ViewCanvas;
  void PaintBackground(QPainter& painter, const QRect& area);
  void ConnectMessages();
  QSize ClientSize() const;
  QPoint ScrollPosition() const;
  void ScrollTo(QPoint position);
  void PlacePane(CImageWinEx& pane, const IRect& clientRect);
  bool LayoutLargerThanClient() const;
  void ZoomTo(int32_t percent);
  void OnLeftDown(QPoint point);
  void OnLeftUp();
  void OnMouseMove(QPoint point);
  bool DragAllowed() const;
  CImageWinEx* SourcePane(int32_t a);
  void ClearLine(CImageWinEx& pane);
  // Runs `action` now, or after the extraction workers are joined when they run under a pump.
  void WhenWorkersJoined(std::function<void()> action);
  // Asks to load a paged volume into memory for a tilt; false when refused or failed.
  bool ConfirmVolumeInMemory(bool tilted);
  int32_t HighlightedViewLParam() const;
  // VOI selection helpers (view_voi.cpp).
  void ApplyRoiStateRule();
  void SetRoiRects(const VoiRects& rects);
  bool ModifyRoi();
  bool ModifyVoi();
  bool LoadVoiFromFile();
  bool SaveVoiToFile();

  CPallaskopDoc* doc_;
  IViewFrame* frame_;
  IRegistrationSeam noRegistration_;
  IRegistrationSeam* registration_ = &noRegistration_;
  QWidget* canvas_;
  QPoint dragStartPoint;
  QPoint dragStartScroll;
  int32_t bDragging = 0;
  int32_t interactionMode = 0;
  int32_t bInputLocked = 0;
  QCursor hHandCursor;
  QCursor hGrabCursor;
  std::shared_ptr<std::optional<QCursor>> paneClassCursor_;
};
