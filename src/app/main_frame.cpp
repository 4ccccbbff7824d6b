/*
 * Builds the main window in a fixed order: toolbar and menus, status bar, then the pane bars from
 * the pane table, after which the gating pane goes to the open routine and every bar but the image
 * control is hidden. SetDocument swaps the document: it stops the animation, unhooks the old host,
 * subscription and view, then makes fresh adapters and wires the panes, VOI services and open
 * dialog to the new document. AttachView then builds the view over it and lists its four image
 * panes for the report. Status pane widths 1 to 6 are stored per pane under "Preferences". Closing
 * is refused while the sorting pane, a read or the workers are still busy.
 */
#include "app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimerEvent>
#include <QToolBar>
#include <algorithm>

#include "app/frame_overlay_options.h"
#include "app/frame_commands.h"
#include "app/frame_layout_rules.h"
#include "app/frame_link.h"
#include "app/main_frame_adapters.h"
#include "app/monitor_layout.h"
#include "app/open_dialog.h"
#include "app/pallaskop_app.h"
#include "app/registered_messages.h"
#include "app/status_pane.h"
#include "dataset/settings.h"
#include "display/nav_bar.h"
#include "display/nav_dlg.h"
#include "display/navigator/img_gl_win.h"
#include "display/navigator/nav_gl_bar.h"
#include "display/navigator/nav_gl_dlg.h"
#include "display/pallaskop_view.h"
#include "display/profile_bar.h"
#include "document/doc_sleep.h"
#include "document/document_host.h"
#include "document/pallaskop_doc.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/prompt_service.h"
#include "platform/version_constants.h"
#include "projection_tools/gating_pane.h"
#include "registration/reg3d_dlg.h"
#include "registration/registration_pane.h"
#include "ui/pane_table.h"
#include "ui/sizing_control_bar_cf.h"
#include "voi_export/distance_dlg.h"
#include "voi_export/multi_voi_dlg.h"
#include "voi_export/voi_panes.h"
#include "voi_export/voi_services.h"

namespace {

constexpr const char* kIdleText = "For Help, press F1";

// The settings value name of one status pane's width, e.g. pane 3 gives "Default width for pane
// 3"; CreateStatusBar reads it, while ResizeStatusPane and ResetStatusPaneWidths write it.
std::string PaneKey(int pane) { return "Default width for pane " + std::to_string(pane); }

}  // namespace

// registration_ takes references to *pane2D_ and *pane3D_, which are declared before it and so are
// already built when it is initialized.
CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent),
      pane2D_(std::make_unique<SwitchablePane>()),
      pane3D_(std::make_unique<SwitchablePane>()),
      registration_(*this, *pane2D_, *pane3D_),
      open_(*this, registration_, nullptr),
      animation_(*this, [this] {
        // The animation's redraw: update only schedules a repaint, and pumping the pending
        // messages lets that repaint and queued input run between frames.
        update();
        platform::PumpPendingMessages();
      }) {
  setObjectName(QStringLiteral("Tarvolt Pallaskop"));
  setWindowTitle(QStringLiteral("Pallaskop"));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize size = screen->size();
    // 80% of the primary screen, e.g. 1920x1080 gives a 1536x864 window; with no primary screen
    // Qt's default size stays.
    resize(static_cast<int>(size.width() * 0.8), static_cast<int>(size.height() * 0.8));
  }
  setAcceptDrops(true);
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
  // An empty placeholder until AttachView puts the view here.
  setCentralWidget(new QWidget(this));
  CreateToolBarAndMenus();
  CreateStatusBar();
  CreatePanes();
  // open_ was built with no gating pane because the panes only exist after CreatePanes.
  open_.SetGatingPane(gating_);
  HideAllButImageControl();
  ConnectMessages();
  CreateLink();
  // The destructor clears this registration only while the frame is still the owner.
  platform::SetMainTaskbarOwner(this);
}

