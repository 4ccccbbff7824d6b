// The multi-VOI and 3D-distance panes: their entries in the frame's pane table.
#pragma once

#include <QWidget>
#include <functional>

class CPallaskopDoc;
class CPallaskopView;
class PaneTable;

inline constexpr const char* kPaneDistance3D = "3D dist";
inline constexpr const char* kPaneMultiVoi = "Multiple Volumes Of Interest ";

// The panes read the document `document` answers and show VOIs in the view `view` answers (null without).
void RegisterVoiPanes(PaneTable& table, std::function<CPallaskopDoc*()> document,
                      std::function<CPallaskopView*()> view);
