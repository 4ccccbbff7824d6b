// The main frame's remembered layout (bar state, bar sizes and window rect), its FrameShell side and
// dropped files.
#include <QDragEnterEvent>
#include <algorithm>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <sstream>

#include "app/frame_layout_rules.h"
#include "app/main_frame.h"
#include "app/status_pane.h"

#include "display/pallaskop_view.h"
#include "app/main_frame_adapters.h"
#include "app/monitor_layout.h"
#include "app/pallaskop_app.h"
#include "dataset/file_names.h"
#include "display/pallaskop_view.h"
#include "dataset/sequence_scan.h"
#include "dataset/settings.h"
#include "document/link_session.h"
#include "document/pallaskop_doc.h"
#include "platform/message_pump.h"
#include "platform/qt/qt_conversions.h"
#include "platform/registry_store.h"
#include "platform/version_constants.h"
#include "ui/sizing_control_bar_cf.h"

namespace {

// Registry section that holds the bar id list and the binary dock state.
constexpr const char* kBarState = "BarState";
constexpr const char* kSettings = "Settings";
// The four outer-frame edges, in the order left, top, right, bottom, as they are read and written
// below.
constexpr const char* kRectKeys[4] = {"LeftWindowPosition", "TopWindowPosition", "RightWindowPosition",
                                      "BottomWindowPosition"};

// Right and bottom are x+width and y+height, so a rect 100 wide at x=10 gives right=110, one past
// QRect::right().
IRect ToIRect(const QRect& rect) { return {rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()}; }

// Reads whitespace-separated integers and stops at the first token that does not parse, so "3 7 x
// 9" gives {3, 7}; empty text gives an empty list.
std::vector<int64_t> ParseIds(const std::string& text) {
  std::vector<int64_t> ids;
  std::istringstream in(text);
  for (int64_t id = 0; in >> id;) ids.push_back(id);
  return ids;
}

// Queries twice, first for the size with a null buffer and then for the data. A missing key or
// value, a zero size or a failed read each give an empty array.
QByteArray ReadBinary(const char* section, const char* name) {
  const platform::RegKey key = OpenAppRegKey(platform::RegKey::CurrentUser(), platform::kProductName, section);
  if (!key.IsOpen()) return {};
  uint32_t size = 0;
  if (platform::QueryRegValue(key, name, nullptr, nullptr, &size) != platform::kRegSuccess || size == 0) return {};
  QByteArray data(static_cast<qsizetype>(size), '\0');
  if (platform::QueryRegValue(key, name, nullptr, data.data(), &size) != platform::kRegSuccess) return {};
  return data;
}

// Does nothing when the key cannot be opened or created.
void WriteBinary(const char* section, const char* name, const QByteArray& data) {
  const platform::RegKey key = CreateAppRegKey(platform::RegKey::CurrentUser(), platform::kProductName, section);
  if (key.IsOpen())
    platform::SetRegValue(key, name, platform::kRegBinary, data.constData(), static_cast<uint32_t>(data.size()));
}

}  // namespace

// ---- layout ---------------------------------------------------------------------------------------

void CMainFrame::RestoreLayout() {
  // The bar state is restored first; then the panes other than image control are hidden and the
  // window rect is applied. KeepPanesOnMonitor reads frameGeometry, so it comes last and sees the
  // final position.
  RestoreBarState();
  HideAllButImageControl();
  RestoreWindowRect();
  KeepPanesOnMonitor();
}

void CMainFrame::RestoreBarState() {
  char bars[512] = {};
  // Reads at most one byte less than the buffer, so the zeroed last byte stays a terminator.
  ReadRegString(platform::kProductName, kBarState, "Bars", "", bars, sizeof bars - 1);
  std::vector<int32_t> existing;
  for (CSizingControlBarCF* bar : bars_) existing.push_back(bar->ControlId());
  // A layout naming a bar this program does not have is ignored whole, sizes included.
  if (!frame_layout::StoredBarsExist(ParseIds(bars), existing)) return;
  // The bar sizes and the state are loaded only after both the id list and the binary state have
  // passed their checks, so a half-stored layout changes nothing.
  const QByteArray state = ReadBinary(kBarState, "State");
  if (state.isEmpty()) return;
  CSizingControlBar::LoadAllBarSizes(this, kBarState);
  restoreState(state);
}

