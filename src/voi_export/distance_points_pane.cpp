/*
 * Keeps the reference-point list of the 3D distance pane without any widgets. It turns the
 * document's distancePoints into row texts, tracks which point is highlighted, and carries out
 * add, go-to, remove, load and save requests against the document. Most changes go through
 * SetDistancePoints and then GoToPoint or FillPointList; these rebuild rows_ and call rowsChanged
 * so a window can redraw. highlighted_ is the shared state: FillPointList clamps it, and every
 * distance row is measured from it. LayoutDistancePane and FitDistancePaneWidth compute control
 * rectangles for the hosting window from its size.
 */
#include "voi_export/distance_points_pane.h"

#include <cmath>

#include "document/distance_geometry.h"
#include "document/document_host.h"
#include "document/pallaskop_doc.h"
#include "document/save_sources.h"
#include "document/view_rotation.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "ui/beep.h"
#include "voi_export/model/distance_points.h"

namespace {

constexpr const char* kCsvFilter = "Text file (*.csv)|*.csv||";

// Points are added only once the 3D data is loaded and while no worker job or reading is running.
bool CanAddPoints(const CPallaskopDoc& doc) {
  return doc.Dataset().b3DLoaded && doc.Jobs().WorkerBusy.load() == 0 && doc.Busy().ReadingFlag.load() == 0;
}

}  // namespace

DistancePointsPane::DistancePointsPane(std::function<CPallaskopDoc*()> document) : document_(std::move(document)) {}

DistancePointsPane::~DistancePointsPane() { AttachDocument(nullptr); }

// Unsubscribes from the old document before subscribing to the new one, so the pane is registered
// with at most one document; the destructor passes null to detach.
void DistancePointsPane::AttachDocument(CPallaskopDoc* doc) {
  if (attached_) attached_->Unsubscribe(this);
  attached_ = doc;
  if (attached_) attached_->Subscribe(this);
}

void DistancePointsPane::DatasetClosed(int32_t what) {
  // Only a close that includes kClosedDescription refills; -1 keeps the current highlight if it is
  // still in range.
  if (what & kClosedDescription) FillPointList(-1);
}

std::string DistancePointsPane::DatasetPrefix() const {
  const CPallaskopDoc* doc = Doc();
  return doc ? DatasetPrefixOf(doc->Dataset().sFileName, doc->Dataset().nSeqDigits) : std::string();
}

bool DistancePointsPane::PaneVisible() const {
  const CPallaskopDoc* doc = Doc();
  return doc && doc->Host() && doc->Host()->IsPaneVisible(FramePane::kDistance3D);
}

void DistancePointsPane::ShowPane(bool show) {
  CPallaskopDoc* doc = Doc();
  if (doc && doc->Host()) doc->Host()->ShowPane(FramePane::kDistance3D, show);
}

void DistancePointsPane::FillPointList(int32_t n) {
  const CPallaskopDoc* doc = Doc();
  if (!doc) return;
  const std::vector<DistancePoint>& points = doc->View().distancePoints;
  const int32_t k = ListedPointCount(points);
  // A negative n means keep highlighted_; an index past the listed points, or one that is still
  // negative, falls back to 0.
  if (n < 0) n = highlighted_;
  if (n >= k || n < 0) n = 0;
  const PixelScale scale = DistancePixelScale(*doc);
  rows_.clear();
  for (int32_t i = 0; i < k; ++i) {
    const DistancePoint& p = points[size_t(i)];
    // The highlighted row shows a distance of 0; each other row shows its DistanceMicrons to point
    // n at the dataset's pixel scale.
    if (i == n) {
      rows_.push_back({PointRowText(i, p, true), " 0 "});
      // highlighted_ changes only when a row is written, so an empty list leaves the old value in
      // place.
      highlighted_ = n;
    } else {
      rows_.push_back({PointRowText(i, p, false), DistanceText(DistanceMicrons(p, points[size_t(n)], scale))});
    }
  }
  if (rowsChanged) rowsChanged();
}

void DistancePointsPane::GoToPoint(int32_t n) {
  CPallaskopDoc* doc = Doc();
  if (!doc) return;
  const std::vector<DistancePoint>& points = doc->View().distancePoints;
  const int32_t count = int32_t(std::min<size_t>(points.size(), INT32_MAX));
  // An out-of-range request falls back to the current highlight; if that is also out of range, or
  // the list is empty, the rows are only refilled.
  if (n < 0 || n >= count) n = highlighted_;
  if (count == 0 || n < 0 || n >= count) return FillPointList(-1);
  const DistancePoint p = points[size_t(n)];
  // A point with a negative coordinate does not move the point of interest, but it still becomes
  // the highlight.
  if (p.x >= 0 && p.y >= 0 && p.z >= 0) {
    // A point outside the loaded volume beeps instead of moving the point of interest.
    if (const std::optional<VolumeVoxel> v = ToLoadedVolume(p, DistancePointGeometry(*doc)))
      doc->SetPointOfInterest(v->x, v->y, v->z, 1, 255, 1);
    else
      ProgramBeep(4000, 100);
  }
  FillPointList(n);
}