CMainFrame::~CMainFrame() {
  // Runs the whole detach path: host cleared, subscription dropped and view deleted.
  SetDocument(nullptr);
  if (platform::MainTaskbarOwner() == this) platform::SetMainTaskbarOwner(nullptr);
}

void CMainFrame::SetDocument(CPallaskopDoc* doc) {
  // Stopped first, since animationDoc_, which the timer reads, is replaced below.
  animation_.StopAnimation(0);
  // The host is cleared only when it is this frame's adapter; a host set by someone else is left
  // in place.
  if (doc_ && doc_->Host() == static_cast<IDocumentHost*>(docAdapter_.get())) doc_->SetHost(nullptr);
  if (doc_) doc_->Unsubscribe(linkHost_.get());
  // The view holds the old document, so it goes before doc_ changes.
  DetachView();
  doc_ = doc;
  if (doc_) doc_->Subscribe(linkHost_.get());  // the instance link sends the records the document has ready
  // Both adapters are rebuilt for each document and are null when there is none.
  docAdapter_ = doc ? std::make_unique<DocAdapter>(*this, *doc) : nullptr;
  animationDoc_ = doc ? std::make_unique<AnimationAdapter>(*doc, gating_) : nullptr;
  // The frame becomes host only of a document without one; only then are the windows set.
  if (doc && !doc->Host()) {
    doc->SetHost(docAdapter_.get());
    doc->SetWindows(true, false);  // the view comes with AttachView
  }
  // Passing null on detach lets these panes drop the old document.
  if (auto* imageControl = qobject_cast<CNavBar*>(Bar(FramePane::kImageControl)))
    imageControl->Dialog()->AttachDocument(doc);
  if (auto* distance = dynamic_cast<C3DDistBar*>(Bar(FramePane::kDistance3D)))
    distance->Dialog().Pane().AttachDocument(doc);  // a closed dataset takes its points from the list
  if (gating_) gating_->AttachDocument(doc);
  // The panes were made before the frame had a document.
  if (doc)
    for (IRegistrationPane* pane : {reg2D_, reg3D_})
      if (pane) pane->DocumentAttached();
  // The document's point commands and refills reach the "3D dist" pane.
  if (doc)
    InstallVoiServices(
        *doc,
        [this]() -> DistancePointsPane* {
          // Looked up on each call, so the services get null when the bar or its dialog is of
          // another kind.
          auto* bar = dynamic_cast<C3DDistBar*>(Bar(FramePane::kDistance3D));
          return bar ? &bar->Dialog().Pane() : nullptr;
        },
        [this]() -> C3DROIDlg* {
          auto* bar = dynamic_cast<C3DROIBar*>(Bar(FramePane::kMultiVoi));
          return bar ? &bar->Dialog() : nullptr;
        });
  // The open dialog with the preview panel, over the frame.
  if (doc)
    doc->SetOpenDialog([this](OpenDialogLogic& logic, const platform::FileDialogRequest& request) {
      // The frame is the parent of the open dialog.
      return ShowOpenDialog(logic, request, this);
    });
}

