// The program's main window: status bar, toolbar, the docking panes of the pane table, the remembered layout, the
// animation timer, the engineering-mode switch and every open path of the frame. The routines live in
// plain classes (FrameOpen, RegistrationModes, Animation) over the frame's FrameShell side.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/animation.h"
#include "app/e2e_report.h"
#include "app/frame_open.h"
#include "app/frame_shell.h"
#include "app/frame_view_commands.h"
#include "app/registration_modes.h"
#include "display/registration_seam.h"
#include "platform/qt/taskbar_progress.h"
#include "ui/pane_table.h"

class CMonitorLayout;
class CNavGLBar;
class CPallaskopView;
class IViewFrame;
class CPaneStatic;
class InstanceLink;
namespace platform {
class InstanceChannel;
}
class CPallaskopDoc;
class CProfileDlg;
class CSizingControlBarCF;
class CStatusPane;
class FrameCommands;
class IGatingPane;
class QLabel;
class QMenu;
class QMenuBar;

// Its taskbar entry shows the progress of every progress dialog of the program and asks for attention when a
// long run ends.
class CMainFrame : public QMainWindow, public FrameShell, public platform::TaskbarOwner, private AnimationTimer {
  Q_OBJECT

 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  // The document the frame's commands act on (may be null). The frame does not own it.
  void SetDocument(CPallaskopDoc* doc);
  CPallaskopDoc* Doc() const { return doc_; }
  QWidget* TaskbarWindow() override { return this; }
  // For tests: monitors to use instead of the screens.
  void SetMonitorLayout(std::unique_ptr<CMonitorLayout> layout);

  // ---- status bar ----
  bool ResizeStatusPane(int pane, int delta);
  bool ResetStatusPaneWidths();
  // The width set for pane 1 to 6 (the default, a stored one or the user's); pane 0's actual width.
  int StatusPaneWidth(int pane) const;
  // Panes 0 (the stretching one) to 6; null for others.
  CStatusPane* StatusPane(int pane) const;
  std::string StatusPaneText(int pane) const;
  static QStatusBar* GetMainStatusBar();

  // ---- the scale bar of status pane 6 and the preference commands (main_frame_preferences.cpp) ----
  // zoom: the display scale (1 = one image pixel per screen pixel); pixelSize in micrometres; hide
  // empties the pane.
  void UpdateScaleBar(double zoom, double pixelSize, bool hide);
  void FitScaleBarToStatusPane();
  CPaneStatic* ScaleBarPane() const { return scaleBar_; }
  void OnPreferencesViewing();     // 32797 "Preferences at Viewing"
  void OnPreferencesLoadSave();    // 32795 "Preferences at Loading/Saving"
  void OnPreferencesLayout();      // 32934 "Preferences Layout"
  void OnPreferencesAnnotation();  // 32927 "Preferences Annotation"

  // ---- the save commands (main_frame_save.cpp, over voi_export/save_commands.h) ----
  void OnSaveCorDataset();  // 32804
  void OnSaveSagDataset();  // 32808
  void OnSaveTraDataset();  // 32855
  void OnSaveCorImage();    // 32802
  void OnSaveSagImage();    // 32806
  void OnSaveTraImage();    // 32857

  // ---- panes ----
  CSizingControlBarCF* Bar(FramePane pane) const;
  CSizingControlBarCF* Bar(const std::string& caption) const;
  // The pane bars' table, as the subsystems filled it.
  const PaneTable& Panes() const { return panes_; }
  // Enables or disables the dialog of every pane bar.
  void EnablePaneDialogs(bool enable);
  // Restores the stored layout (docking and sizes) and the window rect, then keeps the panes on the
  // frame's monitor. Called once after construction.
  void RestoreLayout();
  // Stores the bar layout and the window rect.
  void SaveLayout();

  // ---- menus ----
  // The command table's menus, toolbar and keys, and the route of every command (frame_commands.h).
  FrameCommands& Commands() const { return *commands_; }
  void OnEngineeringMode();
  static bool SetMenuPopup(QMenuBar* menu, const std::string& name, bool remove, QMenu* popup, int position);
  static int FindMenuItem(QMenuBar* menu, const std::string& name);

  // ---- the view and the end-to-end report ----
  // The widget in the frame's middle (the view); until one is set an empty one stands there.
  void SetViewWidget(QWidget* view);
  // Makes the view over the document and attaches it and the navigator to the document's host; the
  // document then opens datasets into the panes. DetachView (also by SetDocument) deletes the view.
  void AttachView();
  void DetachView();
  CPallaskopView* View() const { return view_; }
  // The frame as a view sees it (null without a document).
  IViewFrame* ViewFrame();
  // The 3D navigator draws its scene again (nothing without it).
  void RedrawNavigator();
  // The image panes the report describes: name, widget and the slice it shows.
  struct ReportPane {
    std::string name;
    QPointer<QWidget> widget;
    std::function<int()> slice;
    // The image's rectangle in the widget and its size; false when the pane holds none.
    std::function<bool(IRect& rect, ISize& size)> image;
  };
  void SetReportPanes(std::vector<ReportPane> panes);
  E2EReport Report() const;