void DistancePointsPane::OnPointClick(int32_t selected) {
  // A click with no row, or on the row already highlighted, does not move the point of interest.
  if (selected < 0 || selected == highlighted_) {
    if (rowsChanged) rowsChanged();  // the window selects the highlighted row again
    return;
  }
  GoToPoint(selected);
}

// Example: with points 0 to 4 and point 3 highlighted, removing point 1 asks for GoToPoint(2),
// which is the same point after the shift; removing point 4 keeps 3.
void DistancePointsPane::OnRemovePoint(int32_t selected) {
  CPallaskopDoc* doc = Doc();
  if (!doc || selected < 0) return;
  std::vector<DistancePoint> points = doc->View().distancePoints;
  // A selected index past the end removes nothing, but the highlight update below still runs.
  if (size_t(selected) < points.size()) {
    points.erase(points.begin() + selected);
    doc->SetDistancePoints(std::move(points));
  }
  // Removing the highlighted point 0 asks for -1, which falls back to the highlight: the next point.
  GoToPoint(highlighted_ >= selected ? highlighted_ - 1 : highlighted_);
}

void DistancePointsPane::OnRemoveAllPoints() {
  CPallaskopDoc* doc = Doc();
  if (!doc) return;
  doc->SetDistancePoints({});
  FillPointList(-1);
}

int32_t DistancePointsPane::LoadPointList(bool replace, const std::string* path, std::string& messages) {
  CPallaskopDoc* doc = Doc();
  messages.clear();
  if (!doc) return 0;
  const std::string file = path ? *path : PointListPathOf(DatasetPrefix());
  int32_t count = 0;
  // The file is read twice: first only for its count, with null outputs, then into x, y and z; a
  // count below 1 loads nothing.
  if (!ReadPointListFile(messages, file, count, nullptr, nullptr, nullptr) || count < 1) return 0;
  std::vector<float> x, y, z;
  if (!ReadPointListFile(messages, file, count, &x, &y, &z)) return 0;
  std::vector<DistancePoint> accepted;
  const DatasetExtent extent = DistanceDatasetExtent(*doc);
  // AcceptLoadedPoint drops points outside the dataset extent, so fewer points may be kept than
  // the file holds.
  for (size_t i = 0; i < x.size(); ++i)
    if (const std::optional<DistancePoint> p = AcceptLoadedPoint(x[i], y[i], z[i], extent)) accepted.push_back(*p);
  // A file of another dataset brings nothing: the list the user had stays, and the box says why.
  if (accepted.empty()) {
    messages += platform::FormatC("The %d point(s) in %s lie outside this dataset.\nThe list is left as it was.",
                                  int(x.size()), file.c_str());
    return 0;
  }
  // With replace the old list is dropped; otherwise the accepted points are appended after it.
  std::vector<DistancePoint> points = replace ? std::vector<DistancePoint>() : doc->View().distancePoints;
  points.insert(points.end(), accepted.begin(), accepted.end());
  doc->SetDistancePoints(std::move(points));
  // Replacing highlights the first point; appending keeps the current highlight.
  GoToPoint(replace ? 0 : highlighted_);
  // Returns the size of the whole list, not the number just read: appending 3 points to 5 returns
  // 8.
  return int32_t(std::min<size_t>(doc->View().distancePoints.size(), INT32_MAX));
}

int32_t DistancePointsPane::SavePointList(std::string& messages, const std::string& path) {
  messages.clear();
  const CPallaskopDoc* doc = Doc();
  if (!doc) {
    messages = "Not ready: NULL pointer. ";
    return 0;
  }
  const std::vector<DistancePoint>& points = doc->View().distancePoints;
  const int32_t n = ListedPointCount(points);
  if (n < 1) {
    messages = platform::FormatC("No points to be saved. Number of points: %d.", n);
    return 0;
  }
  // A file of the open dataset (an image, its log, a side file) is never replaced by a point list.
  if (doc->SourcesOfSaves().HitsFile(path)) {
    messages = platform::FormatC("Failed saving point information in file: \n%s.", path.c_str());
    return 0;
  }
  // The highlight is the reference for the distances written to the file; point 0 is used when it
  // is out of range.
  const int32_t reference = highlighted_ >= 0 && highlighted_ < n ? highlighted_ : 0;
  const PixelScale scale = DistancePixelScale(*doc);
  return WritePointListFile(messages, path, points, reference, PointListHeader(DistanceDatasetExtent(*doc), scale),
                            scale);
}