void CMainFrame::AttachView() {
  // No document, no adapter or an existing view makes this a no-op, so repeated calls build one
  // view at most.
  if (!doc_ || !docAdapter_ || view_) return;
  view_ = new CPallaskopView(doc_, docAdapter_.get(), this);
  SetViewWidget(view_);
  // Without a navigator bar the adapter is given a null navigator.
  CImgGLwin* navigator = navigator_ ? navigator_->Dialog()->Navigator() : nullptr;
  if (navigator_) navigator_->Dialog()->AttachDocument(doc_, view_);
  docAdapter_->AttachView(view_, navigator);
  // The view's gestures in the registration modes reach the registration panes.
  registrationSeams_.twoD = dynamic_cast<IRegistrationSeam*>(reg2D_);
  registrationSeams_.threeD = dynamic_cast<IRegistrationSeam*>(reg3D_);
  view_->SetRegistrationSeam(&registrationSeams_);
  // The panes sample their profile lines into the Profile pane's curves.
  view_->BindProfileCurves(true);
  // Every image pane's read-out goes to status pane 3.
  for (CImageWinEx* pane : view_->ImagePanes())
    pane->SetReadoutSink([this](const std::string& text) { SetStatusText(3, text); });
  std::vector<ReportPane> panes;
  // The first four image panes are named in this order.
  const char* names[4] = {"TRA", "COR", "SAG", "2D"};
  for (size_t i = 0; i < 4; ++i) {
    CImageWinEx* pane = view_->ImagePanes()[i];
    // The single pane shows image iCurSeq of the series.
    std::function<int()> slice = [pane] { return pane->Model().iSliceIndex; };
    // The single 2D pane reports the document's current image instead.
    if (pane == &view_->pane2D) slice = [doc = doc_] { return doc->View().iCurSeq; };
    // False when the size cannot be read or either side is not positive, e.g. a 512x0 image;
    // otherwise the rect comes from the model.
    panes.push_back({names[i], pane, slice, [pane](IRect& rect, ISize& size) {
                       int32_t s[2] = {0, 0};
                       if (!pane->Model().GetImageSize(s) || s[0] <= 0 || s[1] <= 0) return false;
                       size = {s[0], s[1]};
                       return pane->Model().GetImageRect(&rect);
                     }});
  }
  SetReportPanes(std::move(panes));
}

// Undoes AttachView in reverse: adapter and navigator first, then the report panes, then the view.
void CMainFrame::DetachView() {
  if (!view_) return;
  if (docAdapter_) docAdapter_->AttachView(nullptr, nullptr);
  if (navigator_) navigator_->Dialog()->AttachDocument(nullptr, nullptr);
  SetReportPanes({});
  // Deleted now, not later with the replaced central widget: the view follows the document's events
  // until it goes, and the document may go next.
  QPointer<CPallaskopView> view = view_;
  // Cleared before the swap so nothing reaches the view through view_ while it goes; the QPointer
  // turns null if the view is already destroyed, making the delete a no-op.
  view_ = nullptr;
  SetViewWidget(nullptr);
  delete view.data();
}

// Null puts a fresh empty placeholder in the middle.
void CMainFrame::SetViewWidget(QWidget* view) { setCentralWidget(view ? view : new QWidget(this)); }

void CMainFrame::SetMonitorLayout(std::unique_ptr<CMonitorLayout> layout) { monitors_ = std::move(layout); }

// Null for either restores the frame's own pane of that dimension.
void CMainFrame::SetRegistrationPanes(IRegistrationPane* pane2D, IRegistrationPane* pane3D) {
  pane2D_->target = pane2D ? pane2D : reg2D_;
  pane3D_->target = pane3D ? pane3D : reg3D_;
}

// ---- creation -------------------------------------------------------------------------------------

void CMainFrame::CreateToolBarAndMenus() {
  // The command table is built first; the advanced menu is kept so OnEngineeringMode can add and
  // remove it.
  commands_ = new FrameCommands(*this);
  commands_->Build();
  overlayOptions_ = std::make_unique<FrameOverlayOptions>(*this);
  commands_->SetOverlayDialog(overlayOptions_.get());
  advancedMenu_ = commands_->AdvancedMenu();
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar-59393"));
  // The panes share a narrow frame's width; the bar never makes the frame wider.
  bar->setMinimumWidth(1);
  // Pane 0 stretches (factor 1) on the left; panes 1 and up are permanent widgets on the right.
  for (int pane = 0; pane < frame_layout::kStatusPaneCount; ++pane) {
    if (pane == 0) {
      // Sized to what it shows, as the read-outs are: the idle text stays whole beside the other panes.
      auto* label = new CStatusPane(bar);
      statusPanes_[pane] = label;
      label->Stretch(frame_layout::kMaxPaneWidth);
      label->setText(QString::fromUtf8(kIdleText));
      bar->addWidget(label, 1);
      continue;
    }
    auto* label = new CStatusPane(bar);
    statusPanes_[pane] = label;
    // INT32_MIN marks no stored value and becomes nullopt, so StartWidth chooses the start width
    // itself.
    const int32_t stored = ReadRegInt(platform::kProductName, "Preferences", PaneKey(pane).c_str(), INT32_MIN);
    label->SetWidth(frame_layout::StartWidth(pane, stored == INT32_MIN ? std::nullopt : std::optional<int32_t>(stored)));
    if (pane == 6) label->KeepWidth();  // the scale bar is drawn over pane 6
    bar->addPermanentWidget(label);
  }
}

