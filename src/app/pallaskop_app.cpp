#include "app/pallaskop_app.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>

#include "app/about_dlg.h"
#include "app/command_line.h"
#include "app/e2e_report.h"
#include "app/frame_commands.h"
#include "app/frame_multi_voi.h"
#include "app/main_frame.h"
#include "app/version_check.h"
#include "dataset/file_names.h"
#include "dataset/recognition.h"
#include "dataset/sequence_scan.h"
#include "dataset/version.h"
#include "display/nav_bar.h"
#include "display/nav_dlg.h"
#include "display/navigator/nav_gl_bar.h"
#include "display/navigator/nav_gl_dlg.h"
#include "display/pallaskop_view.h"
#include "document/annotation_settings.h"
#include "document/pallaskop_doc.h"
#include "document/recent_files.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "platform/qt/help.h"
#include "platform/qt/instance_channel.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/modal_dialog.h"
#include "platform/qt/prompt_service.h"
#include "registration/img_overlay_dlg.h"
#include "registration/overlay_document.h"
#include "ui/ui_services.h"
#include "voi_export/model/multi_voi_model.h"
#include "voi_export/multi_voi_dlg.h"

namespace {

CPallaskopApp* theApp = nullptr;

constexpr const char* kAcceptedExtensions[] = {"bmp", "tif", "img", "prj", "jpg", "f4f", "hdr", "png", "dcm"};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

const char* AnswerName(int answer) {
  switch (answer) {
    case platform::kIdOk: return "OK";
    case platform::kIdCancel: return "Cancel";
    case platform::kIdAbort: return "Abort";
    case platform::kIdRetry: return "Retry";
    case platform::kIdIgnore: return "Ignore";
    case platform::kIdYes: return "Yes";
    case platform::kIdNo: return "No";
  }
  return "?";
}

// "/m1 ... /C" with a file to open: the automatic task saves the VOIs and the program ends after it,
// whatever its outcome. Without a file nothing runs and the program stays.
bool ClosesItself(const CPallaskopCommandLine& commandLine) {
  return commandLine.multiVoiMode == 2 && commandLine.exitFlag != 0 && commandLine.fileName.size() > 3;
}

// A prompt of a run that nobody watches, as standard error tells it: the box's title and text (a dialog's
// name) and the answer it took.
std::string UnattendedLine(const platform::PromptRecord& prompt, int answer) {
  const std::string asked = prompt.kind == platform::PromptKind::kMessageBox
                                ? prompt.message.title + ": " + prompt.message.text
                                : prompt.Describe();
  return asked + (asked.empty() || asked.back() == '\n' ? "" : "\n") + "  (answered " + AnswerName(answer) + ")\n";
}

}  // namespace

CPallaskopApp::CPallaskopApp(int& argc, char** argv) : out_(&std::cout), err_(&std::cerr) {
  if (!QCoreApplication::instance()) {
    ownApplication_ = std::make_unique<QApplication>(argc, argv);
    // Numbers in files are written locale-free; keep the C runtime's number format fixed as well.
    std::setlocale(LC_NUMERIC, "C");
  }
  // Prompts, progress windows and the message pump show and run Qt's windows.
  InstallUiServices();
  for (int i = 1; i < argc; ++i) words_.emplace_back(argv[i]);
  probe_ = MakeFileSystemProbe();
  theApp = this;
}

CPallaskopApp::~CPallaskopApp() {
  Disconnect();
  host_.reset();
  if (frame_) frame_->SetDocument(nullptr);
  frame_.reset();
  doc_.reset();
  if (theApp == this) theApp = nullptr;
}

CPallaskopApp* CPallaskopApp::Instance() { return theApp; }

// Ends the idle work: the host and the document it reaches may be gone before the Qt application is.
void CPallaskopApp::Disconnect() {
  for (const QMetaObject::Connection& connection : connections_) QObject::disconnect(connection);
  connections_.clear();
  platform::SetIdleHandler({});
}

void CPallaskopApp::SetStartupHost(std::unique_ptr<StartupHost> host) { host_ = std::move(host); }
void CPallaskopApp::SetFileSystemProbe(std::unique_ptr<FileSystemProbe> probe) { probe_ = std::move(probe); }
void CPallaskopApp::SetOutput(std::ostream& out) { out_ = &out; }
void CPallaskopApp::SetErrorOutput(std::ostream& err) { err_ = &err; }

int CPallaskopApp::Run() {
  if (!InitInstance()) return exitCode_;
  // The frame was shown at start-up: hidden now, it was closed while start-up pumped messages.
  if (frame_ && !frame_->isVisible()) quitRequested_ = true;
  if (!quitRequested_) {
    inExec_ = true;
    QApplication::exec();
    inExec_ = false;
  }
  const int code = ExitInstance();
  return taskExitCode_ != 0 ? taskExitCode_ : code;
}

