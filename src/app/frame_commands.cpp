/*
 * Turns the command table into Qt menus, an "Advanced" menu, a toolbar and key shortcuts whose
 * QActions carry the command id. Issue routes each triggered id to the view, the document, the
 * frame's own handlers or the application, by the owner the table names. Enabling and ticking go
 * the same way through Update, which Apply calls for each action of a menu about to open and, on
 * idle, for actions with shortcuts or on the toolbar. Each pass shares one CommandSnapshot of
 * frame and document state in passSnapshot_. ViewSide and SaveFrameSide hand the frame to the view
 * and save commands, and an application-wide event filter lets docked controls keep their own keys
 * and issues numeric-pad keys itself.
 */
#include "app/frame_commands.h"

#include "projection_tools/gating_pane.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QWhatsThis>
#include <set>

#include "app/command_table.h"
#include "app/main_frame.h"
#include "app/main_frame_adapters.h"
#include "app/open_recent.h"
#include "app/pallaskop_app.h"
#include "app/frame_multi_voi.h"
#include "app/frame_save_voi.h"
#include "app/toolbar_icons.h"
#include "dataset/file_names.h"
#include "display/pallaskop_view.h"
#include "display/view_messages.h"
#include "document/dataset_info.h"
#include "document/doc_sleep.h"
#include "document/pallaskop_doc.h"
#include "platform/qt/help.h"
#include "platform/qt/modal_dialog.h"
#include "platform/qt/prompt_service.h"
#include "projection_tools/ball_calibration_command.h"
#include "ui/dataset_info_dlg.h"
#include "voi_export/raw_export_command.h"
#include "voi_export/rename_commands.h"
#include "voi_export/screen_series_command.h"

namespace {

// Status text that command 32915 writes into status pane 0, but only when both a document and a
// view exist.
constexpr const char* kIdleText = "For Help, press F1";
// Help topic that both help commands in IssueFrameCommand open.
constexpr const char* kHelpTopic = "Welcome2PK.htm";

// Commands whose update handler ticks them: their actions are checkable.
const std::set<int32_t> kTickable = {32799, 32928, 32933, 32924, 32774, 32776, 32829, 32814, 32793, 59393,
                                     59392, 32881, 32779, 32780, 32846, 32781, 32819, 32821, 32823};

// Controls that take typed text: they use printable keys and the Shift/Ctrl arrows themselves.
bool TakesText(const QWidget* w) {
  // An editable combo box takes typed text; a non-editable one still counts as a control in
  // IsControl, but not as a text taker.
  const auto* combo = qobject_cast<const QComboBox*>(w);
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         (combo && combo->isEditable());
}

// Widgets the filter treats as controls: text takers plus buttons, combo boxes, sliders and item
// views. With any other widget focused, every key is left to the frame's shortcuts.
bool IsControl(const QWidget* w) {
  return TakesText(w) || qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

// Whether the focused control `w` uses a window-wide key itself: Tab moves between controls, Space,
// "=", the numeric-pad keys and the Shift/Ctrl arrows type or select text. Any other key, and these in a
// control that takes no typed text (a button or check box that a click focused, a slider, a list), act
// for the frame: Space is the animation's key there.
bool ControlKey(const QKeyEvent& key, const QWidget* w) {
  // mods has the keypad bit removed, so the exact comparisons below test only Shift, Ctrl, Alt and
  // Meta.
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  // Any numeric-pad key stays with a text-taking control, so digits typed into a field are not
  // issued as the pad's commands. In any other control it goes to the frame.
  if (key.modifiers() & Qt::KeypadModifier) return TakesText(w);
  switch (key.key()) {
    // Only unmodified Tab moves focus inside any control; Shift+Tab or Ctrl+Tab goes to the frame.
    case Qt::Key_Tab: return mods == Qt::NoModifier;
    case Qt::Key_Space:
    // Space and "=" stay with the control only when unmodified and only in a text taker, so a
    // focused button leaves Space to the animation.
    case Qt::Key_Equal: return mods == Qt::NoModifier && TakesText(w);
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    // Either Shift or Ctrl is enough. Plain arrows return false and reach the frame even from a
    // text field.
    case Qt::Key_Down: return (mods & (Qt::ShiftModifier | Qt::ControlModifier)) && TakesText(w);
    default: return false;
  }
}

// Walks up the parent chain, so a control nested at any depth inside a dock widget or dialog
// counts. A widget outside both returns false, and so does null.
bool InsidePaneOrDialog(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (qobject_cast<const QDockWidget*>(w) || qobject_cast<const QDialog*>(w)) return true;
  return false;
}

}  // namespace

// ---- what the view commands reach -----------------------------------------------------------------

class FrameCommands::ViewSide : public FrameViewSide {
 public:
  // frame_ is copied from the owner's frame_, which the header declares before viewSide_, so it is
  // already set when this side is made.
  explicit ViewSide(FrameCommands& owner) : owner_(owner), frame_(owner.frame_) {}

