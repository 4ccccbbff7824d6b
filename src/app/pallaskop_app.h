// The application object: owns the Qt application, starts the program from its command line, runs the
// message loop and the idle work, and ends the program.
#pragma once

#include <QMetaObject>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/recent_file_list.h"
#include "app/startup_host.h"

class CMainFrame;
class CPallaskopDoc;
class CPallaskopCommandLine;
class FileSystemProbe;
class QApplication;

class CPallaskopApp {
 public:
  // Creates the Qt application unless one exists already (tests make their own). `argc` must outlive
  // the object.
  CPallaskopApp(int& argc, char** argv);
  ~CPallaskopApp();
  CPallaskopApp(const CPallaskopApp&) = delete;
  CPallaskopApp& operator=(const CPallaskopApp&) = delete;

  // The one instance, or null.
  static CPallaskopApp* Instance();

  // Start-up, the message loop and the end; the process's exit code.
  int Run();
  // Start-up; false ends the program before the message loop (see ExitCode).
  bool InitInstance();
  // Starts a pending animation once a main window exists.
  bool OnIdle(int count);
  int ExitInstance();
  void OnAppAbout();
  // Ends the message loop, also when asked before it runs or from inside PumpPendingMessages.
  void Quit();

  // 0 after "/?", 1 when start-up failed otherwise; after the loop, Run's code (non-zero when an
  // automatic task that closed the program failed).
  int ExitCode() const { return exitCode_; }
  CMainFrame* MainFrame() const { return frame_.get(); }
  CPallaskopDoc* Document() const { return doc_.get(); }
  RecentFileList& RecentFiles() { return recentFiles_; }

  // Replacements for tests; each must be set before InitInstance.
  void SetStartupHost(std::unique_ptr<StartupHost> host);
  void SetFileSystemProbe(std::unique_ptr<FileSystemProbe> probe);
  void SetOutput(std::ostream& out);
  void SetErrorOutput(std::ostream& err);

  // 1 asks the idle handler to start the animation once; written by exchange only.
  std::atomic<int32_t> PendingAnimationStart{0};

 private:
  void OpenCommandLineFile(const CPallaskopCommandLine& commandLine);
  // Closes the program after an automatic task when the task asks for it.
  void EndAfterTask(const StartupHost::AutoTaskEnd& end);
  void OpenInstanceChannel();
  void ShowWelcomePage();
  void WriteReportWhenIdle();
  void Disconnect();

  std::unique_ptr<QApplication> ownApplication_;
  std::vector<QMetaObject::Connection> connections_;  // to the application, which may outlive this object
  std::vector<std::string> words_;
  std::unique_ptr<CPallaskopDoc> doc_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<StartupHost> host_;
  std::unique_ptr<FileSystemProbe> probe_;
  std::ostream* out_;
  std::ostream* err_;
  RecentFileList recentFiles_;
  int exitCode_ = 1;
  int taskExitCode_ = 0;  // a failed automatic task that closed the program
  bool quitRequested_ = false;
  bool reportWritten_ = false;
  std::vector<std::string> reportedStatus_;  // the status texts of the last report written
  bool inExec_ = false;
};

// The start-up host of the running program: the frame's and the document's members as they are built.
class FrameStartupHost : public StartupHost {
 public:
  FrameStartupHost(CMainFrame* frame, CPallaskopDoc* doc) : frame_(frame), doc_(doc) {}
  void ReadAnnotationSettings() override;
  void MinimiseFrame() override;
  void OpenDatasetFromFile(const std::string& fileName, int digits, int animationFlag) override;
  StartupDataset OpenedDataset() override;
  void UpdateRecentFiles(const std::string& fileName, int digits) override;
  void LoadFor3D() override;
  void StopAnimation(int waitMs) override;
  void StartAnimation() override;
  void RefreshPanes() override;
  AutoTaskEnd RunAutoMultiVoi(const CPallaskopCommandLine& commandLine) override;
  void CloseDatasetForExit() override;

 private:
  CMainFrame* frame_;
  CPallaskopDoc* doc_;
};
