// The prompt service: every message box, value prompt and file, folder, colour and font chooser of the
// program goes through these functions. Interactively they show the dialogs that the toolkit layer
// installs (SetPromptDialogs; the Qt ones in platform/qt/prompt_service.h), the value prompt the dialog
// its caller supplies. When a PromptScript is installed (tests), they show nothing: each prompt is
// recorded and answered from the script's queue, and a prompt the script did not expect is reported as
// a failure and answered like an Escape, so that a test fails instead of blocking. Without a script and
// without dialogs that a user can see (none installed, or a platform such as offscreen), every prompt is
// unexpected in the same way. The program's own modal dialogs pass here too (RunModalDialog, and
// platform/qt/modal_dialog.h for a QDialog), so that a run nobody watches shows none of them.
//
// User-interface thread only: the thread of the installed dialogs, else the thread that started the
// program. Texts are UTF-8. The owner of a prompt is the window it is shown over; it stays opaque here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/colorref.h"

class QWidget;

namespace platform {

// The answers carry the numbers the system's callers compare with.
enum MsgAnswer : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdAbort = 3,
  kIdRetry = 4,
  kIdIgnore = 5,
  kIdYes = 6,
  kIdNo = 7,
};

enum class MsgButtons { kOk, kOkCancel, kAbortRetryIgnore, kYesNoCancel, kYesNo, kRetryCancel };
enum class MsgIcon { kNone, kError, kQuestion, kWarning, kInformation };

struct MessageBoxRequest {
  std::string text;
  std::string title;
  MsgButtons buttons = MsgButtons::kOk;
  int defaultButton = 1;  // 1-based position among the buttons, left to right
  MsgIcon icon = MsgIcon::kNone;
};

// Shows a modal message box; returns the answer (kIdOk ...). Closing the box without a button gives
// the box's Escape answer (see EscapeAnswer).
int MessageBox(const MessageBoxRequest& request, QWidget* owner = nullptr);
int MessageBox(std::string text, std::string title, MsgButtons buttons = MsgButtons::kOk,
               MsgIcon icon = MsgIcon::kNone, int defaultButton = 1, QWidget* owner = nullptr);

// The buttons' answers in order, and the answer of Escape (Cancel when there is one, else No, else the
// first button).
std::vector<int> ButtonAnswers(MsgButtons buttons);
int EscapeAnswer(MsgButtons buttons);

// A value prompt: a message, up to four labelled text values and up to four check boxes.
struct ValuePromptRequest {
  std::string caption;  // the title shown
  std::string message;
  std::array<bool, 4> showValue{};
  std::array<std::string, 4> label;
  std::array<std::string, 4> value;  // in: the initial texts; out: the user's texts
  std::array<bool, 4> showCheck{};
  std::array<std::string, 4> checkText;
  std::array<int, 4> check{};  // in and out: 0 clear, 1 checked
  bool exclusive12 = false;
  bool hideCancel = false;
  int focus = 0;
};

// Asks for values. `interactive` shows the caller's dialog for the request, writes the answers into it
// and returns kIdOk or kIdCancel; it runs only when no script answers. On kIdCancel the request's
// values and checks are as the caller set them.
int AskValues(ValuePromptRequest& request, const std::function<int(ValuePromptRequest&)>& interactive);
// The same with the program's value dialog, which the toolkit layer installs (SetValuePromptDialog);
// without one, only a script answers.
int AskValues(ValuePromptRequest& request);
// The title of the program's value dialog when a request brings none.
inline constexpr const char* kValuePromptCaption = "      User input";

struct FileDialogRequest {
  bool save = false;           // a save chooser (else open)
  std::string title;           // empty: the chooser's own
  std::string initialFolder;
  std::string fileName;        // initial file name, may hold a folder
  std::string filter;          // "Bitmap files (*.bmp)|*.bmp|All files (*.*)|*.*||"
  int filterIndex = 1;         // 1-based entry of `filter` selected first
  std::string defaultExtension;  // without the dot: added to a typed name that has no extension
  bool multiSelect = false;    // open chooser: several files
  bool mustExist = true;       // open chooser: only existing files (false: a new name may be typed)
  bool confirmOverwrite = true;  // save chooser: ask before choosing an existing file
};

