// The frame's pane bars as one table. Each subsystem adds the entries of its own panes (its library's
// Register...Panes function); the frame makes, docks and finds its bars from the table in the order the
// entries were added. A bar id is what the stored bar layout ("BarState") keeps, so an entry that
// replaces another (a placeholder giving way to the real pane) keeps its id.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rect_types.h"
#include "ui/sizing_control_bar_cf.h"

class QWidget;

enum class PaneDock {
  kLeftRight,  // docked in the left column at first; may dock left or right
  kFloating,   // floating at first, never docked
};

struct PaneEntry {
  int32_t barId = 0;
  std::string caption;
  ISize floatSize;  // the first size of a floating pane
  PaneDock dock = PaneDock::kFloating;
  // Makes the bar with its dialog inside, parented to the frame; the frame names, docks and sizes it.
  std::function<CSizingControlBarCF*(QMainWindow& frame)> factory;
};

class PaneTable {
 public:
  // Adds an entry, or replaces the entry of the same bar id in its place.
  void Add(PaneEntry entry);
  const std::vector<PaneEntry>& Entries() const { return entries_; }
  const PaneEntry* Find(int32_t barId) const;

 private:
  std::vector<PaneEntry> entries_;
};

// A plain bar holding a `Dialog` made over it.
template <class Dialog>
CSizingControlBarCF* MakeDialogBar(QMainWindow& frame) {
  auto* bar = new CSizingControlBarCF(&frame);
  bar->setWidget(new Dialog(bar));
  return bar;
}