  bool HasView() const override { return owner_.View() != nullptr; }
  // Index 0, 1 or 2 picks paneTra, paneCor or paneSag. Any other index, or no view, reads as not
  // highlighted.
  bool Highlighted(int32_t pane) const override {
    CPallaskopView* view = owner_.View();
    if (!view) return false;
    const CImageWinEx* panes[3] = {&view->paneTra, &view->paneCor, &view->paneSag};
    return pane >= 0 && pane < 3 && panes[pane]->Model().bHighlighted != 0;
  }
  // Pane 3 reads pane2D's step; every other code, including 0 to 2, reads paneTra's. With no view
  // the step is 0.
  float RotationStep(int32_t pane) const override {
    CPallaskopView* view = owner_.View();
    if (!view) return 0.0f;
    return (pane == 3 ? view->pane2D : view->paneTra).Model().fMaxRotStep;
  }
  // "Rotate_Image_View" sent to the view: the angle in thousandths of a degree, the pane code.
  void RotateImageView(int32_t angle, int32_t paneCode) override {
    // Sent only when the central widget is a CPallaskopView; otherwise the rotation is dropped.
    if (CPallaskopView* view = owner_.View())
      platform::SendWindowMessage(view, view_messages::RotateImageView(), static_cast<platform::WParam>(angle),
                                  static_cast<platform::LParam>(paneCode));
  }
  // Adapter skips the call when the frame has no docAdapter_, so these four do nothing until that
  // adapter exists.
  void LayoutPanes() override {
    Adapter([](auto& a) { a.LayoutPanes(); });
  }
  void ApplyDisplaySettings() override {
    Adapter([](auto& a) { a.ApplyDisplaySettings(); });
  }
  void UpdateSelectionStatus(int32_t flag) override {
    Adapter([flag](auto& a) { a.UpdateSelectionStatus(flag); });
  }
  void ResetNavigator(bool full) override {
    Adapter([full](auto& a) { a.ResetNavigator(full); });
  }
  void StopAnimation(int32_t waitMs) override { frame_.StopAnimation(waitMs); }
  // Stops a running animation and then sleeps; see FrameCommands::SettleAnimation.
  void SettleAnimation() override { owner_.SettleAnimation(); }
  bool IsPaneVisible(FramePane pane) const override { return frame_.IsPaneVisible(pane); }
  void ShowPane(FramePane pane, bool show) override { frame_.ShowPane(pane, show); }
  void Invalidate() override { frame_.Invalidate(); }
  // No operation enters the image comparison: the shift only clears its status text.
  void ShiftComparisonImage(int32_t, int32_t) override { frame_.SetStatusText(2, ""); }
  // Each registration pane takes its shift steps: x and y in 2D, x, y and z in 3D.
  void ShiftRegistration(ShiftTarget target) override {
    // The code relies on ShiftTarget running in order from kReg2DXNeg and from kReg3DXNeg,
    // negative before positive on each axis. index / 2 gives the axis and the parity gives the
    // sign: for example kReg3DXNeg + 3 gives axis 1, step +1. A target outside a range gives a
    // negative or too large index, and that pane is left alone.
    const int index2D = int(target) - int(ShiftTarget::kReg2DXNeg);
    if (index2D >= 0 && index2D < 4) frame_.pane2D_->ShiftStep(index2D / 2, index2D % 2 == 0 ? -1 : 1);
    const int index = int(target) - int(ShiftTarget::kReg3DXNeg);
    if (index >= 0 && index < 6) frame_.pane3D_->ShiftStep(index / 2, index % 2 == 0 ? -1 : 1);
  }
  void Registration3DViewChanged(bool shown) override { frame_.pane3D_->ViewShown(shown); }
  void LoadFor3D() override { frame_.open_.OnLoadFor3D(); }
  // Without a document nothing is set and 0 is returned; UpdateTitle below does the same.
  int32_t SetPointOfInterest(int32_t x, int32_t y, int32_t z, int32_t redraw, int32_t bin, int32_t broadcast) override {
    return frame_.doc_ ? frame_.doc_->SetPointOfInterest(x, y, z, redraw, bin, broadcast) : 0;
  }
  int32_t UpdateTitle(int32_t reload, int32_t seq, int32_t step, int32_t stepBins, int32_t bin,
                      int32_t retitle) override {
    return frame_.doc_ ? frame_.doc_->UpdateTitle(reload, seq, step, stepBins, bin, retitle) : 0;
  }
  // The messages IdentifyDataset collects are dropped. The result is true when it returns
  // non-zero.
  bool IdentifyDataset(const std::string& path, int8_t digits, DatasetInfo& info, AcquisitionRecord& acquisition,
                       ReconstructionRecord& reconstruction) override {
    std::string messages;
    return ::IdentifyDataset(path, &info, messages, 1, &acquisition, &reconstruction, nullptr, digits, 1) != 0;
  }
  // Null until SetOverlayDialog supplies a dialog.
  IOverlayOptionsDialog* OverlayDialog() override { return owner_.overlayDialog_; }
  void ShowNotAvailable() override { owner_.ShowNotAvailable(); }