struct FileDialogResult {
  int answer = kIdCancel;  // kIdOk or kIdCancel
  std::vector<std::string> paths;
  int filterIndex = 0;  // 1-based entry chosen
};

FileDialogResult ChooseFile(const FileDialogRequest& request, QWidget* owner = nullptr);
// The same chooser shown by the caller's own dialog (`interactive`, run only when no script answers);
// null shows Qt's.
FileDialogResult ChooseFile(const FileDialogRequest& request, const std::function<FileDialogResult()>& interactive,
                            QWidget* owner = nullptr);

struct FolderRequest {
  std::string title;
  std::string initialFolder;
};
std::optional<std::string> ChooseFolder(const FolderRequest& request, QWidget* owner = nullptr);

struct ColorRequest {
  ColorRef initial = 0;
  std::string title;
};
std::optional<ColorRef> ChooseColor(const ColorRequest& request, QWidget* owner = nullptr);

// A font as the system's font records describe one.
struct FontSpec {
  std::string faceName;
  int32_t height = 0;  // negative: character height in pixels; positive: cell height in pixels
  int32_t weight = 400;  // 100..900, 400 normal, 700 bold
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  ColorRef color = 0;  // chosen together with the font when the request asks for effects
};

struct FontRequest {
  FontSpec initial;
  bool withEffects = true;  // offer colour, underline and strike-out
  std::string title;
};
std::optional<FontSpec> ChooseFont(const FontRequest& request, QWidget* owner = nullptr);

// ---- Scripted answers ------------------------------------------------------------------------------

enum class PromptKind { kMessageBox, kValues, kFile, kFolder, kColor, kFont, kDialog };

// One of the program's own modal dialogs, known by its name (its title).
struct DialogRequest {
  std::string name;
};

// One prompt as it was asked. Only the member of its kind is filled.
struct PromptRecord {
  PromptKind kind = PromptKind::kMessageBox;
  MessageBoxRequest message;
  ValuePromptRequest values;  // as asked, before the answer
  FileDialogRequest file;
  FolderRequest folder;
  ColorRequest color;
  FontRequest font;
  DialogRequest dialog;

  std::string Describe() const;  // one line: kind, title and text
};

// Answers prompts from a queue while it exists, records every prompt asked and reports every prompt it
// did not expect. Scripts nest; the latest one answers.
class PromptScript {
 public:
  PromptScript();
  // Reports answers that were queued and never asked for.
  ~PromptScript();
  PromptScript(const PromptScript&) = delete;
  PromptScript& operator=(const PromptScript&) = delete;

  // Each call queues the answer to one prompt of its kind.
  PromptScript& AnswerMessage(int answer);
  // Answers with what `answer` returns; it runs while the box is up, where a user would answer (a test
  // may run the box's own event loop in it).
  PromptScript& AnswerMessage(std::function<int(const MessageBoxRequest&)> answer);
  // Row n gets values[n] and box n checks[n] where given; the rest keep the caller's texts and states.
  PromptScript& AnswerValues(int answer, std::vector<std::string> values = {}, std::vector<int> checks = {});
  PromptScript& AnswerValues(std::function<int(ValuePromptRequest&)> answer);
  PromptScript& AnswerFile(std::vector<std::string> paths, int filterIndex = 0);  // 0: the request's index
  PromptScript& AnswerFolder(std::optional<std::string> folder);  // nullopt: cancelled
  PromptScript& AnswerColor(std::optional<ColorRef> color);
  PromptScript& AnswerFont(std::optional<FontSpec> font);
  // Cancels the next prompt of the kind (a message box gets its Escape answer).
  PromptScript& Cancel(PromptKind kind);

  const std::vector<PromptRecord>& Asked() const { return asked_; }
  const std::vector<std::string>& Failures() const { return failures_; }
  size_t PendingAnswers() const { return answers_.size(); }

  struct Answer;  // internal

 private:
  friend struct PromptGate;
  PromptScript& Queue(PromptKind kind, const std::function<void(Answer&)>& fill);
  PromptScript* outer_;
  std::vector<PromptRecord> asked_;
  std::vector<std::string> failures_;
  std::vector<std::unique_ptr<Answer>> answers_;
};