CStatusPane* CMainFrame::StatusPane(int pane) const {
  // Out-of-range numbers give null rather than reading past the array.
  return pane >= 0 && pane < frame_layout::kStatusPaneCount ? static_cast<CStatusPane*>(statusPanes_[pane]) : nullptr;
}

// The pane table: each subsystem adds its own panes, in the order the frame makes and docks them.
void CMainFrame::CreatePanes() {
  // The registration order is the order bars_ holds and the order the bars are docked.
  RegisterImageControlPane(panes_);
  RegisterNavigatorPane(panes_);
  RegisterProfilePane(panes_, [this] { return doc_; });
  RegisterRegistrationPanes(panes_, [this] { return doc_; }, [this] { return view_; });
  RegisterVoiPanes(panes_, [this] { return doc_; }, [this] { return view_; });
  RegisterProjectionPanes(panes_);
  for (const PaneEntry& entry : panes_.Entries()) bars_.push_back(CreateBar(entry));
  // These lookups need the bars, so they come after the loop.
  navigator_ = qobject_cast<CNavGLBar*>(Bar(FramePane::kNavigation3D));
  reg2D_ = PaneDialog<IRegistrationPane>(FramePane::kRegistration2D);
  reg3D_ = PaneDialog<IRegistrationPane>(FramePane::kRegistration3D);
  gating_ = PaneDialog<IGatingPane>(FramePane::kGatingSort);
  if (auto* profile = qobject_cast<CProfileBar*>(Bar(FramePane::kProfile))) {
    profile_ = &profile->Dialog();
    // Finds the view at call time and does nothing while the placeholder stands.
    profile->clearProfileLines = [this] {
      if (auto* view = dynamic_cast<CPallaskopView*>(centralWidget())) view->ClearProfileLines();
    };
  }
  pane2D_->target = reg2D_;
  pane3D_->target = reg3D_;
}

// Left/right panes dock on the left; the others float at (20, 20) at their float size, resized to
// the bar's float client size.
CSizingControlBarCF* CMainFrame::CreateBar(const PaneEntry& entry) {
  CSizingControlBarCF* bar = entry.factory(*this);
  bar->CreateBar(entry.caption, this, entry.barId);
  if (entry.dock == PaneDock::kLeftRight) {
    bar->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::LeftDockWidgetArea, bar);
    return bar;
  }
  // Added as a dock widget, then floated, and kept from docking anywhere.
  bar->setAllowedAreas(Qt::NoDockWidgetArea);
  addDockWidget(Qt::LeftDockWidgetArea, bar);
  bar->setFloating(true);
  bar->sizeHorz = bar->sizeVert = bar->sizeFloat = entry.floatSize;
  bar->move(20, 20);
  const ISize client = bar->FloatClient();
  bar->resize(client.cx, client.cy);
  return bar;
}

template <class Pane>
Pane* CMainFrame::PaneDialog(FramePane pane) const {
  CSizingControlBarCF* bar = Bar(pane);
  // Null when the bar is missing or its widget is not a Pane.
  return bar ? dynamic_cast<Pane*>(bar->widget()) : nullptr;
}

void CMainFrame::HideAllButImageControl() {
  // Shown only when its id is the image control's.
  for (CSizingControlBarCF* bar : bars_) bar->setVisible(bar->ControlId() == BarId(FramePane::kImageControl));
}

