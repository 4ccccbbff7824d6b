// IDocumentHost: what the document asks of the main frame, the view and the panes. The document
// never includes them; the frame and the view implement this interface, and document tests use a
// recording fake. A document without a host takes the paths for "no main frame and no view". What the
// document only tells (busy, views cut, point moved, display changed, dataset closed, ROIs set ...) is
// an event (document_events.h).
//
// A host call tells the frame, the view or a pane something (or asks a question) and returns: it never
// pumps messages and never calls the document back (the document counts the calls in progress and the
// tests check this: counted_host.h).
//
// Calls are grouped by the window they reach. New calls are added as further pure virtual functions, so
// that every host (and the recording fake) is told by the compiler to implement them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rect_types.h"

class QWidget;
class CDib;
struct AnnotationBlock;
template <class T, class U>
class CImg;

// The ROI of an image pane as the document sets it (the pane's CRoi::SetState): after an opening, for the
// sorting, hidden for the VOI viewing mode.
struct PaneRoiSetting {
  int state = -1;          // 1 shown, -1 shown locked, 0 hidden
  bool editable = false;
  int shape = 1;           // RoiShape: 1 the box
  bool outlineOnly = true;
  IRect box;               // pane pixels, right and bottom exclusive
  bool stateOnly = false;  // only the state changes: the pane keeps its box, shape and editability
};

// One line of a pane's overlay text and its colour (0xRRGGBB).
struct OverlayTextLine {
  std::string text;
  uint32_t colour = 0;
};

// The image panes the document clears or fills.
enum class DocPane {
  kTra,            // X-Y
  kCor,            // X-Z
  kSag,            // Z-Y
  k2D,             // the single image
  kNavigationImage // the image of the "Image control" pane
};

// What an image pane holds: an image (a non-empty image size), a colour image, a 16-bit source image,
// an 8-bit copy of what it shows (kept for colour and 8-bit images).
struct PaneState {
  bool hasImage = false;
  bool colour = false;
  bool source16 = false;
  bool keepsSource8 = false;
};

// An image pane's display bitmap and held source images.
struct PaneImages {
  CDib* bitmap = nullptr;
  CImg<uint16_t, float>* source16 = nullptr;
  CImg<uint8_t, float>* source8 = nullptr;
};

// The frame's pane bars that the document and the view ask about, by bar id (the id the stored bar
// layout keeps). Each bar's caption and dialog are its subsystem's entry in the frame's pane table.
enum class FramePane : int32_t {
  kImageControl = 59456,
  kProfile = 59457,
  kNavigation3D = 59458,
  kDistance3D = 59459,
  kRegistration2D = 59460,
  kRegistration3D = 59461,
  kMultiVoi = 59462,
  kGatingSort = 59463,
};
inline constexpr int32_t BarId(FramePane pane) { return static_cast<int32_t>(pane); }

class IDocumentHost {
 public:
  virtual ~IDocumentHost() = default;

  // ---- the screen and the main window (which windows exist the document is told: SetWindows) ----
  // The size of the primary screen in pixels.
  virtual ISize ScreenSize() const = 0;
  // The main window, parent of the document's progress dialogs; null without one.
  virtual QWidget* MainWindow() const = 0;

  // ---- the view and its panes (a close clears them on DatasetClosed) ----
  virtual void ClearImage(DocPane pane, bool keepSettings, bool keepProfileLine) = 0;

  // ---- the frame's panes ----
  virtual bool IsPaneVisible(FramePane pane) const = 0;
  virtual void ShowPane(FramePane pane, bool show) = 0;

  // ---- the status bar and the cursor ----
  // Text of status-bar pane `index` (0: the message pane).
  virtual void SetStatusText(int index, const std::string& text) = 0;
  virtual void ShowWaitCursor(bool wait) = 0;

  // ---- opening a dataset and the document's commands ----
  // The frame opens the file as it opens a dropped one (it prepares the open, the document opens it,
  // the recent files note it) once the running command has returned and nothing is being read: the
  // document is never entered again from inside one of its own calls.
  virtual void QueueOpen(const std::string& path) = 0;
  // A short sound; Linux sets no pitch, so the frequency only documents the caller's intent. Frequency 0
  // is the warning sound before an "Attention!" box.
  virtual void Beep(int frequency, int milliseconds) = 0;

  // ---- viewing: the image panes (the cut slices the view takes itself on SlicesCut) ----
  // Applies the window (low, high, gamma) to the pane's source, no shift, no rotation; false when it
  // could not (no source).
  virtual bool ApplyContrast(DocPane pane, int32_t low, int32_t high, int32_t gamma) = 0;
  // What the pane holds (all false without the pane).
  virtual PaneState PaneStateOf(DocPane pane) const = 0;
  // Invalidates the pane (the navigation image: the SPR pane); with `now` erases and updates at once.
  virtual void RedrawPane(DocPane pane, bool now) = 0;
  virtual void SetSliceIndex(DocPane pane, int32_t index) = 0;
  virtual void ApplyImageFilter(DocPane pane) = 0;
  // The pane's overlay text lines, all of them (none: the pane shows no overlay text); false when the
  // pane cannot hold them.
  virtual bool SetOverlayTexts(DocPane pane, const std::vector<OverlayTextLine>& lines) = 0;
  // The pane's display bitmap and its held source images, which the 2D loader and the SPR image fill
  // (the navigation image has only its bitmap); null where the pane has none. Asking makes no source.
  virtual PaneImages PaneImagesOf(DocPane pane) = 0;
  // A new empty source of `bits` (16, else 8) for the pane to hold in place of any source it held: a pane
  // holds only the source it shows. The bitmap and that source; null sources without the pane.
  virtual PaneImages NewPaneSource(DocPane pane, int32_t bits) = 0;
  // Micrometres per pixel of the pane: x, y and, for the SPR pane, the slice distance it converts with.
  virtual void SetPanePixelSize(DocPane pane, float x, float y, float z) = 0;

  // ---- viewing: the frame's panes ----
  // The image-control pane shows the position (x, y, z in the volume shown, or z the 2D image's number;
  // -1 the document's own) and bin; `all` sets the sliders too. It only shows: the document moves the
  // point itself.
  virtual void UpdatePositionControls(bool all, int32_t x, int32_t y, int32_t z, int32_t bin) = 0;
  // The image-control pane's colour limits, when it has them in use.
  virtual bool GetColourLimits(int32_t& low, int32_t& high) const = 0;
  // The registration pane of `dimension` (2 or 3) writes the four display-range texts.
  virtual bool GetContrastText(int32_t dimension, std::string texts[4]) = 0;
  // The registration pane of `dimension` (2 or 3) sets its references, colour bar and name texts in
  // the annotation block (its display record decides which).
  virtual void FillRegistrationAnnotation(int32_t dimension, AnnotationBlock& block) = 0;
  // The main window's title: the frame keeps it and shows it with the link state (a change of the link
  // state alone is DisplayChanged(kDisplayTitle)).
  virtual void SetFrameTitle(const std::string& title) = 0;


  // ---- the frame's animation ----
  // Stops the animation, waiting up to `waitMs` for its step to end (0: no wait). Like every host call it
  // tells and returns: it pumps no messages, so nothing pending runs inside it.
  virtual void StopAnimation(int waitMs) = 0;
};
