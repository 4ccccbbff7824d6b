// The main frame's commands on Qt: the menus, the "Advanced" menu, the toolbar and the keys, all built
// from the command table; the route of a command and of its update to its one owner (view, document,
// frame or application); the update passes before a menu opens and on idle; and the frame's own
// handlers. QAction::data() holds the command id.
#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "app/command_rules.h"
#include "app/frame_view_commands.h"
#include "voi_export/save_commands.h"

class CMainFrame;
class CPallaskopView;
class OpenRecent;
class QAction;
class QMenu;
class QToolBar;

class FrameCommands : public QObject {
 public:
  explicit FrameCommands(CMainFrame& frame);
  ~FrameCommands() override;

  // What the save commands (voi_export/save_commands.h) reach of the frame.
  SaveCommandFrame& SaveSide();

  // Creates the menu bar's popups, the toolbar and the key bindings.
  void Build();
  QMenu* AdvancedMenu() const { return advanced_; }
  QToolBar* ToolBar() const { return toolBar_; }
  QAction* Action(int32_t id) const;

  // Issues a command along the route; false when no owner handled it.
  bool Issue(int32_t id);
  // The owner's update of a command; `fromIdle` for the idle pass.
  CommandUpdate Update(int32_t id, bool fromIdle);
  // The idle pass: toolbar buttons and key-bound commands.
  void OnIdle();
  // The pass before `menu` opens, with the stops that opening "&Options" or "Save ..." makes.
  void UpdateMenu(QMenu* menu);
  CommandSnapshot Snapshot() const;

  // Replaces the overlay dialog (null: none exists yet, and the command says so).
  void SetOverlayDialog(IOverlayOptionsDialog* dialog) { overlayDialog_ = dialog; }
  FrameViewCommands& ViewCommands() { return *viewCommands_; }
  OpenRecent& Recent() { return *openRecent_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Issues the command of a numeric-pad key pressed in the frame's window; false when it has none.
  bool IssuePadKey(const QKeyEvent& key, const QWidget* focus);
  class ViewSide;
  class SaveFrameSide;

  CPallaskopView* View() const;
  QAction* MakeAction(int32_t id, const char* text);
  void BuildMenu(QMenu* menu, const struct MenuRow* rows, size_t count, size_t& at);
  void BindKeys();
  void Apply(QAction* action, bool fromIdle);
  bool IssueFrameCommand(int32_t id);
  bool IssueDocumentCommand(int32_t id);
  CommandUpdate UpdateDocumentCommand(int32_t id) const;
  void ShowNotAvailable();
  void SettleAnimation();
  void OnAboutDataset();
  void OnToggleThermalShift();
  // "Image-based Sorting On a Listmode Scan": shows or hides the sorting pane and starts the sorting.
  void OnImageBasedSorting();

  CMainFrame& frame_;
  std::map<int32_t, QAction*> actions_;
  QMenu* advanced_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  std::unique_ptr<ViewSide> viewSide_;
  std::unique_ptr<SaveFrameSide> saveSide_;
  std::unique_ptr<FrameViewCommands> viewCommands_;
  std::unique_ptr<OpenRecent> openRecent_;
  IOverlayOptionsDialog* overlayDialog_ = nullptr;
  std::optional<CommandSnapshot> passSnapshot_;  // during an update pass
};