  // ---- the routines ----
  FrameOpen& Open() { return open_; }
  RegistrationModes& Registration() { return registration_; }
  Animation& AnimationControl() { return animation_; }
  IRegistrationPane& Registration2DPane() const { return *reg2D_; }
  // The profile pane's dialog.
  CProfileDlg* ProfilePane() const { return profile_; }
  IRegistrationPane& Registration3DPane() const { return *reg3D_; }
  // Replaces the registration panes' answers (tests fake loaded images and busy runs).
  void SetRegistrationPanes(IRegistrationPane* pane2D, IRegistrationPane* pane3D);
  // The close routine; false when the close is refused.
  bool OnClose();

  // ---- instance link (frame_link.cpp) ----
  // Command 32928 "Enable Link Function": the link dialog, or the end of the link.
  void OnEnableLink();
  // Sends the document's own link record to the other instances (when it may be sent).
  void BroadcastLinkRecord();
  // The receiving steps of a peer's copy-data packet; true when the link message was posted.
  bool OnCopyData(int32_t senderPid, uint32_t dwData, std::span<const uint8_t> data);
  // Applies the received link record (the handler of the posted link message).
  void OnLinkMessage();
  // The channel to the other running instances; without one the link stays in this process.
  void SetInstanceChannel(std::unique_ptr<platform::InstanceChannel> channel);
  InstanceLink& Link() { return *link_; }

  // ---- FrameShell ----
  FrameDocument* Document() override;
  bool IsPaneVisible(FramePane pane) const override;
  void ShowPane(FramePane pane, bool show) override;
  void SetStatusText(int pane, const std::string& text) override;
  void SetTitleBase(const std::string& title) override;
  std::string TitleBase() const { return titleBase_; }
  void UpdateFrameTitle() override;
  void RedrawNow() override;
  void Invalidate() override;
  bool AnimationRunning() const override { return animation_.Running(); }
  void StartAnimation() override;
  void StopAnimation(int delayMs) override;
  // The stop the document, the view and the panes ask for (their host's StopAnimation): the timer is
  // killed and the window redrawn later, but nothing is pumped, so no pending click or open runs inside
  // their call. The frame's own commands stop with StopAnimation, which pumps.
  void StopAnimationInCall(int delayMs);
  bool FileExists(const std::string& file) const override;
  void RunAfter(int milliseconds, std::function<void()> action) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 public:
  // Opens a file by name as a dropped one (FrameOpen::OpenFileByName) once the command that queued it
  // has returned (no event loop runs deeper than `loopLevel`, the level it was queued at: the command's
  // boxes included), nothing is read or worked on and no long operation runs, checking again every
  // 100 ms until then: the document's after-saving open, queued by the document (IDocumentHost::QueueOpen).
  void OpenWhenIdle(const std::string& file, int loopLevel);

 private:
  // A dropped or queued file: opened by the frame's route, and on success into the application's list.
  void OpenByName(const std::string& file);
  friend class FrameCommands;
  class DocAdapter;
  class AnimationAdapter;
  class SwitchablePane;
  class LinkAdapter;

  int Start(int periodMs) override;
  void Kill(int id) override;

  void CreateStatusBar();
  void CreateToolBarAndMenus();
  void CreatePanes();
  CSizingControlBarCF* CreateBar(const PaneEntry& entry);
  // The dialog of a pane bar as `Pane`; null when the bar or its dialog is of another kind.
  template <class Pane>
  Pane* PaneDialog(FramePane pane) const;
  void HideAllButImageControl();
  void RestoreBarState();
  void RestoreWindowRect();
  void KeepPanesOnMonitor();
  void ConnectMessages();
  void CreateLink();

  CPallaskopDoc* doc_ = nullptr;
  std::unique_ptr<DocAdapter> docAdapter_;
  std::unique_ptr<AnimationAdapter> animationDoc_;
  std::unique_ptr<CMonitorLayout> monitors_;
  std::string titleBase_;
  std::array<QLabel*, 7> statusPanes_{};
  CPaneStatic* scaleBar_ = nullptr;
  PaneTable panes_;
  std::vector<CSizingControlBarCF*> bars_;  // in the table's order
  CNavGLBar* navigator_ = nullptr;
  CPallaskopView* view_ = nullptr;
  IRegistrationPane* reg2D_ = nullptr;
  IRegistrationPane* reg3D_ = nullptr;
  // The view's gestures in the registration modes reach the pane of their dimension.
  RegistrationSeams registrationSeams_;
  IGatingPane* gating_ = nullptr;
  CProfileDlg* profile_ = nullptr;
  std::unique_ptr<SwitchablePane> pane2D_;
  std::unique_ptr<SwitchablePane> pane3D_;
  QMenu* advancedMenu_ = nullptr;
  FrameCommands* commands_ = nullptr;
  std::unique_ptr<IOverlayOptionsDialog> overlayOptions_;  // the dialog of 32883
  RegistrationModes registration_;
  FrameOpen open_;
  Animation animation_;
  bool layoutSaved_ = false;
  std::vector<ReportPane> reportPanes_;
  std::unique_ptr<LinkAdapter> linkHost_;
  std::unique_ptr<InstanceLink> link_;
};