CSizingControlBarCF* CMainFrame::Bar(FramePane pane) const {
  // Linear search; the first bar with the id wins.
  for (CSizingControlBarCF* bar : bars_)
    if (bar->ControlId() == BarId(pane)) return bar;
  return nullptr;
}

void CMainFrame::EnablePaneDialogs(bool enable) {
  for (CSizingControlBarCF* bar : bars_)
    if (QWidget* dialog = bar->widget()) dialog->setEnabled(enable);
}

CSizingControlBarCF* CMainFrame::Bar(const std::string& caption) const {
  // Exact comparison with the window title.
  for (CSizingControlBarCF* bar : bars_)
    if (bar->windowTitle().toStdString() == caption) return bar;
  return nullptr;
}

// ---- status bar -----------------------------------------------------------------------------------

bool CMainFrame::ResizeStatusPane(int pane, int delta) {
  // Pane 0 stretches and has no width of its own to resize.
  if (pane < 1 || pane >= frame_layout::kStatusPaneCount) return false;
  const auto width = frame_layout::ResizedWidth(pane, StatusPane(pane)->Width(), delta, frameGeometry().width());
  // An empty answer from ResizedWidth leaves the width and the stored value unchanged.
  if (!width) return false;
  StatusPane(pane)->SetWidth(*width);
  WriteRegInt(platform::kProductName, "Preferences", PaneKey(pane).c_str(), *width);
  return true;
}

bool CMainFrame::ResetStatusPaneWidths() {
  // Panes 1 to the last are reset and their defaults written, so a restart starts with them too.
  for (int pane = 1; pane < frame_layout::kStatusPaneCount; ++pane) {
    StatusPane(pane)->SetWidth(frame_layout::kDefaultPaneWidths[pane]);
    WriteRegInt(platform::kProductName, "Preferences", PaneKey(pane).c_str(), frame_layout::kDefaultPaneWidths[pane]);
  }
  return true;
}

int CMainFrame::StatusPaneWidth(int pane) const {
  // Pane 0 has no set width, so its real widget width is returned; out-of-range panes give 0.
  if (pane == 0) return statusPanes_[0]->width();
  return StatusPane(pane) ? StatusPane(pane)->Width() : 0;
}

std::string CMainFrame::StatusPaneText(int pane) const {
  if (pane < 0 || pane >= frame_layout::kStatusPaneCount) return {};
  // A prompt shown over pane 0 is the text a user sees there.
  if (pane == 0 && !statusBar()->currentMessage().isEmpty()) return statusBar()->currentMessage().toStdString();
  return statusPanes_[pane]->text().toStdString();
}

QStatusBar* CMainFrame::GetMainStatusBar() {
  // Usable without a frame pointer; null when there is no application or no main frame.
  CPallaskopApp* app = CPallaskopApp::Instance();
  return app && app->MainFrame() ? app->MainFrame()->statusBar() : nullptr;
}

// ---- engineering mode -----------------------------------------------------------------------------

void CMainFrame::OnEngineeringMode() {
  // Without a document there is no mode to switch.
  if (!doc_) return;
  // on is the state before the switch; Cancel leaves it and the menu as they are.
  const bool on = doc_->EngineeringMode();
  const std::string text = on ? "Engineering mode is being switched OFF\nTo switch it back on, press CTL SHIFT ALT E again"
                              : "Engineering mode is being switched ON\nTo switch it off, press CTL SHIFT ALT E again";
  if (platform::MessageBox(text, "Pallaskop", platform::MsgButtons::kOkCancel) != platform::kIdOk) return;
  doc_->SetEngineeringMode(!on);
  // Before "&Options" (the last top-level menu but the help).
  const int options = FindMenuItem(menuBar(), "&Options");
  // With no "&Options", position is the last item, e.g. 6 items give 5, so the menu goes before
  // it.
  const int position = options >= 0 ? options : static_cast<int>(menuBar()->actions().size()) - 1;
  // Switching off removes "Advanced"; switching on inserts it.
  SetMenuPopup(menuBar(), "Advanced", on, advancedMenu_, position);
  if (IsPaneVisible(FramePane::kGatingSort) && gating_) gating_->UpdateGatingControls();
}