void CMainFrame::RestoreWindowRect() {
  // The current geometry serves as the defaults, so a missing registry value leaves that edge
  // where it is.
  const IRect current = ToIRect(frameGeometry());
  const int32_t defaults[4] = {current.left, current.top, current.right, current.bottom};
  int32_t stored[4];
  for (int i = 0; i < 4; ++i) stored[i] = ReadRegInt(platform::kProductName, kSettings, kRectKeys[i], defaults[i]);
  const IRect rect{stored[0], stored[1], stored[2], stored[3]};
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // The stored rect is checked against the virtual desktop that spans all screens; when it is
  // rejected the window keeps its current place and size.
  if (!frame_layout::StoredRectApplies(rect, ToIRect(screen->virtualGeometry()))) return;
  move(rect.left, rect.top);
  // The stored rect is the outer frame; the window's own size leaves the frame's margins out.
  const QSize margins = frameGeometry().size() - size();
  // Example: a stored width of 1000 with a 1016-wide frame and a 1000-wide window gives margins of
  // 16, so the window is resized to 984.
  resize(rect.right - rect.left - margins.width(), rect.bottom - rect.top - margins.height());
}

void CMainFrame::KeepPanesOnMonitor() {
  // Created on first use and kept for later calls.
  if (!monitors_) monitors_ = std::make_unique<CMonitorLayout>();
  monitors_->MoveIntoMonitor(this);
  // With a single monitor only the main window is moved; the bars are left where they are.
  if (monitors_->Count() <= 1) return;
  monitors_->MoveIntoMonitor(this);
  int index = monitors_->MonitorIndexOfWindow(this);
  // Falls back to the primary monitor when the window's monitor index is out of range.
  if (index < 0 || index >= monitors_->Count()) index = monitors_->PrimaryIndex();
  const QRect frame = frameGeometry();
  // The float point sits near the top centre of the frame and is clamped to at least 20 on each
  // axis; a frame centre at x=50 gives 20 rather than -10.
  const QPoint floatPoint(std::max(20, frame.center().x() - 60), std::max(20, frame.top() + 20));
  for (CSizingControlBarCF* bar : bars_) {
    const PaneEntry* entry = panes_.Find(bar->ControlId());
    const bool leftRight = entry && entry->dock == PaneDock::kLeftRight;
    // Bars docked in the left/right column move with the main window and are skipped; floating
    // bars and the other docked bars are tested.
    if (leftRight && !bar->IsBarFloating()) continue;
    IRect rect = ToIRect(bar->frameGeometry());
    // Any tested bar that cannot be fitted to the chosen monitor is floated at the shared float
    // point.
    if (!monitors_->FitRectToMonitor(rect, index)) {
      bar->setFloating(true);
      bar->move(floatPoint);
    }
  }
}

void CMainFrame::SaveLayout() {
  // Saves only once per frame; later calls return at once.
  if (layoutSaved_) return;
  layoutSaved_ = true;
  CSizingControlBar::SaveAllBarSizes(this, kBarState);
  WriteBinary(kBarState, "State", saveState());
  std::string ids;
  // The ids are separated by spaces so that ParseIds can read them back on restore.
  for (CSizingControlBarCF* bar : bars_) ids += std::to_string(bar->ControlId()) + " ";
  WriteRegString(platform::kProductName, kBarState, "Bars", ids.c_str());

  // RectToStore gets both the frame geometry and the normal geometry, together with the maximized
  // and minimized state, and picks the rect to write.
  const IRect rect = frame_layout::RectToStore(ToIRect(frameGeometry()), ToIRect(normalGeometry()), isMaximized(),
                                               isMinimized());
  const int32_t values[4] = {rect.left, rect.top, rect.right, rect.bottom};
  for (int i = 0; i < 4; ++i) WriteRegInt(platform::kProductName, kSettings, kRectKeys[i], values[i]);
}

// ---- FrameShell -----------------------------------------------------------------------------------

FrameDocument* CMainFrame::Document() { return docAdapter_.get(); }
IViewFrame* CMainFrame::ViewFrame() { return docAdapter_.get(); }
// Does nothing before the document adapter exists.
void CMainFrame::RedrawNavigator() {
  if (docAdapter_) docAdapter_->InvalidateNavigator();
}

// An unknown pane counts as not visible.
bool CMainFrame::IsPaneVisible(FramePane pane) const {
  const CSizingControlBarCF* bar = Bar(pane);
  return bar && bar->isVisible();
}

void CMainFrame::ShowPane(FramePane pane, bool show) {
  CSizingControlBarCF* bar = Bar(pane);
  if (!bar) return;
  bar->setVisible(show);
  // A pane docked beside another in the left column would otherwise get only what that one leaves
  // over: it takes its remembered docked height.
  if (show && !bar->isFloating() && dockWidgetArea(bar) != Qt::NoDockWidgetArea)
    resizeDocks({bar}, {std::max(bar->sizeVert.cy, 260)}, Qt::Vertical);
  // The 3D navigation pane, when shown docked, is widened to at least 380.
  if (show && !bar->isFloating() && pane == FramePane::kNavigation3D)
    resizeDocks({bar}, {std::max(bar->width(), 380)}, Qt::Horizontal);
}

