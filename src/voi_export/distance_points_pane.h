// What the "3D dist" pane does, without its window: the rows of its list and the highlighted point,
// going to a point, removing, loading and saving points, and the document's two commands that add a
// point and show the pane. The window (C3DDistDlg) shows the rows and forwards clicks and buttons.
//
// The points are the document's (full resolution, voi_export/model/distance_points.h); the highlighted
// index is the pane's and is checked against the list at each refill.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/document_events.h"
#include "platform/rect_types.h"

class CPallaskopDoc;
class QWidget;

class DistancePointsPane : public IDocumentEvents {
 public:
  struct Row {
    std::string point;
    std::string distance;
  };

  explicit DistancePointsPane(std::function<CPallaskopDoc*()> document);
  ~DistancePointsPane() override;
  DistancePointsPane(const DistancePointsPane&) = delete;
  DistancePointsPane& operator=(const DistancePointsPane&) = delete;

  // Follows the events of `doc` (null: of none): when its dataset is closed, to open another one, the
  // document's points go and the list is refilled empty.
  void AttachDocument(CPallaskopDoc* doc);
  void DatasetClosed(int32_t what) override;

  const std::vector<Row>& Rows() const { return rows_; }
  int32_t Highlighted() const { return highlighted_; }
  // Called after each refill and whenever the window should select the highlighted row again.
  std::function<void()> rowsChanged;
  // The owner of the pane's message boxes and file choosers.
  QWidget* owner = nullptr;

  // Refills the rows and highlights point n (below 0: the current highlight; out of range: point 0).
  void FillPointList(int32_t n);
  // Moves the point of interest to point n (out of range: the highlighted one) and refills; a point
  // outside the loaded volume or VOI beeps and leaves the cross-hair.
  void GoToPoint(int32_t n);

  // The list's handlers; `selected` is the selected row or -1.
  void OnPointClick(int32_t selected);
  void OnRemovePoint(int32_t selected);  // also the double click
  void OnRemoveAllPoints();
  void OnLoadPoints();
  void OnSavePointsAs();

  // Adds the points of a point-list file (`path`, or the dataset's own list), replacing the list with
  // `replace`. The number of points in the list afterwards, 0 on failure with the reasons in `messages`.
  // A file none of whose points lies in this dataset changes nothing and says so.
  int32_t LoadPointList(bool replace, const std::string* path, std::string& messages);
  // Writes the list to `path`; the number of points written, 0 with the reasons in `messages`.
  int32_t SavePointList(std::string& messages, const std::string& path);

  // The document's commands 32844 and 32863.
  void OnAddDistancePoint();
  void OnViewDistancePoints();

 private:
  CPallaskopDoc* Doc() const { return document_ ? document_() : nullptr; }
  std::string DatasetPrefix() const;
  bool PaneVisible() const;
  void ShowPane(bool show);

  std::function<CPallaskopDoc*()> document_;
  CPallaskopDoc* attached_ = nullptr;  // the document whose events the pane follows
  std::vector<Row> rows_;
  int32_t highlighted_ = 0;
};

// The pane's layout as its window resizes: the list grows and the text and buttons move so that the
// buttons stay 20 pixels above the bottom, the list keeping at least 30 pixels. Nothing when the size
// does not change it.
struct DistancePaneControls {
  IRect list, text;
  std::vector<IRect> buttons;  // the last one is the lowest ("Save as ... ")
};
std::optional<DistancePaneControls> LayoutDistancePane(int32_t cx, int32_t cy, const IRect& client,
                                                       const DistancePaneControls& now);
// Across, the controls keep their places from the template (`laidOut`) while the width `cx` holds them
// with the template's left margin on the right too; a narrower pane takes the list and the text to that
// margin and spreads the buttons evenly over the list's width, each at most its template width. The
// rows of `now` are kept.
DistancePaneControls FitDistancePaneWidth(int32_t cx, const DistancePaneControls& now,
                                          const DistancePaneControls& laidOut);