namespace {

// Why the automatic task saved nothing from a dataset it does not apply to: a cross-section dataset
// in another viewing mode, or a dataset of another type, named as it was recognised.
std::string NoVoiSavedText(const DatasetState& dataset) {
  const int32_t type = dataset.dsInfoOrig.iDatasetType;
  const char* file = dataset.sFileName.c_str();
  if (type == kDatasetCrossSection || type == kDatasetCrossSectionNoRecord)
    return platform::FormatC("No VOI is saved: %s is not a cross-section dataset viewed in 2D or 3D.", file);
  // A series that lacks an image names it: that file is what made the series one of another type.
  std::string missing;
  if (type == kDatasetCrossSectionCorrupted || type == kDatasetCrossSectionCorruptedNoRecord)
    missing = MissingImageBesideBlock(dataset.sFileName, dataset.dsInfoOrig, static_cast<int8_t>(dataset.nSeqDigits));
  if (!missing.empty()) missing = ", " + missing + " is missing";
  return platform::FormatC(
      "No VOI is saved: %s was recognised as %s (dataset type %d)%s; the multi-VOI task takes only cross-section "
      "images (dataset types 20 and 23) viewed in 2D or 3D.",
      file, DatasetTypeName(type).c_str(), type, missing.c_str());
}

}  // namespace

bool CPallaskopApp::InitInstance() {
  // The idle work runs when the loop is about to wait, and in every PumpPendingMessages.
  platform::SetIdleHandler([this](int count) { OnIdle(count); });
  connections_.push_back(QObject::connect(QAbstractEventDispatcher::instance(),
                                          &QAbstractEventDispatcher::aboutToBlock, [this] { OnIdle(0); }));
  connections_.push_back(QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [this] { Quit(); }));

  recentFiles_.Load();

  CPallaskopCommandLine commandLine;
  commandLine.ParseWords(words_, *probe_);
  for (const std::string& line : commandLine.outputLines) *out_ << line;
  out_->flush();
  if (commandLine.helpRequested) {
    const std::string usage = UsageText();
    *out_ << usage << '\n';
    out_->flush();
    platform::MessageBox(usage, "Pallaskop", platform::MsgButtons::kOk, platform::MsgIcon::kInformation);
    exitCode_ = 0;
    return false;
  }

  // A run that closes itself has nobody to answer: from the first window on, every box and dialog takes
  // its default answer unseen, its text going to standard error, and nothing opens a browser.
  const bool closesItself = ClosesItself(commandLine);
  std::optional<platform::UnattendedPrompts> unattended;
  if (closesItself)
    unattended.emplace([this](const platform::PromptRecord& prompt, int answer) {
      *err_ << UnattendedLine(prompt, answer);
      err_->flush();
    });

  // The document reads the preferences as it is made; the view and the frame's document host come with
  // their own parts.
  doc_ = std::make_unique<CPallaskopDoc>(nullptr);
  doc_->SetWorkerCount(MachineWorkerCount());
  InstallOverlayServices(*doc_, RunChannelOverlayDialog);
  frame_ = std::make_unique<CMainFrame>();
  frame_->SetDocument(doc_.get());
  frame_->AttachView();
  doc_->SetPreferencesLoadSaveDialog([frame = frame_.get()](CPallaskopDoc&) { frame->OnPreferencesLoadSave(); });
  OpenInstanceChannel();
  frame_->RestoreLayout();
  if (!host_) host_ = std::make_unique<FrameStartupHost>(frame_.get(), doc_.get());
  frame_->show();

  host_->ReadAnnotationSettings();
  if (commandLine.iconFlag) host_->MinimiseFrame();
  if (commandLine.fileName.size() > 3) OpenCommandLineFile(commandLine);
  host_->RefreshPanes();
  // The welcome page of a new version waits for a start that somebody watches.
  if (closesItself) return true;

  VersionInfo version{};
  const bool versionRead = ReadVersionInfo(&version, nullptr, 3) != 0;
  CheckLaunchVersion(versionRead ? version.versionText : nullptr, [this] { ShowWelcomePage(); });
  return true;
}

// Other running instances of this user: the link's records and the colour-scale and curve broadcasts.
// In an unsafe runtime folder the channel stays closed and both stay within this process.
void CPallaskopApp::OpenInstanceChannel() {
  auto channel = std::make_unique<platform::InstanceChannel>();
  if (channel->IsOpen()) channel->ForwardBroadcasts();
  frame_->SetInstanceChannel(std::move(channel));
}