void DistancePointsPane::OnLoadPoints() {
  CPallaskopDoc* doc = Doc();
  if (!doc) return;
  using platform::MsgButtons;
  // Cancelling the rotation warning ends the load before any file is chosen.
  if (IsFrameRotated(doc->View().orient) &&
      platform::MessageBox("The current dataset is rotated. Points location might be incorrectly loaded. \nContinue anyway?",
                           "Attention!", MsgButtons::kOkCancel, platform::MsgIcon::kNone, 1, owner) != platform::kIdOk)
    return;
  // Answering No to keeping the points means replace; an empty list is replaced without asking.
  bool replace = true;
  if (const size_t n = doc->View().distancePoints.size(); n > 0)
    replace = platform::MessageBox(
                  platform::FormatC("There are %d points on the list. Do you want to keep them during loading?", int(n)),
                  "Attention!", MsgButtons::kYesNo, platform::MsgIcon::kNone, 1, owner) == platform::kIdNo;
  platform::FileDialogRequest request;
  request.title = "Load points previously saved in a text file ( *.csv)";
  request.filter = kCsvFilter;
  request.defaultExtension = "csv";
  request.fileName = PointListPathOf(DatasetPrefix());
  const platform::FileDialogResult chosen = platform::ChooseFile(request, owner);
  if (chosen.answer != platform::kIdOk || chosen.paths.empty()) return;
  std::string messages;
  // A zero return that left messages empty shows no box.
  if (LoadPointList(replace, &chosen.paths.front(), messages) == 0 && !messages.empty())
    platform::MessageBox(messages, "Error!", MsgButtons::kOk, platform::MsgIcon::kError, 1, owner);
}

void DistancePointsPane::OnSavePointsAs() {
  CPallaskopDoc* doc = Doc();
  if (!doc) return;
  using platform::MsgButtons;
  if (ListedPointCount(doc->View().distancePoints) < 1) {
    platform::MessageBox("There is no point recorded!", "Error!", MsgButtons::kOk, platform::MsgIcon::kError, 1, owner);
    return;
  }
  if (IsFrameRotated(doc->View().orient) &&
      platform::MessageBox("The current dataset is rotated. The point location may get confused if you want to load "
                           "them back. Continue to record the point and distance information anyway?",
                           "Attention!", MsgButtons::kOkCancel, platform::MsgIcon::kNone, 1, owner) != platform::kIdOk)
    return;
  platform::FileDialogRequest request;
  request.save = true;
  request.title = "Save points in a text file (*.csv)";
  request.filter = kCsvFilter;
  request.defaultExtension = "csv";
  request.fileName = PointListPathOf(DatasetPrefix());
  request.confirmOverwrite = true;
  const platform::FileDialogResult chosen = platform::ChooseFile(request, owner);
  if (chosen.answer != platform::kIdOk || chosen.paths.empty()) return;
  const std::string& path = chosen.paths.front();
  std::string messages;
  const int32_t written = SavePointList(messages, path);
  if (written > 0)
    platform::MessageBox(platform::FormatC("\n%d points is recorded in %s.", written, path.c_str()), "Succeeded!",
                         MsgButtons::kOk, platform::MsgIcon::kNone, 1, owner);
  else
    platform::MessageBox(messages + "\nError. No point is recorded.", "Error!", MsgButtons::kOk,
                         platform::MsgIcon::kError, 1, owner);
}

void DistancePointsPane::OnAddDistancePoint() {
  CPallaskopDoc* doc = Doc();
  if (!doc) return;
  std::string status;
  if (CanAddPoints(*doc)) {
    bool loaded = false;
    // Only when the pane is hidden and no point exists yet is the dataset's own point list
    // offered; any answer but No loads it instead of the cross-hair point.
    if (!PaneVisible() && doc->View().distancePoints.empty()) {
      const std::string list = PointListPathOf(DatasetPrefix());
      std::string messages;
      int32_t count = 0;
      if (ReadPointListFile(messages, list, count, nullptr, nullptr, nullptr) && count >= 1 &&
          platform::MessageBox(platform::FormatC("%d Point(s) have been defined for this dataset.\nLoad them instead of "
                                                 "recording the point giving by the cross-hair?",
                                                 count),
                               "Attention!", platform::MsgButtons::kYesNo, platform::MsgIcon::kNone, 1,
                               doc->Host() ? doc->Host()->MainWindow() : nullptr) != platform::kIdNo) {
        if (LoadPointList(true, &list, messages) == 0 && !messages.empty())
          platform::MessageBox(messages, "Error!", platform::MsgButtons::kOk, platform::MsgIcon::kError, 1,
                               doc->Host() ? doc->Host()->MainWindow() : nullptr);
        // loaded is set even when the load failed, so the cross-hair point is not added after a
        // list was chosen.
        loaded = true;
      }
    }
    if (!loaded) {
      // The point of interest is converted to full-resolution coordinates before it is stored.
      const DistancePoint p =
          ToFullResolution({doc->View().iPoiX, doc->View().iPoiY, doc->View().iPoiZ}, DistancePointGeometry(*doc));
      std::vector<DistancePoint> points = doc->View().distancePoints;
      points.push_back(p);
      doc->SetDistancePoints(std::move(points));
      status = platform::FormatC("3D-dist origin: (%d,%d,%d)", p.x, p.y, p.z);
    }
    if (!PaneVisible()) ShowPane(true);
    // The last point in the list, whether just added or last loaded, becomes the highlight.
    GoToPoint(int32_t(std::min<size_t>(doc->View().distancePoints.size(), INT32_MAX)) - 1);
  }
  // Status field 2 gets the origin text only when a cross-hair point was added; otherwise it is
  // set empty.
  if (doc->Host()) doc->Host()->SetStatusText(2, status);
}

