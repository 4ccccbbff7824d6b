// A tooltip that follows the mouse over a plot and shows a read-out beside the cursor. The owner sets
// bShow when the mouse moves over it, calls ShowTip with each new read-out and HideTip on other mouse
// events; the tip hides itself when the mouse leaves the owner.
#pragma once

#include <QFont>
#include <string>

#include "platform/colorref.h"
#include "platform/rect_types.h"

class QWidget;
class TrackTooltipPopup;

class CTrackTooltip {
 public:
  static constexpr size_t kMaxText = 511;  // characters shown

  CTrackTooltip();
  virtual ~CTrackTooltip();
  CTrackTooltip(const CTrackTooltip&) = delete;
  CTrackTooltip& operator=(const CTrackTooltip&) = delete;

  // Creates the (hidden) popup for `owner`, destroying an earlier one first. False without an owner.
  bool Create(QWidget* owner);
  void SetBackColor(platform::ColorRef color);
  // Shows `text` (cut to kMaxText characters) next to the cursor while bShow is set; an empty text hides
  // the popup unless the mouse is captured.
  void ShowTip(const std::string& text);
  void HideTip();

  // True while some tooltip has a popup: the mouse-leave watch is installed exactly then.
  static bool LeaveWatchInstalled();

  QWidget* Popup() const;  // null without a popup
  QWidget* hwndOwner = nullptr;
  int32_t bShow = 0;
  int32_t bRoundCorners = 0;
  platform::ColorRef crBack;
  platform::ColorRef crText;
  std::string szText;
  QFont hFont;
  int32_t cxScreen, cyScreen;
  int32_t cxCursor, cyCursor;

 private:
  friend class TrackTooltipPopup;
  friend class TooltipLeaveWatch;
  void LeaveLiveTooltips();
  void DestroyPopup();

  TrackTooltipPopup* popup_ = nullptr;
};