void CPallaskopApp::OpenCommandLineFile(const CPallaskopCommandLine& commandLine) {
  const std::string& file = commandLine.fileName;
  const std::string ext = Lower(GetFileExt(file));
  // A run that closes itself ends, failed, where it cannot go on.
  const bool closesItself = ClosesItself(commandLine);
  if (std::find(std::begin(kAcceptedExtensions), std::end(kAcceptedExtensions), ext) == std::end(kAcceptedExtensions)) {
    const std::string text =
        platform::FormatC("Invalid data file %s (wrong format: invalid ext %s)!", file.c_str(), ext.c_str());
    if (closesItself) EndAfterTask({true, 1, text});
    else platform::MessageBox(text, "Warning!");
    return;
  }
  int digits = commandLine.digitCount & 0xFF;
  if (digits == 0) {
    int8_t detected = 0;
    GetFilePrefix(file, kDefaultDigits, &detected);
    digits = detected > 8 ? 4 : detected;
  }
  host_->OpenDatasetFromFile(file, digits, 1);

  const StartupDataset opened = host_->OpenedDataset();
  if (opened.currentFile.size() <= 4 || opened.viewingMode < 1 || opened.viewingMode > 7) {
    if (closesItself) EndAfterTask({true, 1, platform::FormatC("No dataset could be opened from %s.", file.c_str())});
    return;
  }
  const bool singleImage = opened.viewingMode == 1 && opened.totalSeq < 2;
  host_->UpdateRecentFiles(opened.currentFile, singleImage ? 0 : opened.digitCount);
  // The demo start (scripts/run.sh) asks for the three views at once.
  const char* for3D = std::getenv("PALLASKOP_OPEN_FOR_3D");
  if (for3D && std::string(for3D) == "1" && opened.viewingMode == 1 && !singleImage) {
    host_->LoadFor3D();
    return;
  }
  if (commandLine.multiVoiMode == 0) {
    if (opened.startAnimationAutomatically && opened.viewingMode == 1 && opened.filesFound > 1)
      PendingAnimationStart.exchange(1);
    return;
  }
  EndAfterTask(host_->RunAutoMultiVoi(commandLine));
}

void CPallaskopApp::EndAfterTask(const StartupHost::AutoTaskEnd& end) {
  if (!end.endProgram) return;
  // The program ends through its own shutdown, so that the dataset's paged volume and temporary files
  // go; a failed task leaves its reasons and a non-zero exit code to whoever started it.
  if (!end.reasons.empty()) *err_ << end.reasons << (end.reasons.back() == '\n' ? "" : "\n");
  err_->flush();
  taskExitCode_ = end.exitCode;
  host_->CloseDatasetForExit();
  out_->flush();
  Quit();
}

// For the end-to-end tests: at the first idle moment with the document idle, and again whenever the
// status bar changes after it (the read-out under the cursor, the zoom), so that a test that moves the
// mouse or presses a key reads what the window then says.
void CPallaskopApp::WriteReportWhenIdle() {
  if (!frame_ || !doc_) return;
  const char* file = std::getenv("PALLASKOP_E2E_REPORT");
  if (!file || !*file) return;
  if (doc_->Busy().ReadingFlag.load() != 0 || doc_->Jobs().WorkerBusy.load() != 0 || doc_->Busy().BusyFlag.load() != 0)
    return;
  if (reportWritten_ && frame_->Report().statusTexts == reportedStatus_) return;
  const E2EReport report = frame_->Report();
  // The next report replaces the last one whole, so that a reader never sees two mixed.
  const std::string next = std::string(file) + ".next";
  std::remove(next.c_str());
  if (WriteE2EReport(next, report)) std::rename(next.c_str(), file);
  reportWritten_ = true;
  reportedStatus_ = report.statusTexts;
}

void CPallaskopApp::ShowWelcomePage() { platform::ShowHelpTopic("Welcome2PK.htm", frame_.get()); }

bool CPallaskopApp::OnIdle(int) {
  WriteReportWhenIdle();
  if (frame_) frame_->Commands().OnIdle();
  // Taken before the calls: stopping the animation may pump messages, and the nested idle pass must
  // not start it a second time.
  if (frame_ && PendingAnimationStart.load() == 1 && PendingAnimationStart.exchange(0) == 1) {
    host_->StopAnimation(50);
    host_->StartAnimation();
  }
  return false;
}

// A quit asked for while start-up pumps messages is kept, and the loop is not entered; inside the loop
// (also from a handler that pumps) the loop ends once the handler returns.
void CPallaskopApp::Quit() {
  quitRequested_ = true;
  if (inExec_) QCoreApplication::exit(0);
}


int CPallaskopApp::ExitInstance() {
  recentFiles_.Save();
  Disconnect();
  // Closing the document writes the preferences.
  if (frame_) frame_->SetDocument(nullptr);
  doc_.reset();
  return 0;
}

void CPallaskopApp::OnAppAbout() {
  CAboutDlg about(doc_ ? std::optional<std::string>(doc_->ProgramFolderPath()) : std::nullopt, frame_.get());
  platform::ExecDialog(about);
}