void CMainFrame::SetStatusText(int pane, const std::string& text) {
  // Indices outside the status bar's panes are ignored.
  if (pane < 0 || pane >= frame_layout::kStatusPaneCount) return;
  // Pane 0 is the message area: a pending transient message is cleared so that the label's text
  // shows.
  if (pane == 0) {
    statusBar()->clearMessage();
    statusPanes_[0]->setText(QString::fromStdString(text));
    return;
  }
  // The other panes are passed frame_layout::kMaxPaneWidth as their width limit.
  StatusPane(pane)->ShowText(QString::fromStdString(text), frame_layout::kMaxPaneWidth);
}

void CMainFrame::SetTitleBase(const std::string& title) { titleBase_ = title; }

void CMainFrame::UpdateFrameTitle() {
  // An empty base falls back to "Pallaskop".
  std::string title = titleBase_.empty() ? std::string("Pallaskop") : titleBase_;
  // The link suffix counts a dataset as loaded when a 3D volume is loaded or the viewing mode is
  // 2D.
  if (doc_)
    title += LinkTitleSuffix(
        doc_->Link().LinkOn != 0, doc_->Dataset().b3DLoaded != 0 || doc_->Dataset().ViewingMode == kView2D,
        doc_->Link().linkOwn.SessionCode, doc_->Busy().BusyFlag.load() != 0, doc_->Busy().sBusyText, false);
  setWindowTitle(QString::fromStdString(title));
}

void CMainFrame::RedrawNow() { repaint(); }
void CMainFrame::Invalidate() { update(); }

bool CMainFrame::FileExists(const std::string& file) const { return QFileInfo::exists(QString::fromStdString(file)); }

void CMainFrame::RunAfter(int milliseconds, std::function<void()> action) {
  // Because the frame is the timer's context object, Qt drops the action if the frame is destroyed
  // before it fires.
  QTimer::singleShot(milliseconds, this, std::move(action));
}

// ---- dropped files --------------------------------------------------------------------------------

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data && data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile())
    event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  if (!data || !data->hasUrls()) return;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    event->acceptProposedAction();
    OpenByName(url.toLocalFile().toStdString());
    return;  // the first local file only
  }
}

void CMainFrame::OpenByName(const std::string& file) {
  if (open_.OpenFileByName(file))
    if (CPallaskopApp* app = CPallaskopApp::Instance()) app->RecentFiles().Add(file);
}

void CMainFrame::OpenWhenIdle(const std::string& file, int loopLevel) {
  FrameDocument* doc = Document();
  // A loop level deeper than the caller's means a nested event loop, such as a modal dialog or a
  // running command, is active.
  const bool commandRunning = QThread::currentThread()->loopLevel() > loopLevel;
  if (commandRunning ||
      (doc && (doc->ReadingFlag() != 0 || doc->WorkerBusy() != 0 || platform::LongOperationRunning()))) {
    // Retries every 100 ms, with no limit, until no command, read or long operation is running;
    // the file name is captured by value.
    QTimer::singleShot(100, this, [this, file, loopLevel] { OpenWhenIdle(file, loopLevel); });
    return;
  }
  OpenByName(file);
}

// ---- the end-to-end report ------------------------------------------------------------------------

E2EReport CMainFrame::Report() const {
  // Pane visibility follows the view's paint; the report describes what the next paint shows.
  if (view_) view_->UpdatePaneVisibility();
  // Filled from the window title, every status pane and the document's display range and window
  // values.
  E2EReport report;
  report.title = windowTitle().toStdString();
  for (int pane = 0; pane < frame_layout::kStatusPaneCount; ++pane) report.statusTexts.push_back(StatusPaneText(pane));
  if (doc_) {
    report.viewingMode = doc_->Dataset().ViewingMode;
    report.datasetType = doc_->Dataset().dsInfoOrig.iDatasetType;
    report.displayMin = doc_->View().fWindowLow;
    report.displayMax = doc_->View().fWindowHigh;
    report.windowLow = doc_->View().iColorLow;
    report.windowHigh = doc_->View().iColorHigh;
  }
  for (const auto& [name, widget, slice, image] : reportPanes_) {
    // Hidden panes are left out; a pane with no slice callback reports slice 0.
    if (!widget || !widget->isVisible()) continue;
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    E2EPane pane{name, {origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height()},
                 slice ? slice() : 0};
    IRect rect;
    // The image callback gives a rect relative to the widget, which is shifted by the widget's
    // global origin; without a callback, or when it returns false, the image size is cleared.
    if (image && image(rect, pane.imageSize))
      pane.imageRect = {origin.x() + rect.left, origin.y() + rect.top, origin.x() + rect.right, origin.y() + rect.bottom};
    else
      pane.imageSize = {};
    report.panes.push_back(pane);
  }
  return report;
}

void CMainFrame::SetReportPanes(std::vector<ReportPane> panes) { reportPanes_ = std::move(panes); }
