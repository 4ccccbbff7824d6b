// What the image-control pane's logic (NavPaneLogic) works on: the dialog's controls by their ids, the
// colour bar and the SPR pane (NavDialogControls, implemented by CNavDlg over its widgets and by a fake
// in the tests), and what it asks of the document and of panes built elsewhere (NavPaneServices).
#pragma once

#include <cstdint>
#include <string>

#include "formats/colour_map.h"

class CDib;
class CPallaskopDoc;
class ImagePaneModel;
struct RgbQuad;

// Control ids of the dialog.
enum NavControlId : int32_t {
  kNavColourBar = 1001,
  kNavInverse = 1002,
  kNavColourList = 1003,
  kNavSliderX = 1007,
  kNavSliderY = 1008,
  kNavSliderZ = 1009,
  kNavSmooth = 1010,
  kNavRange = 1011,
  kNavSliderT = 1012,
  kNavSprPane = 1021,
  kNavLabelT = 1036,
  kNavLabelZ = 1037,
  kNavLabelY = 1038,
  kNavLabelX = 1039,
  kNavCreateSpr = 1083,
  kNavButtonZ = 1211,
  kNavButtonY = 1212,
  kNavButtonX = 1213,
  kNavButtonT = 1214,
  kNavGroupColour = 1215,
  kNavGroupPosition = 1216,
};

// Axes of the position controls, as QuickNavigate numbers them.
enum NavAxis : int32_t { kNavAxisX = 1, kNavAxisY = 2, kNavAxisZ = 3, kNavAxisT = 4 };

// The track-bar notification codes the sliders report.
enum NavScrollCode : int32_t {
  kScrollLineUp = 0,
  kScrollLineDown = 1,
  kScrollPageUp = 2,
  kScrollPageDown = 3,
  kScrollThumbPosition = 4,
  kScrollThumbTrack = 5,
  kScrollTop = 6,
  kScrollBottom = 7,
  kScrollEndScroll = 8,
};

class NavDialogControls {
 public:
  virtual ~NavDialogControls() = default;
  virtual void Show(int32_t id, bool show) = 0;
  virtual void Enable(int32_t id, bool enable) = 0;
  virtual void SetText(int32_t id, const std::string& text) = 0;
  virtual void SetCheck(int32_t id, bool checked) = 0;
  virtual void SelectEntry(int32_t id, int32_t index) = 0;
  // Sliders: the range, and the position (0 at the top).
  virtual void SetRange(int32_t id, int32_t low, int32_t high) = 0;
  virtual void SetPos(int32_t id, int32_t position) = 0;
  virtual int32_t Pos(int32_t id) const = 0;

  // The colour bar: SetColorMap as the bar does it (no notification); the bar's type and limits.
  virtual int SetColorMap(ColorScaleType type, int32_t low, int32_t high, int32_t gamma) = 0;
  virtual ColorScaleType BarType() const = 0;
  virtual int32_t BarLow() const = 0;
  virtual int32_t BarHigh() const = 0;
  virtual void SetBarKeepRange(bool keep) = 0;
  // Makes the dialog the bar's notify window.
  virtual void SetBarNotifyToDialog() = 0;
  virtual void SetBarPalette(int32_t count, const RgbQuad* entries) = 0;

  // The SPR pane: its model, a redraw (erasing and at once with `now`) and its mouse lock.
  virtual ImagePaneModel& SprPane() = 0;
  virtual void RedrawSpr(bool now) = 0;
  virtual void LockSprInput(bool unlock) = 0;
};

// The document's operations the pane moves with, the frame's calls and the panes of other parts. Each
// default forwards to the document and its host; tests record instead.
class NavPaneServices {
 public:
  explicit NavPaneServices(CPallaskopDoc* doc = nullptr) : doc_(doc) {}
  virtual ~NavPaneServices() = default;
  void SetDocument(CPallaskopDoc* doc) { doc_ = doc; }

  virtual int32_t UpdateTitle(int32_t reload, int32_t seq, int32_t step, int32_t stepBins, int32_t bin,
                              int32_t retitle);
  virtual int32_t SetPointOfInterest(int32_t x, int32_t y, int32_t z, int32_t redraw, int32_t bin,
                                     int32_t broadcast);
  virtual void SetColorScale(int32_t type, int32_t low, int32_t high, int32_t gamma);
  virtual int32_t CreateSprFile(const std::string& path, uint8_t digits);
  virtual void LoadSprImage();
  virtual void StopAnimation(int32_t waitMs);
  virtual void SetStatusText(int32_t pane, const std::string& text);
  // The view's single pane shows a colour image; its bitmap (null without the view).
  virtual bool ViewShowsColour() const;
  virtual const CDib* ViewBitmap() const;
  // The histogram and display-range dialog, run modally over the main window.
  virtual void RunDataRangeDialog();
  // The image-based sorting pane hears of the 2D image number shown (it refreshes itself when gating is
  // active and the number changed), through the document's projection services.
  virtual void ImageNumberShown(int32_t number);

 protected:
  CPallaskopDoc* doc_;
};
