// Which display monitor a window is on, and moving a rectangle into a monitor. The main frame builds one
// while it is created, to keep itself and its floating panes on its monitor after restoring a stored
// layout. The monitors are read once, at construction; later changes are not followed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rect_types.h"

class QWidget;

class CMonitorLayout {
 public:
  // Margins kept from a monitor's edges: the fixed (dialog) frame and the sizing frame of a window.
  static constexpr int32_t kFixedFrameWidth = 3;
  static constexpr int32_t kFixedFrameHeight = 3;
  static constexpr int32_t kSizingFrameWidth = 4;
  static constexpr int32_t kSizingFrameHeight = 4;

  // Reads the screens of the running application (QGuiApplication::screens()).
  CMonitorLayout();
  // Over given monitors (rectangles in enumeration order), the primary monitor's work area and the index
  // of the monitor that reports itself primary (-1: none does; index 0 then stands for the primary).
  CMonitorLayout(std::vector<IRect> monitors, IRect primaryWorkArea, int primaryMonitor);

  // The entry of the monitor nearest to the point; the primary index when no entry equals that
  // monitor's rectangle (the primary's entry is its work area) or there is no monitor.
  int MonitorIndexFromPoint(IPoint point) const;
  // MonitorIndexFromPoint of the centre of the window's frame; -1 without a window.
  int MonitorIndexOfWindow(const QWidget* window) const;
  // True when the rectangle lies in the entry; else moves it in, keeping the fixed-frame margins, and
  // returns false. An index of -1 or not below the count means the primary monitor; an index below -1,
  // or any index while there is no monitor, throws std::invalid_argument.
  bool FitRectToMonitor(IRect& rect, int index) const;
  // Moves the window (same size) into the monitor of its centre. Always returns 0.
  int MoveIntoMonitor(QWidget* window) const;

  const IRect& PrimaryWorkArea() const { return primaryWorkArea_; }
  const std::vector<IRect>& Entries() const { return entries_; }
  int Count() const { return static_cast<int>(entries_.size()); }
  int PrimaryIndex() const { return primaryIndex_; }
  bool PrimaryEntryIsWorkArea() const { return primaryIsWorkArea_; }

 private:
  void Fill(std::vector<IRect> monitors, IRect primaryWorkArea, int primaryMonitor);
  int NearestMonitor(IPoint point) const;

  IRect primaryWorkArea_;
  std::vector<IRect> entries_;   // the monitors, the primary's replaced by its work area
  std::vector<IRect> monitors_;  // the monitors as reported, for the nearest-monitor search
  int primaryIndex_ = 0;
  bool primaryIsWorkArea_ = false;
};
