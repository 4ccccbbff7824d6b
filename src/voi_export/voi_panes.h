// The multi-VOI and 3D-distance panes: their entries in the frame's pane table, and the multi-VOI
// pane's window until it is built.
#pragma once

#include <QWidget>
#include <functional>

class CPallaskopDoc;
class PaneTable;

inline constexpr const char* kPaneDistance3D = "3D dist";
inline constexpr const char* kPaneMultiVoi = "Multiple Volumes Of Interest ";

// The panes read the document `document` answers (null without one).
void RegisterVoiPanes(PaneTable& table, std::function<CPallaskopDoc*()> document);

class MultiVoiPlaceholder : public QWidget {
  Q_OBJECT

 public:
  explicit MultiVoiPlaceholder(QWidget* parent = nullptr);
};
