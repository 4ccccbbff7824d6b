// IDocumentHost: everything the document asks of the main frame, the view and the panes. The document
// never includes them; the frame and the view implement this interface, and document tests use a
// recording fake. A document without a host takes the paths for "no main frame and no view".
//
// Calls are grouped by the window they reach. New calls are added as further pure virtual functions, so
// that every host (and the recording fake) is told by the compiler to implement them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rect_types.h"

class QWidget;

// The ROI of an image pane as the document sets it after an opening (the pane's CRoi::SetState).
struct PaneRoiSetting {
  int state = -1;          // 1 shown, -1 shown locked
  bool editable = false;
  int shape = 1;           // RoiShape: 1 the box
  bool outlineOnly = true;
  IRect box;               // pane pixels, right and bottom exclusive
};

// The image panes the document clears or fills.
enum class DocPane {
  kTra,            // X-Y
  kCor,            // X-Z
  kSag,            // Z-Y
  k2D,             // the single image
  kNavigationImage // the image of the "Image control" pane
};

// Captions of the eight pane bars, as the frame names them.
inline constexpr const char* kPaneImageControl = "Image control";
inline constexpr const char* kPaneNavigation3D = "3D navigation";
inline constexpr const char* kPaneProfile = "Profile";
inline constexpr const char* kPaneRegistration2D = "2D registration";
inline constexpr const char* kPaneRegistration3D = "3D registration";
inline constexpr const char* kPaneDistance3D = "3D dist";
inline constexpr const char* kPaneMultiVoi = "Multiple Volumes Of Interest ";
inline constexpr const char* kPaneGatingSort = "Image-based sorting";
inline constexpr const char* kAllPaneCaptions[8] = {kPaneImageControl,   kPaneNavigation3D,   kPaneProfile,
                                                   kPaneRegistration2D, kPaneRegistration3D, kPaneDistance3D,
                                                   kPaneMultiVoi,       kPaneGatingSort};

class IDocumentHost {
 public:
  virtual ~IDocumentHost() = default;

  // ---- which windows exist ----
  virtual bool HasFrame() const = 0;
  virtual bool HasView() const = 0;
  // The size of the primary screen in pixels.
  virtual ISize ScreenSize() const = 0;
  // The main window, parent of the document's progress dialogs; null without one.
  virtual QWidget* MainWindow() const = 0;

  // ---- the view and its panes ----
  // Clears the profile line and hides the profile pane.
  virtual void ClearProfile() = 0;
  virtual void ClearImage(DocPane pane, bool keepSettings, bool keepProfileLine) = 0;
  virtual void RedrawInfoPane() = 0;
  virtual void EnableView(bool enable) = 0;
  virtual void LockPaneInput(bool unlock, bool wait, bool lockRightUp, bool lockLeft, bool lockBit8) = 0;

  // ---- the frame's panes ----
  // The profile pane's two with-statistics switches.
  virtual void SetProfileStatistics(bool withStatistics) = 0;
  virtual void ResetNavigator(bool fullReset) = 0;
  virtual void SetNavigatorBusy(bool busy) = 0;
  virtual void LockNavControls(bool lock) = 0;
  virtual bool IsPaneVisible(const std::string& caption) const = 0;
  virtual void ShowPane(const std::string& caption, bool show) = 0;
  virtual void EnablePaneDialog(const std::string& caption, bool enable) = 0;

  // ---- the main window ----
  virtual void AcceptDroppedFiles(bool accept) = 0;

  // ---- moving the volume between memory and disk ----
  // The pane's held source image becomes one of `bits` bits per sample.
  virtual void AllocSourceImage(DocPane pane, int bits) = 0;
  // Rebuilds the colour table of the pane's display bitmap for the window, colour-scale code and gamma.
  virtual void SetPaneColorMap(DocPane pane, int low, int high, int colorType, int gamma) = 0;
  // The view applies its value mapping again, repainting only with `repaint`.
  virtual void ApplyValueMapping(bool repaint) = 0;
  // Text of status-bar pane `index` (0: the message pane).
  virtual void SetStatusText(int index, const std::string& text) = 0;
  virtual void ShowWaitCursor(bool wait) = 0;

  // ---- opening a dataset and the document's commands ----
  // The frame's title string; UpdateFrameTitle then redraws the caption from it.
  virtual void SetFrameTitle(const std::string& title) = 0;
  virtual void UpdateFrameTitle() = 0;
  // The image-control pane reads the document again.
  virtual void RefreshFromDocument() = 0;
  virtual void ResetPanes() = 0;
  virtual void LayoutPanes(bool fit) = 0;
  virtual void SetPaneRoi(DocPane pane, const PaneRoiSetting& roi) = 0;
  virtual void HidePaneRoi(DocPane pane) = 0;
  virtual void InvalidateView() = 0;
  virtual void InvalidateNavigator() = 0;
  // "Update_Image_View" sent to the view: slice z and the (x, y) pair of the point to show.
  virtual void UpdateImageView(int z, int xy[2]) = 0;
  // The frame's open routine for a file name (command line, dropped files); its OpenDataset result.
  virtual int OpenFromFrame(const std::string& path, int8_t digits) = 0;
  // The frame's 2D and 3D registration sessions end, each asking the user as it needs.
  virtual void Clear2DRegistration() = 0;
  virtual void Clear3DRegistration() = 0;
  // The image-control pane: its range label, and its sliders set (and moved to with `move`).
  virtual void FormatRangeLabel() = 0;
  virtual void UpdatePositionControls(int mode, int x, int y, int z, int bin, int move) = 0;
  // The view shows a composed overlay image in its single pane.
  virtual bool ShowsComposedOverlay() const = 0;
  // A short sound; Linux sets no pitch, so the frequency only documents the caller's intent.
  virtual void Beep(int frequency, int milliseconds) = 0;
};
