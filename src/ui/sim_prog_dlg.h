// The progress window of every long operation that runs on the user-interface thread. It is modeless
// and has no loop of its own: the operation calls it between units of work.
//
//   CSimProgDlg progress;
//   progress.Create(CSimProgDlg::kTemplateId, mainWindow);
//   progress.StartProgress(mainFrame, true);
//   progress.PlaceProgressDialog(0);
//   progress.SetWindowText("Loading"); progress.ShowWindow(); progress.SetText(" Busy ..."); progress.SetProgressPercent(0);
//   for (...) { if (progress.PumpMessages()) { reasons += "\nUser interruption. "; break; } ...; progress.SetProgressPercent(p); }
//
// While it has a window it counts as a long operation (platform::LongOperationRunning()).
//
// It stays pressable whatever modal dialog is up: the toolkit lets a modal dialog block every window
// that it does not own, so a window made or shown while one is up goes over the top modal dialog (it is
// still placed over its own parent). An operation started from a dialog's handler, or one whose window
// belongs to a window that a modal dialog blocks, can thus be stopped.
#pragma once

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/qt/message_pump.h"
#include "platform/qt/taskbar_progress.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

class CSimProgDlg {
 public:
  static constexpr int kTemplateId = 133;

  explicit CSimProgDlg(QWidget* parent = nullptr);
  ~CSimProgDlg();
  CSimProgDlg(const CSimProgDlg&) = delete;
  CSimProgDlg& operator=(const CSimProgDlg&) = delete;

  // Clears the cancel flag and creates the (hidden) window over `parent`. False, leaving the object
  // without a window, for an unknown template.
  bool Create(int templateId, QWidget* parent);
  // Sets the owner whose taskbar entry shows the progress; false for a null owner.
  bool StartProgress(platform::TaskbarOwner* owner, bool showTaskbarProgress);
  // Over the parent: 1 bottom-left, 2 bottom-right, 3 top-right, 4 top-left, other values centred;
  // without a parent only 0 places it (centred on the screen).
  void PlaceProgressDialog(int corner);
  void SetProgressPercent(int percent);
  // Lets the program run (PumpPendingMessages) and returns the cancel flag; 0 without a window.
  int PumpMessages();
  // The Stop button, Escape and closing the window: asks first when bConfirmStop is set, then raises
  // the cancel flag and disables Stop. The window stays.
  void OnStop();

  bool HasWindow() const { return window_ != nullptr; }
  QDialog* Window() const;
  // Window calls that do nothing without a window. Shown, the window is the active one, so that Escape
  // reaches it; the window active before it is active again once it goes.
  void SetWindowText(const std::string& title);
  void ShowWindow();
  // The status line; a text wider than the line widens the window to fit it (never narrower, at most the
  // screen's width), and the line shows the text from its start.
  void SetText(const std::string& text);

  std::atomic<int32_t> bCancelled{0};
  std::string sStopCaption;
  int32_t bHideBar = 0;
  int32_t bConfirmStop = 0;
  platform::TaskbarOwner* pOwnerFrame = nullptr;
  // The controls; null without a window.
  QLineEdit* ctlText = nullptr;
  QProgressBar* ctlProgress = nullptr;
  QPushButton* ctlStop = nullptr;

 private:
  void OnInitDialog();
  void DestroyWindow();
  // Puts the window over the top modal dialog when that dialog would block it.
  void StayOverModalDialog();
  // Widens the window and the controls that span it (the status line, the bar, the line under them),
  // moving Stop along, until `text` fits the status line.
  void FitText(const QString& text);

  // The parent may destroy the window first.
  QPointer<QDialog> window_;
  // The parent given to Create, over which the window is placed; the window's own parent may be a modal
  // dialog instead.
  QPointer<QWidget> placedOver_;
  QPointer<QWidget> activeBefore_;
  std::unique_ptr<platform::LongOperationScope> busy_;
};