 private:
  // The frame's adapter, which reaches the view and the navigator.
  template <typename F>
  void Adapter(F call) {
    if (frame_.docAdapter_) call(*frame_.docAdapter_);
  }
  FrameCommands& owner_;
  CMainFrame& frame_;
};

// ---- what the save commands reach ------------------------------------------------------------------

class FrameCommands::SaveFrameSide : public SaveCommandFrame {
 public:
  explicit SaveFrameSide(FrameCommands& owner) : owner_(owner) {}
  CPallaskopDoc* Document() override { return owner_.frame_.doc_; }
  void SettleAnimation() override { owner_.SettleAnimation(); }
  void SaveVoiWithDialog(SaveOrientation orientation, const std::string& stem,
                         const ReplacedFiles& replacing) override {
    // Without a document nothing is saved and no dialog shows.
    if (!owner_.frame_.doc_) return;
    // The host wraps the frame only for the duration of this call.
    FrameSaveVoiHost host(owner_.frame_);
    ::SaveVoiWithDialog(*owner_.frame_.doc_, host, orientation, stem, replacing);
  }

 private:
  FrameCommands& owner_;
};

// ---- building -------------------------------------------------------------------------------------

FrameCommands::FrameCommands(CMainFrame& frame)
    : QObject(&frame),
      frame_(frame),
      viewSide_(std::make_unique<ViewSide>(*this)),
      saveSide_(std::make_unique<SaveFrameSide>(*this)),
      viewCommands_(std::make_unique<FrameViewCommands>(*viewSide_, frame.doc_)),
      openRecent_(
          std::make_unique<OpenRecent>(frame, frame.registration_, frame.open_, [&frame](RecentFilesChoice& choice) {
            // The recent-files dialog is built on the stack for each choice and parented to the
            // frame. The choice counts only when the dialog is accepted.
            CDlgRecentFile dialog(choice, &frame);
            return platform::ExecDialog(dialog) == QDialog::Accepted;
          })) {}

// Removes the filter that Build installed. The qApp check covers destruction after the application
// object is gone.
FrameCommands::~FrameCommands() {
  if (qApp) qApp->removeEventFilter(this);
}

SaveCommandFrame& FrameCommands::SaveSide() { return *saveSide_; }

// Null for any id that MakeAction has not yet created.
QAction* FrameCommands::Action(int32_t id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QAction* FrameCommands::MakeAction(int32_t id, const char* text) {
  // An id that appears in several menus, on the toolbar and in the key bindings shares one
  // QAction, so one Apply updates every place. The text from the first call wins.
  if (QAction* existing = Action(id)) return existing;
  // Null text, as from the toolbar and key bindings, gives an empty label.
  auto* action = new QAction(QString::fromUtf8(text ? text : ""), &frame_);
  action->setData(id);
  // Status tip, tooltip and icon come from the table entry; an id missing from the table gets none
  // of them.
  if (const CommandEntry* entry = command_table::Find(id)) {
    action->setStatusTip(QString::fromStdString(command_table::StatusTip(*entry)));
    action->setToolTip(QString::fromStdString(command_table::ToolTip(*entry)));
    if (entry->image) action->setIcon(ToolbarIcon(entry->image));
  }
  // Only ids in kTickable can ever show a tick.
  action->setCheckable(kTickable.count(id) != 0);
  // After the command runs, Apply reads the owner's update again, so the tick shows the owner's
  // state and not just Qt's own toggle.
  connect(action, &QAction::triggered, this, [this, action, id] {
    Issue(id);
    Apply(action, false);  // a checkable action flips itself; the owner's state counts
  });
  actions_[id] = action;
  return action;
}

// rows is a flat list in which a kMenuPopup row opens a submenu that the recursive call fills up
// to its kMenuEnd. at is shared, so the caller resumes after that end. For example, [Popup, A,
// End, B, End] under a menu puts A in the popup and B in the outer menu, and the last End returns.
// Running past count also returns.
void FrameCommands::BuildMenu(QMenu* menu, const MenuRow* rows, size_t count, size_t& at) {
  while (at < count) {
    const MenuRow& row = rows[at++];
    if (row.id == kMenuEnd) return;
    if (row.id == kMenuSeparator) {
      menu->addSeparator();
    } else if (row.id == kMenuPopup) {
      QMenu* popup = menu->addMenu(QString::fromUtf8(row.text));
      // Each popup updates its own actions when it opens, in a pass separate from its parent's.
      connect(popup, &QMenu::aboutToShow, this, [this, popup] { UpdateMenu(popup); });
      BuildMenu(popup, rows, count, at);
    } else {
      menu->addAction(MakeAction(row.id, row.text));
    }
  }
}

void FrameCommands::Build() {
  QMenuBar* bar = frame_.menuBar();
  const std::span<const MenuRow> main = command_table::MainMenu();
  // Each top-level row names a menu and is followed by its items up to the kMenuEnd that BuildMenu
  // consumes, so at then points to the next top-level row.
  for (size_t at = 0; at < main.size();) {
    const MenuRow& top = main[at++];
    QMenu* menu = bar->addMenu(QString::fromUtf8(top.text));
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
    BuildMenu(menu, main.data(), main.size(), at);
  }
  // The Advanced menu is built here but not added to the menu bar; other code reaches it through
  // AdvancedMenu().
  advanced_ = new QMenu(QStringLiteral("Advanced"), &frame_);
  connect(advanced_, &QMenu::aboutToShow, this, [this] { UpdateMenu(advanced_); });
  const std::span<const MenuRow> advanced = command_table::AdvancedMenu();
  size_t at = 0;
  BuildMenu(advanced_, advanced.data(), advanced.size(), at);

  toolBar_ = frame_.addToolBar(QStringLiteral("Standard"));
  // QMainWindow::saveState and restoreState identify a toolbar by its object name, so this name
  // must stay fixed.
  toolBar_->setObjectName(QStringLiteral("ToolBar-59392"));
  toolBar_->setIconSize(QSize(32, 32));
  for (int32_t id : command_table::ToolbarSlots()) {
    if (id == kToolbarSeparator)
      toolBar_->addSeparator();
    else
      toolBar_->addAction(MakeAction(id, nullptr));
  }
  // Keys are bound after the menus and toolbar, so MakeAction returns the existing actions, which
  // keep their menu text.
  BindKeys();
  // An application-wide filter sees the key events of docks and dialogs as well as the frame.
  qApp->installEventFilter(this);
}

void FrameCommands::BindKeys() {
  // Sequences are first grouped by id, because setShortcuts replaces any earlier list; this lets
  // one action carry several keys.
  std::map<int32_t, QList<QKeySequence>> keys;
  for (const KeyBinding& binding : command_table::ResolveKeys()) {
    // binding.key holds Qt's combined key-and-modifiers value.
    const QKeySequence sequence(QKeyCombination::fromCombined(static_cast<int>(binding.key)));
    if (binding.id != 0) {
      keys[binding.id].append(sequence);
      continue;
    }
    // A key of a command without a handler is swallowed, as the table binds it.
    auto* swallow = new QAction(&frame_);
    swallow->setShortcut(sequence);
    frame_.addAction(swallow);
  }
  for (auto& [id, sequences] : keys) {
    // Returns the menu's action when the id is already in a menu.
    QAction* action = MakeAction(id, nullptr);
    action->setShortcuts(sequences);
    action->setShortcutVisibleInContextMenu(false);
    frame_.addAction(action);  // keys act with the menu bar hidden too
  }
}

// ---- routing --------------------------------------------------------------------------------------

CPallaskopView* FrameCommands::View() const { return dynamic_cast<CPallaskopView*>(frame_.centralWidget()); }

// Unknown ids return false. Application-owned commands call OnAppAbout when an instance exists and
// report handled either way.
bool FrameCommands::Issue(int32_t id) {
  const CommandEntry* entry = command_table::Find(id);
  if (!entry) return false;
  switch (entry->owner) {
    case CommandOwner::kView: {
      CPallaskopView* view = View();
      // View commands fail when the central widget is not a CPallaskopView.
      return view && view->OnCommand(id);
    }
    case CommandOwner::kDocument: return IssueDocumentCommand(id);
    case CommandOwner::kFrame:
    case CommandOwner::kFramework: return IssueFrameCommand(id);
    case CommandOwner::kApplication:
      if (CPallaskopApp* app = CPallaskopApp::Instance()) app->OnAppAbout();
      return true;
    case CommandOwner::kNone: return false;
  }
  return false;
}

// The result is {decided, enabled, checked}; the default value is undecided, which Apply leaves
// untouched.
CommandUpdate FrameCommands::Update(int32_t id, bool fromIdle) {
  const CommandEntry* entry = command_table::Find(id);
  if (!entry) return {};
  switch (entry->owner) {
    case CommandOwner::kView: {
      CPallaskopView* view = View();
      // Without a view, its commands are decided as disabled and unticked.
      if (!view) return {true, false, false};
      const ViewCommandState state = view->OnUpdateCommand(id, fromIdle);
      return {state.handled, state.enabled, state.checked};
    }
    case CommandOwner::kDocument: return UpdateDocumentCommand(id);
    case CommandOwner::kFrame:
    case CommandOwner::kFramework:
      // Opening "&Options" or the "Save ..." submenu stops a running animation.
      if (!fromIdle && (id == 32795 || id == 32804)) {
        frame_.StopAnimation(100);
        passSnapshot_.reset();  // the items after it see the animation stopped
      }
      // Outside a pass, each call takes a fresh snapshot; inside a pass, the shared one is used.
      if (!passSnapshot_) return FrameCommandUpdate(id, Snapshot());
      return FrameCommandUpdate(id, *passSnapshot_);
    // Application commands are always enabled and never ticked.
    case CommandOwner::kApplication: return {true, true, false};
    case CommandOwner::kNone: return {};
  }
  return {};
}

void FrameCommands::Apply(QAction* action, bool fromIdle) {
  const CommandUpdate update = Update(action->data().toInt(), fromIdle);
  // An undecided update keeps the action's current enabled and checked state.
  if (!update.decided) return;
  action->setEnabled(update.enabled);
  if (action->isCheckable()) action->setChecked(update.checked);
}

// One snapshot serves a pass; the pass's own stop takes a new one.
void FrameCommands::UpdateMenu(QMenu* menu) {
  // One snapshot serves every item of the menu.
  passSnapshot_ = Snapshot();
  for (QAction* action : menu->actions()) {
    // Separators and submenu entries carry no positive id in data() and are skipped.
    if (action->data().toInt() <= 0) continue;
    // Taken again when an earlier item's update stopped the animation and reset the snapshot, so
    // the later items see the stopped state.
    if (!passSnapshot_) passSnapshot_ = Snapshot();
    Apply(action, false);
  }
  // Cleared so that an Update outside a pass takes its own snapshot.
  passSnapshot_.reset();
}

void FrameCommands::OnIdle() {
  passSnapshot_ = Snapshot();
  for (auto& [id, action] : actions_)
    if (!action->shortcuts().isEmpty() || (toolBar_ && toolBar_->actions().contains(action))) Apply(action, true);
  passSnapshot_.reset();
}

// Frame and pane fields are filled even without a document. When doc_ is null, the document fields
// keep their initial values and hasDocument stays false.
CommandSnapshot FrameCommands::Snapshot() const {
  CommandSnapshot s;
  s.animating = frame_.AnimationRunning();
  s.multiVoiVisible = frame_.IsPaneVisible(FramePane::kMultiVoi);
  s.imageControlVisible = frame_.IsPaneVisible(FramePane::kImageControl);
  s.navigatorVisible = frame_.IsPaneVisible(FramePane::kNavigation3D);
  s.profileVisible = frame_.IsPaneVisible(FramePane::kProfile);
  s.registration2DVisible = frame_.IsPaneVisible(FramePane::kRegistration2D);
  s.registration3DVisible = frame_.IsPaneVisible(FramePane::kRegistration3D);
  // pane2D_ and pane3D_ are dereferenced directly, so both must exist before any update pass.
  s.registration2DBusy = frame_.pane2D_->BusyCount() > 0;
  s.registration3DBusy = frame_.pane3D_->BusyCount() > 0;
  s.statusBarVisible = frame_.statusBar()->isVisible();
  s.toolBarVisible = toolBar_ && toolBar_->isVisible();
  // Indexes 0 to 2, as in ViewSide::Highlighted.
  s.traHighlighted = viewSide_->Highlighted(0);
  s.corHighlighted = viewSide_->Highlighted(1);
  s.sagHighlighted = viewSide_->Highlighted(2);
  const CPallaskopDoc* doc = frame_.doc_;
  if (!doc) return s;
  s.hasDocument = true;
  s.loaded3D = doc->Dataset().b3DLoaded != 0;
  // The atomic reading and worker flags are read once each and may change right after.
  s.reading = doc->Busy().ReadingFlag.load();
  s.busy = doc->Jobs().WorkerBusy.load();
  s.mode = doc->Dataset().ViewingMode;
  s.coronalShown = doc->Prefs().bShowCoronal != 0;
  s.sagittalShown = doc->Prefs().bShowSagittal != 0;
  s.orthogonalViews = doc->Dataset().bMultiSlice != 0;
  s.loadedSlices = doc->Dataset().iNrSlice;
  s.filesFound = doc->Dataset().dsInfoOrig.iFoundSeq;
  s.images = doc->Dataset().dsInfoOrig.iTotalSeq;
  s.datasetType = doc->Dataset().dsInfoOrig.iDatasetType;
  s.pathLength = doc->Dataset().sFileName.size();
  s.extension = GetFileExt(doc->Dataset().sFileName);
  s.timeBinName = ParseTildeIndex(doc->Dataset().sFileName, nullptr, nullptr,
                                  static_cast<int8_t>(doc->Dataset().nSeqDigits), nullptr) != 0;
  s.listMode = doc->Dataset().acqRecord.listModeFrames;
  s.linkOn = doc->Link().LinkOn != 0;
  s.shadow3D = doc->Prefs().bShadow3D != 0;
  s.rgb3D = doc->Prefs().bRgb3D != 0;
  s.singleVoi = doc->View().iRoiState;
  s.overlay = doc->Dataset().bOverlay != 0;
  s.engineering = doc->EngineeringMode();
  s.thermalShift = doc->ThermalShiftOn();
  return s;
}

// ---- the document's commands ----------------------------------------------------------------------

bool FrameCommands::IssueDocumentCommand(int32_t id) {
  CPallaskopDoc* doc = frame_.doc_;
  // Without a document, every document command reports unhandled.
  if (!doc) return false;
  switch (id) {
    case kCmdValueUnitAttenuation: doc->OnValueUnitAttenuation(); return true;
    case kCmdValueUnitHounsfield: doc->OnValueUnitHounsfield(); return true;
    case kCmdValueUnitGrey: doc->OnValueUnitGrey(); return true;
    case kCmdVoiViewingMode: doc->OnVoiViewingMode(); return true;
    case kCmdAddDistancePoint: doc->OnAddDistancePoint(); return true;
    case kCmdViewDistancePoints: doc->OnViewDistancePoints(); return true;
    default: return false;
  }
}

CommandUpdate FrameCommands::UpdateDocumentCommand(int32_t id) const {
  const CPallaskopDoc* doc = frame_.doc_;
  // With no document, document commands are decided as disabled and unticked, so their items grey
  // out.
  if (!doc) return {true, false, false};
  CommandState state;
  switch (id) {
    case kCmdValueUnitAttenuation: state = doc->OnUpdateValueUnitAttenuation(); break;
    case kCmdValueUnitHounsfield: state = doc->OnUpdateValueUnitHounsfield(); break;
    case kCmdValueUnitGrey: state = doc->OnUpdateValueUnitGrey(); break;
    case kCmdVoiViewingMode: state = doc->OnUpdateVoiViewingMode(); break;
    case kCmdAddDistancePoint:
    // Both distance-point commands share one update.
    case kCmdViewDistancePoints: state = doc->OnUpdateDistancePoints(); break;
    // An id not handled here leaves the update undecided.
    default: return {};
  }
  return {true, state.enable, state.check};
}

// ---- the frame's commands -------------------------------------------------------------------------

void FrameCommands::SettleAnimation() {
  // Nothing happens when no animation runs. Otherwise it stops at once and then waits through
  // DocSleep(1000) before the caller goes on.
  if (!frame_.AnimationRunning()) return;
  frame_.StopAnimation(0);
  DocSleep(1000);
}

void FrameCommands::ShowNotAvailable() {
  platform::MessageBox("Sorry! This function is not yet implemented!", "Attention!", platform::MsgButtons::kOk);
}

void FrameCommands::OnAboutDataset() {
  SettleAnimation();
  // Without a document, the dialog shows empty content.
  CDatasetInfoDlg dialog(frame_.doc_ ? BuildDatasetInfo(*frame_.doc_) : DatasetInfoContent{}, &frame_);
  platform::ExecDialog(dialog);
}

void FrameCommands::OnImageBasedSorting() {
  CPallaskopDoc* doc = frame_.doc_;
  IGatingPane* gating = frame_.gating_;
  // A running search or retrieval reads the list that a new start would replace.
  if (!doc || !gating || gating->IsBusy()) return;
  CPallaskopView* view = View();
  bool listMode = true;
  // GatingSuitable also reports through listMode, which starts as true, the mode that StartSorting
  // is given.
  const bool suitable = doc->GatingSuitable(&listMode);
  // Gating is switched off on every call, before either branch.
  doc->SetGatingActive(false);
  // An unsuitable dataset hides the ROI and the multi-VOI pane and leaves the sorting pane as it
  // was.
  if (!suitable) {
    doc->SetRoiShown(false);
    if (view) view->ApplyDisplaySettings();
    frame_.ShowPane(FramePane::kMultiVoi, false);
    return;
  }
  // The command toggles. A visible sorting pane is hidden with the ROI off. A hidden one is shown
  // with the ROI on and sorting starts: wasVisible false gives SetRoiShown(true), ShowPane(true)
  // and StartSorting.
  const bool wasVisible = frame_.IsPaneVisible(FramePane::kGatingSort);
  doc->SetRoiShown(!wasVisible);
  if (view) view->ApplyDisplaySettings();
  frame_.ShowPane(FramePane::kGatingSort, !wasVisible);
  if (!wasVisible) gating->StartSorting(listMode);
}

void FrameCommands::OnToggleThermalShift() {
  CPallaskopDoc* doc = frame_.doc_;
  // Outside engineering mode the toggle does nothing.
  if (doc && doc->EngineeringMode()) doc->SetThermalShift(!doc->ThermalShiftOn());
}

bool FrameCommands::IssueFrameCommand(int32_t id) {
  // Each case returns true once dispatched, whatever its handler did; ids not listed return false,
  // so Issue reports them unhandled.
  FrameViewCommands& view = *viewCommands_;
  switch (id) {
    case 32799: frame_.animation_.OnToggleAnimation(frame_.animationDoc_.get()); return true;
    case 32853: frame_.animation_.OnAnimationReverse(frame_.animationDoc_.get()); return true;
    case 57601: frame_.open_.OnFileOpen(); return true;
    case 32873: OnBallCalibration(frame_.doc_); return true;
    case 32935: OnRenameDataset(frame_.doc_, &frame_); return true;
    case 32897: OnSaveRawData(frame_.doc_, &frame_); return true;
    case 32896:
      SettleAnimation();
      // The callback lets the save ask for the displayed image by dimension. A dimension of 2
      // picks the 2D registration pane; any other value picks the 3D one.
      OnSaveScreenDisplay(frame_.doc_, View(), &frame_, [this](int dimension, std::string& path, int& digits) {
        IRegistrationPane& pane =
            dimension == 2 ? frame_.Registration2DPane() : frame_.Registration3DPane();
        return pane.DisplayedImage(path, digits);
      });
      return true;
    case 32902:
      SettleAnimation();
      OnRenameDatasetAdvanced(frame_.doc_, &frame_);
      return true;
    case 32931: openRecent_->OnOpenRecent(); return true;
    case 32826: frame_.open_.OnLoadFor3D(); return true;
    case 32905: frame_.registration_.OnRegistration2D(); return true;
    case 32937: OnImageBasedSorting(); return true;
    case 32907: frame_.registration_.OnRegistration3D(); return true;
    case 57665: frame_.close(); return true;
    case 32938: view.OnRotate(RotateKind::kLeft); return true;
    case 32939: view.OnRotate(RotateKind::kRight); return true;
    case 32914: view.OnRotate(RotateKind::kLeft10); return true;
    case 32916: view.OnRotate(RotateKind::kRight10); return true;
    case 32900: view.OnShift(ShiftKey::kLeft); return true;
    case 32911: view.OnShift(ShiftKey::kRight); return true;
    case 32912: view.OnShift(ShiftKey::kUp); return true;
    case 32913: view.OnShift(ShiftKey::kDown); return true;
    case 32924: view.OnToggleSingleVoi(); return true;
    case 32774: view.OnToggleCoronalView(); return true;
    case 32776: view.OnToggleSagittalView(); return true;
    case 32829: frame_.registration_.OnToggleControlWindow(); return true;
    case 32814: view.OnToggleNavigator3D(); return true;
    case 32793: view.OnToggleProfileWindow(); return true;
    case 32811: OnAboutDataset(); return true;
    case 32933: {
      // FrameMultiVoi here, and FrameSaveVoiHost below, wrap the frame only for this command.
      FrameMultiVoi multiVoi(frame_);
      OnMultiVoi(multiVoi);
      return true;
    }
    case 32810: {
      FrameSaveVoiHost host(frame_);
      OnSelectVoiToSave(frame_.doc_, host);
      return true;
    }
    case 32899: SettleAnimation(); return true;  // "Zoom Volume Dataset" does nothing more
    // The status bar and toolbar flip their current visibility, which Snapshot reads back for the
    // tick. toolBar_ must already exist from Build.
    case 59393: frame_.statusBar()->setVisible(!frame_.statusBar()->isVisible()); return true;
    case 59392: toolBar_->setVisible(!toolBar_->isVisible()); return true;
    case 32883: view.OnOverlayOptions(); return true;
    case 57667:
    case 57670: platform::ShowHelpTopic(kHelpTopic, &frame_); return true;
    case 57669: QWhatsThis::enterWhatsThisMode(); return true;
    case 57680:
    case 57681: return true;  // no panes to cycle
    case 32881: OnToggleThermalShift(); return true;
    case 32877: ShowNotAvailable(); return true;
    case 32901:
      platform::MessageBox("No test function available!", "Attention!", platform::MsgButtons::kOk);
      return true;
    case 32800: frame_.OnEngineeringMode(); return true;
    case 32915:
      // Restores the idle status text only when there are both a document and a view.
      if (frame_.doc_ && View()) frame_.SetStatusText(0, kIdleText);
      return true;
    case 32928: frame_.OnEnableLink(); return true;
    case 32795: frame_.OnPreferencesLoadSave(); return true;
    case 32797: frame_.OnPreferencesViewing(); return true;
    case 32927: frame_.OnPreferencesAnnotation(); return true;
    case 32934: frame_.OnPreferencesLayout(); return true;
    case 32804: frame_.OnSaveCorDataset(); return true;
    case 32808: frame_.OnSaveSagDataset(); return true;
    case 32855: frame_.OnSaveTraDataset(); return true;
    case 32802: frame_.OnSaveCorImage(); return true;
    case 32806: frame_.OnSaveSagImage(); return true;
    case 32857: frame_.OnSaveTraImage(); return true;
    default: return false;
  }
}

// ---- keys of docked controls ----------------------------------------------------------------------

// Space, Tab, "=" and the Shift/Ctrl arrows are window-wide keys; a control inside a docking pane or
// dialog keeps those it uses itself, as it would on its own (ControlKey).
bool FrameCommands::eventFilter(QObject* watched, QEvent* event) {
  // Qt sends ShortcutOverride before it matches a key to shortcuts. Accepting it gives the key to
  // the focused widget instead of a shortcut.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QWidget* focus = QApplication::focusWidget();
    // All four conditions must hold. For example, Space in a dock's line edit types a space, while
    // Space on a dock's button still reaches the frame's command.
    if (focus && IsControl(focus) && InsidePaneOrDialog(focus) && ControlKey(*key, focus)) {
      event->accept();
      return true;
    }
    // Pad keys are checked even when no widget has focus; IssuePadKey then refuses them, since it
    // needs a window.
    if (IssuePadKey(*key, focus)) {
      event->accept();  // handled: no shortcut runs it again, and the key press that follows goes unused
      return true;
    }
  }
  // Every other event goes on unchanged.
  return QObject::eventFilter(watched, event);
}

// The numeric-pad keys of the table, issued here: X11 reports the pad apart from the key, and Qt's
// shortcut matching there never sees the pad modifier, so their shortcuts would not fire. Only keys
// meant for the frame's window count (not a dialog's), and each key once.
bool FrameCommands::IssuePadKey(const QKeyEvent& key, const QWidget* focus) {
  // Keys without the keypad bit are left to normal shortcut matching.
  if (!(key.modifiers() & Qt::KeypadModifier)) return false;
  const QWidget* window = focus ? focus->window() : nullptr;
  const auto* dock = qobject_cast<const QDockWidget*>(window);
  // A focus inside the frame counts, and so does one in a dock widget that floats as its own
  // window but is parented to the frame. A dialog's window, or no focus, does not.
  if (window != &frame_ && !(dock && dock->parentWidget() == &frame_)) return false;
  // The pressed key with its modifiers, keypad bit included, in the same combined form as
  // binding.key.
  const uint32_t pressed = uint32_t(key.keyCombination().toCombined());
  for (const KeyBinding& binding : command_table::ResolveKeys()) {
    // Bindings with id 0 are skipped. The first match is issued, and the key counts as handled
    // even if Issue returns false.
    if (binding.key != pressed || binding.id == 0) continue;
    Issue(binding.id);
    return true;
  }
  return false;
}