int CMainFrame::FindMenuItem(QMenuBar* menu, const std::string& name) {
  // Exact text match, mnemonic "&" included; -1 when absent or when there is no menu bar.
  if (!menu) return -1;
  const QList<QAction*> items = menu->actions();
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->text().toStdString() == name) return i;
  return -1;
}

bool CMainFrame::SetMenuPopup(QMenuBar* menu, const std::string& name, bool remove, QMenu* popup, int position) {
  if (!menu || name.empty()) return false;
  const int found = FindMenuItem(menu, name);
  if (remove) {
    // Only the action leaves the bar; the menu object stays in advancedMenu_ for the next insert.
    if (found < 0) return false;
    menu->removeAction(menu->actions()[found]);
    return true;
  }
  // Refuses an insert without a menu or when the name is already there.
  if (!popup || found >= 0) return false;
  const QList<QAction*> items = menu->actions();
  popup->setTitle(QString::fromStdString(name));
  // A position outside the bar appends the menu.
  if (position >= 0 && position < items.size())
    menu->insertMenu(items[position], popup);
  else
    menu->addMenu(popup);
  return true;
}

// ---- closing --------------------------------------------------------------------------------------

bool CMainFrame::OnClose() {
  // Waits a second after stopping so the last frame can finish.
  if (animation_.Running()) {
    animation_.StopAnimation(0);
    DocSleep(1000);
  }
  // The sorting pane's running work reads the list and curves that closing frees.
  if (gating_ && gating_->IsBusy()) return false;
  if (doc_) {
    // Up to six rounds of StopJob and a 10 ms sleep; still busy after that refuses the close.
    for (int i = 0; i < 6 && (doc_->Busy().ReadingFlag.load() != 0 || doc_->Jobs().WorkerBusy.load() != 0); ++i) {
      doc_->StopJob();
      DocSleep(10);
    }
    if (doc_->Busy().ReadingFlag.load() != 0 || doc_->Jobs().WorkerBusy.load() != 0) return false;
  }
  registration_.Clear2DRegistration(false);
  registration_.Clear3DRegistration(false);
  // Every bar but the image control is hidden.
  for (CSizingControlBarCF* bar : bars_)
    if (bar->ControlId() != BarId(FramePane::kImageControl) && bar->isVisible()) bar->hide();
  return true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A refused close leaves the window open, and the layout is not saved.
  if (!OnClose()) {
    event->ignore();
    return;
  }
  SaveLayout();
  event->accept();
}

// ---- animation ------------------------------------------------------------------------------------

int CMainFrame::Start(int periodMs) { return startTimer(periodMs); }
// Start and Kill are the animation's timer hooks over Qt timers.
void CMainFrame::Kill(int id) { killTimer(id); }

void CMainFrame::timerEvent(QTimerEvent* event) {
  // Timers that are not the animation's go to the base class.
  if (event->timerId() != animation_.TimerId()) {
    QMainWindow::timerEvent(event);
    return;
  }
  // animationDoc_ is null without a document.
  animation_.OnTimer(animationDoc_.get());
}

void CMainFrame::StartAnimation() { animation_.StartAnimation(animationDoc_.get()); }
void CMainFrame::StopAnimation(int delayMs) { animation_.StopAnimation(delayMs); }

// Unlike StopAnimation this passes false to the animation, and it schedules a repaint only when an
// animation was running.
void CMainFrame::StopAnimationInCall(int delayMs) {
  const bool running = animation_.Running();
  animation_.StopAnimation(delayMs, false);
  if (running) update();
}

// ---- messages -------------------------------------------------------------------------------------

void CMainFrame::ConnectMessages() {
  // The clear-windows message goes to the open routine; the handler answers 0.
  platform::ConnectWindowMessage(this, msg::kClearWindows, [this](platform::WParam, platform::LParam) {
    open_.OnClearWindows();
    return platform::LResult{0};
  });
}
