// IDocumentHost: everything the document asks of the main frame, the view and the panes. The document
// never includes them; the frame and the view implement this interface, and document tests use a
// recording fake. A document without a host takes the paths for "no main frame and no view".
//
// Calls are grouped by the window they reach. New calls are added as further pure virtual functions, so
// that every host (and the recording fake) is told by the compiler to implement them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/rect_types.h"

class QWidget;
class CDib;
struct AnnotationBlock;
template <class T, class U>
class CImg;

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

  // ---- the SPR pane of the image-control pane (the navigation image) ----
  // Its display bitmap; null without the pane.
  virtual CDib* SprBitmap() = 0;
  // Micrometres per pixel of the bitmap: x, y and the slice distance the pane converts with.
  virtual void SetSprPixelSizes(float x, float y, float z) = 0;
  // Invalidates the pane with erasing.
  virtual void InvalidateSprPane() = 0;

  // ---- opening a multi-channel dataset ----
  // The view's 2D pane is emptied and its composed-overlay flag cleared.
  virtual void ClearComposedOverlay() = 0;
  // The warning sound before an "Attention!" box.
  virtual void Beep() = 0;
  // ---- viewing: the image panes ----
  // Hands a slice to a pane for display conversion: width x height samples of bytesPerSample bytes,
  // rows packed, `screenRows` of them shown; `transposed` shows rows as columns. False when refused.
  virtual bool SetImageData(DocPane pane, const uint8_t* data, int32_t width, int32_t height, int32_t screenRows,
                            int32_t bytesPerSample, int32_t low, int32_t high, bool transposed, int32_t gamma) = 0;
  // Applies the window (low, high, gamma) to the pane's source, no shift, no rotation; false when it
  // could not (no source).
  virtual bool ApplyContrast(DocPane pane, int32_t low, int32_t high, int32_t gamma) = 0;
  // The pane holds an image (a non-empty GetImageSize), a colour image, a 16-bit source image.
  virtual bool PaneHasImage(DocPane pane) const = 0;
  virtual bool PaneShowsColour(DocPane pane) const = 0;
  virtual bool PaneHasSource16(DocPane pane) const = 0;
  // Invalidates the pane; with `now` erases and updates at once.
  virtual void RedrawPane(DocPane pane, bool now) = 0;
  virtual void SetCrossHair(DocPane pane, int32_t x, int32_t y) = 0;
  virtual void SetSliceIndex(DocPane pane, int32_t index) = 0;
  virtual void ApplyImageFilter(DocPane pane) = 0;
  // The display bitmap takes the colour-scale code.
  virtual void SetPaneColorType(DocPane pane, int32_t colorType) = 0;
  // One overlay text line of the pane; InitOverlayText prepares `lines` lines (false when it cannot).
  virtual bool InitOverlayText(DocPane pane, int32_t lines) = 0;
  virtual void SetOverlayText(DocPane pane, int32_t line, const std::string& text, uint32_t colour) = 0;
  // The ROI frame of a pane and the image height it keeps; false without a ROI.
  virtual bool GetRoiFrame(DocPane pane, IRect& frame, int32_t& imageHeight) const = 0;
  virtual void SetRoiState(DocPane pane, int32_t state) = 0;
  // The pane's display bitmap and its held source images (the 2D loader fills them); null without pane.
  virtual CDib* PaneBitmap(DocPane pane) = 0;
  virtual CImg<uint16_t, float>* PaneSource16(DocPane pane) = 0;
  virtual CImg<uint8_t, float>* PaneSource8(DocPane pane) = 0;
  // The pane keeps an 8-bit copy of what it shows (for colour and 8-bit images).
  virtual bool PaneKeepsSource8(DocPane pane) const = 0;
  virtual void SetPanePixelSize(DocPane pane, float x, float y) = 0;
  // The view lays out its panes again.
  virtual void LayoutPanes() = 0;
  // While an extraction runs: a right-button release or double-click on the panes or the view raises
  // `interrupt`; null ends the watch.
  virtual void WatchForStop(std::atomic<int32_t>* interrupt) = 0;
  // Writes the view's ROI selection status into status-bar pane 2.
  virtual void UpdateSelectionStatus(int32_t which) = 0;

  // ---- viewing: the frame's panes ----
  virtual void FormatRangeLabel() = 0;
  virtual void UpdatePositionControls(bool all, int32_t x, int32_t y, int32_t z, int32_t bin, bool slider) = 0;
  virtual void InvalidateImageControl() = 0;
  // The image-control pane's colour limits, when it has them in use.
  virtual bool GetColourLimits(int32_t& low, int32_t& high) const = 0;
  // The registration pane of `dimension` (2 or 3) writes the four display-range texts.
  virtual bool GetContrastText(int32_t dimension, std::string texts[4]) = 0;
  // The navigator's plane positions for a point and pixel sizes, and the rebuild of its slice textures.
  virtual void SetNavigatorPositions(int32_t x, int32_t y, int32_t z, float sx, float sy, float sz) = 0;
  virtual void RebuildNavigatorTextures() = 0;
  // The image-control pane's colour bar, as the annotation refers to it (opaque here).
  virtual const void* ImageControlColourBar() const = 0;
  // The registration pane of `dimension` (2 or 3) sets its references, colour bar and name texts in
  // the annotation block (its display record decides which).
  virtual void FillRegistrationAnnotation(int32_t dimension, AnnotationBlock& block) = 0;
  // The main window's title (stored in the frame and shown).
  virtual void SetFrameTitle(const std::string& title) = 0;
};