void DistancePointsPane::OnViewDistancePoints() {
  CPallaskopDoc* doc = Doc();
  if (!doc) return;
  FillPointList(-1);
  // A 3D-VOI view turned in plane by more than 0.001 keeps the pane hidden.
  const bool turnedVoi = doc->Dataset().ViewingMode == kView3DVoi && doc->View().fInPlaneAngle > 0.001f;
  // The command toggles: a visible pane is hidden, and a hidden one is shown only when points
  // exist and can be added.
  const bool show = !PaneVisible() && CanAddPoints(*doc) && !doc->View().distancePoints.empty() && !turnedVoi;
  ShowPane(show);
}

std::optional<DistancePaneControls> LayoutDistancePane(int32_t cx, int32_t cy, const IRect& client,
                                                       const DistancePaneControls& now) {
  // Sizes are read as 16-bit signed values, so widths or heights of 0x8000 and above count as
  // negative and give no layout.
  if (int16_t(cx) < 0 || int16_t(cy) < 0 || now.buttons.empty()) return std::nullopt;
  // b is how far the controls move so that the buttons end 20 pixels above the client bottom: a
  // client bottom of 300 and a button bottom of 250 give b = 30, so the list grows by 30 and the
  // text and buttons move down by 30.
  const int32_t b = client.bottom - now.buttons.back().bottom - 20;
  // A shrink is refused if it would leave the list less than 30 pixels tall: a list 100 high
  // allows b down to -70.
  if (b == 0 || (b < 0 && now.list.bottom - now.list.top - 30 < -b)) return std::nullopt;
  DistancePaneControls moved = now;
  moved.list.bottom += b;
  const auto down = [b](IRect& r) { r.top += b, r.bottom += b; };
  down(moved.text);
  for (IRect& r : moved.buttons) down(r);
  return moved;
}

DistancePaneControls FitDistancePaneWidth(int32_t cx, const DistancePaneControls& now,
                                          const DistancePaneControls& laidOut) {
  DistancePaneControls fitted = now;
  const auto across = [](IRect& r, int32_t left, int32_t right) { r.left = left, r.right = right; };
  const int32_t margin = laidOut.list.left;
  const int32_t right = std::max(cx - margin, margin + 30);
  // The list and the text keep their template left edges and never reach past their template right
  // edges or past right.
  across(fitted.list, laidOut.list.left, std::min(laidOut.list.right, right));
  across(fitted.text, laidOut.text.left, std::min(laidOut.text.right, right));
  const size_t n = laidOut.buttons.size();
  if (n == 0 || n != now.buttons.size()) return fitted;
  // If the template button row fits, the buttons go back to their template columns.
  if (laidOut.buttons.back().right <= right) {
    for (size_t i = 0; i < n; ++i) across(fitted.buttons[i], laidOut.buttons[i].left, laidOut.buttons[i].right);
    return fitted;
  }
  // Too narrow for the template's row: equal gaps of at least 2 pixels between buttons of equal width.
  constexpr int32_t kGap = 2;
  const int32_t span = fitted.list.right - fitted.list.left, count = int32_t(n);
  // Example: with a span of 200 and four buttons of template width 60, width = min(60, 194/4 = 48)
  // = 48 and gap = max(2, 8/3 = 2) = 2, so the buttons start 0, 50, 100 and 150 pixels from the
  // list's left.
  const int32_t width =
      std::max<int32_t>(1, std::min(laidOut.buttons[0].right - laidOut.buttons[0].left, (span - (count - 1) * kGap) / count));
  // A single button needs no gap.
  const int32_t gap = count > 1 ? std::max(kGap, (span - count * width) / (count - 1)) : 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t left = fitted.list.left + i * (width + gap);
    across(fitted.buttons[size_t(i)], left, left + width);
  }
  return fitted;
}