// The entries of a file-type filter in the form "Description|*.a;*.b|...||": pairs of description and
// patterns ("*.a;*.b"), in order.
std::vector<std::pair<std::string, std::string>> ParseFileFilter(const std::string& filter);

// The extension (without the dot) that a save chooser adds to a name typed without one while entry
// `filterIndex` (1-based) of the request's filter is chosen: the first pattern's when it names one
// ("*.png;*.x" gives "png"), else the request's default extension ("*.*", no such entry).
std::string SaveExtensionOf(const FileDialogRequest& request, int filterIndex);

// Where failures (unexpected prompts, unused answers) are reported besides a script's Failures(): the
// test programs make each one a test failure. The default (an empty function) writes to standard
// error. Returns the previous reporter.
using PromptFailureReporter = std::function<void(const std::string& failure)>;
PromptFailureReporter SetPromptFailureReporter(PromptFailureReporter report);

// Shows real dialogs even on a platform without a user (tests that drive a dialog with timers): true
// forces them, false returns to the platform's own judgement.
void ForceInteractivePrompts(bool force);

// ---- Nobody to answer -------------------------------------------------------------------------------

// A run that nobody watches (a batch run that closes itself): while one of these exists, no prompt is
// shown and no script is asked. Each prompt is handed to `report` and then answered as Enter would
// answer it: a message box with its default button, a value prompt with OK and its values as they
// stand; a chooser has no default and is cancelled. They nest; the latest one reports.
class UnattendedPrompts {
 public:
  using Report = std::function<void(const PromptRecord& prompt, int answer)>;
  explicit UnattendedPrompts(Report report);
  ~UnattendedPrompts();
  UnattendedPrompts(const UnattendedPrompts&) = delete;
  UnattendedPrompts& operator=(const UnattendedPrompts&) = delete;

  struct Gate;  // internal

 private:
  UnattendedPrompts* outer_;
  Report report_;
};

// Whether a run that nobody watches is under way (an UnattendedPrompts exists): nothing that needs a
// user (a dialog, a help page in a browser) may be started then.
bool PromptsUnattended();

// ---- The program's own dialogs ------------------------------------------------------------------------

// Runs one of the program's own modal dialogs: `show` shows it and returns its result, which is returned.
// In a run that nobody watches it is not shown: it is reported with `unattendedAnswer` (kIdOk: taken as
// accepted, kIdCancel: as cancelled) and nullopt is returned, for the caller to take that outcome. A
// script neither records nor answers these dialogs: tests drive them as a user would.
std::optional<int> RunModalDialog(const DialogRequest& request, int unattendedAnswer, const std::function<int()>& show);

// The answer of a message box's default button (the first button's when the default is out of range).
int DefaultAnswer(const MessageBoxRequest& request);

// ---- The dialogs a user sees ------------------------------------------------------------------------

// What the toolkit layer gives the service: its thread and the dialogs themselves, each modal, each
// returning the answer as the functions above do.
class PromptDialogs {
 public:
  virtual ~PromptDialogs() = default;
  virtual bool OnUiThread() const = 0;
  // Whether a user can see and answer a dialog; `force` is ForceInteractivePrompts' setting.
  virtual bool CanShowDialogs(bool force) const = 0;
  virtual int ShowMessageBox(const MessageBoxRequest& request, QWidget* owner) = 0;
  virtual FileDialogResult ShowFileDialog(const FileDialogRequest& request, QWidget* owner) = 0;
  virtual std::optional<std::string> ShowFolderDialog(const FolderRequest& request, QWidget* owner) = 0;
  virtual std::optional<ColorRef> ShowColorDialog(const ColorRequest& request, QWidget* owner) = 0;
  virtual std::optional<FontSpec> ShowFontDialog(const FontRequest& request, QWidget* owner) = 0;
};

// Installs the dialogs (null: none); they must outlive their use.
void SetPromptDialogs(PromptDialogs* dialogs);

// Installs the value dialog of AskValues(request) (empty: none) and returns the one it replaces.
using ValuePromptDialog = std::function<int(ValuePromptRequest&)>;
ValuePromptDialog SetValuePromptDialog(ValuePromptDialog dialog);

}  // namespace platform