void FrameStartupHost::ReadAnnotationSettings() {
  if (!doc_) return;
  std::string discarded;
  ReadDocumentAnnotationSettings(*doc_, discarded);
}

void FrameStartupHost::MinimiseFrame() {
  if (frame_) frame_->showMinimized();
}

void FrameStartupHost::OpenDatasetFromFile(const std::string& fileName, int digits, int animationFlag) {
  if (frame_) frame_->Open().OpenDatasetFromFile(fileName, digits, animationFlag);
}

void FrameStartupHost::UpdateRecentFiles(const std::string& fileName, int digits) {
  ::UpdateRecentFiles(fileName, digits);
  if (CPallaskopApp* app = CPallaskopApp::Instance()) app->RecentFiles().Add(fileName);
}

void FrameStartupHost::LoadFor3D() {
  if (frame_) frame_->Open().OnLoadFor3D();
}

void FrameStartupHost::StopAnimation(int waitMs) {
  if (frame_) frame_->StopAnimation(waitMs);
}

void FrameStartupHost::StartAnimation() {
  if (frame_) frame_->StartAnimation();
}

StartupHost::AutoTaskEnd FrameStartupHost::RunAutoMultiVoi(const CPallaskopCommandLine& commandLine) {
  if (!frame_ || !doc_) return {};
  // A run that closes itself has nobody to answer a box: its outcome goes to the exit code instead.
  const bool closesItself = ClosesItself(commandLine);
  FrameMultiVoi multiVoi(*frame_);
  AutoTaskRequest request;
  request.listFile = commandLine.vlfPath;
  request.currentFile = doc_->Dataset().sFileName;
  request.digits = doc_->Dataset().nSeqDigits;
  if (C3DROIDlg* pane = multiVoi.MultiVoiPane()) {
    request.useDefaultList = pane->Model().options.useDefaultList;
    request.defaultListPath = pane->Model().options.defaultListPath;
    request.removeOriginals = pane->Model().options.removeOriginals;
  }
  request.mode = commandLine.multiVoiMode;
  request.exitAfter = commandLine.exitFlag != 0;
  const std::string busy = AutoMultiVoiBusyText(request);
  doc_->SetBusyState(1, busy.c_str());
  AutoMultiVoiTexts texts;
  bool ok = false;
  try {
    const std::string list = commandLine.vlfPath.size() > 4 ? commandLine.vlfPath : std::string();
    ok = ::RunAutoMultiVoi(multiVoi, texts, false, list, commandLine.multiVoiMode == 2);
  } catch (const std::exception& e) {
    ok = false;
    texts.errors += e.what();
  } catch (...) {
    ok = false;
  }
  doc_->SetBusyState(0, nullptr);
  AutoTaskEnd end;
  if (closesItself) {
    // What went wrong on the way (a list that was not found, an output that another save replaced while
    // this one ran) is written also when the task succeeded. A run asked to save that saved nothing (a
    // dataset the task does not apply to) has failed as well.
    end.endProgram = true;
    end.reasons = texts.errors + texts.notices;
    if (!ok || texts.interrupted || !texts.saved) {
      end.exitCode = 1;
      if (ok && !texts.interrupted && end.reasons.empty()) end.reasons = NoVoiSavedText(doc_->Dataset());
      if (end.reasons.empty()) end.reasons = "Automatic multi-VOI task failed.";
    }
    return end;
  }
  if (texts.interrupted) return end;
  if (!ok)
    platform::MessageBox(texts.errors, "Attention", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, frame_);
  else if (commandLine.multiVoiMode == 2)
    platform::MessageBox(texts.info, "Attention", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, frame_);
  return end;
}

void FrameStartupHost::CloseDatasetForExit() {
  if (!doc_) return;
  doc_->InterruptAndWait(3, 1);
  doc_->CloseDataset(1, 0, 0);
}

void FrameStartupHost::RefreshPanes() {
  // The image-control pane reads the opened dataset's ranges and positions; the 3D navigation pane takes
  // the document again, and with it the stored background.
  if (!doc_ || !frame_) return;
  if (auto* bar = qobject_cast<CNavBar*>(frame_->Bar(FramePane::kImageControl))) bar->Dialog()->RefreshFromDocument();
  if (auto* bar = qobject_cast<CNavGLBar*>(frame_->Bar(FramePane::kNavigation3D)))
    bar->Dialog()->AttachDocument(doc_, frame_->View());
}

StartupDataset FrameStartupHost::OpenedDataset() {
  if (!doc_) return {};
  return {doc_->Dataset().sFileName,
          doc_->Dataset().ViewingMode,
          doc_->Dataset().dsInfoOrig.iTotalSeq,
          doc_->Dataset().dsInfoOrig.iFoundSeq,
          doc_->Dataset().nSeqDigits,
          doc_->Prefs().bAutoAnimation != 0};
}
