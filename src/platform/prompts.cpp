/*
 * Routes every prompt through one gate that picks, per call, how it is answered: by the installed
 * dialogs, from the innermost PromptScript's queue, with the Enter answer of the innermost
 * UnattendedPrompts, or with the Escape-like value of an unexpected prompt. Each public function
 * copies its request into a PromptRecord and hands it to AnswerPrompt, which asks PromptGate::Pass
 * for a route and runs the matching lambda. The shared state is file-level: the active script and
 * unattended objects (each a stack linked through outer_ and restored by destructors), the failure
 * reporter, the force flag and the dialogs pointer. The gate checks the thread first, then
 * unattended, then the script, so an unattended run overrides any script.
 */
#include "platform/prompts.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

namespace platform {

// One queued answer; which fields matter depends on `kind`, and `cancel` overrides all of them.
struct PromptScript::Answer {
  PromptKind kind;
  std::function<int(ValuePromptRequest&)> values;
  int message = kIdCancel;
  std::function<int(const MessageBoxRequest&)> messageWith;  // set: answers the box instead of `message`
  bool cancel = false;  // the Escape answer of whatever was asked
  std::vector<std::string> paths;
  // 0 means the request's own filterIndex is kept in the result.
  int filterIndex = 0;
  std::optional<std::string> folder;
  std::optional<ColorRef> color;
  std::optional<FontSpec> font;
};

namespace {

// The innermost script; each constructor pushes itself here and its outer_ remembers the previous
// one.
PromptScript* activeScript = nullptr;
UnattendedPrompts* activeUnattended = nullptr;
PromptFailureReporter failureReporter;
bool forceInteractive = false;
// Not owned. While null, CanShowDialogs is false, so the interactive lambdas that dereference it
// are never run.
PromptDialogs* dialogs = nullptr;
// Static initialisation runs on the thread that starts the program.
const std::thread::id startingThread = std::this_thread::get_id();

// With no reporter installed, failures go to standard error with a "prompt service:" prefix.
void ReportFailure(const std::string& failure) {
  if (failureReporter)
    failureReporter(failure);
  else
    std::fprintf(stderr, "prompt service: %s\n", failure.c_str());
}

const char* KindName(PromptKind kind) {
  switch (kind) {
    case PromptKind::kMessageBox: return "message box";
    case PromptKind::kValues: return "value prompt";
    case PromptKind::kFile: return "file chooser";
    case PromptKind::kFolder: return "folder chooser";
    case PromptKind::kColor: return "colour chooser";
    case PromptKind::kFont: return "font chooser";
    case PromptKind::kDialog: return "dialog";
  }
  // Reached only for a value outside the enumerators.
  return "prompt";
}

// Without installed dialogs, the thread that ran static initialisation counts as the
// user-interface thread.
bool OnUiThread() { return dialogs ? dialogs->OnUiThread() : std::this_thread::get_id() == startingThread; }

// Whether a user can see and answer a dialog at all.
bool CanShowDialogs() { return dialogs && dialogs->CanShowDialogs(forceInteractive); }

}  // namespace

enum class Route { kInteractive, kScripted, kUnexpected, kUnattended };

// Gives the gate and RunModalDialog access to the innermost unattended object's private report;
// Report does nothing when none is active or its function is empty.
struct UnattendedPrompts::Gate {
  static UnattendedPrompts* Active() { return activeUnattended; }
  static void Report(const PromptRecord& record, int answer) {
    if (activeUnattended && activeUnattended->report_) activeUnattended->report_(record, answer);
  }
};

// Decides how a prompt is answered; records it and hands out the script's answer.
struct PromptGate {
  // The order matters: a wrong thread fails before anything else, and an unattended run is
  // answered before a script is consulted, so that script's queue is left untouched.
  static Route Pass(const PromptRecord& record, std::unique_ptr<PromptScript::Answer>& answer) {
    if (!OnUiThread()) {
      ReportFailure("prompt off the user-interface thread: " + record.Describe());
      return Route::kUnexpected;
    }
    if (UnattendedPrompts::Gate::Active()) return Route::kUnattended;
    PromptScript* script = activeScript;
    if (!script) {
      if (CanShowDialogs()) return Route::kInteractive;
      ReportFailure("unexpected " + record.Describe() + " (no answers queued)");
      return Route::kUnexpected;
    }
    // Recorded before the match check, so Asked() lists unexpected prompts too; prompts on the
    // other routes are never recorded.
    script->asked_.push_back(record);
    // Strictly first in, first out: a kind mismatch does not search further, and the front answer
    // stays queued, to be reported again by the destructor if never used.
    if (script->answers_.empty() || script->answers_.front()->kind != record.kind) {
      const std::string failure =
          "unexpected " + record.Describe() +
          (script->answers_.empty() ? std::string(" (no answers left)")
                                    : std::string(" (next answer is for a ") +
                                          KindName(script->answers_.front()->kind) + ")");
      script->failures_.push_back(failure);
      ReportFailure(failure);
      return Route::kUnexpected;
    }
    // Ownership moves to the caller so the answer outlives its removal from the queue while the
    // scripted lambda uses it.
    answer = std::move(script->answers_.front());
    script->answers_.erase(script->answers_.begin());
    return Route::kScripted;
  }
};

namespace {

PromptRecord RecordOf(PromptKind kind) {
  PromptRecord record;
  record.kind = kind;
  return record;
}

// Answers one prompt: shows the dialog, takes the script's answer, gives the unattended answer (reported
// as `answerCode`), or gives `unexpected`.
template <class Result, class Interactive, class Scripted>
Result AnswerPrompt(const PromptRecord& record, Result unexpected, Interactive interactive, Scripted scripted,
                    Result unattended, int answerCode) {
  // Left null on every route but kScripted, the only one that dereferences it.
  std::unique_ptr<PromptScript::Answer> answer;
  switch (PromptGate::Pass(record, answer)) {
    case Route::kInteractive: return interactive();
    case Route::kScripted: return scripted(*answer);
    case Route::kUnattended:
      UnattendedPrompts::Gate::Report(record, answerCode);
      return unattended;
    case Route::kUnexpected: break;
  }
  return unexpected;
}

// A chooser answered by nobody is cancelled, as an unexpected one is.
template <class Result, class Interactive, class Scripted>
Result AnswerPrompt(const PromptRecord& record, Result unexpected, Interactive interactive, Scripted scripted) {
  // An unattended chooser returns the same value as an unexpected one and is reported as
  // kIdCancel.
  return AnswerPrompt(record, unexpected, interactive, scripted, unexpected, int{kIdCancel});
}

}  // namespace

// Example: a message box titled "Save" with text "Quit?" gives `message box "Save": "Quit?"`; an
// empty body drops the colon part.
std::string PromptRecord::Describe() const {
  std::string text = KindName(kind);
  auto add = [&](const std::string& title, const std::string& body) {
    text += " \"" + title + "\"";
    if (!body.empty()) text += ": \"" + body + "\"";
  };
  switch (kind) {
    case PromptKind::kMessageBox: add(message.title, message.text); break;
    case PromptKind::kValues: add(values.caption, values.message); break;
    case PromptKind::kFile: add(file.title, file.fileName); break;
    case PromptKind::kFolder: add(folder.title, folder.initialFolder); break;
    case PromptKind::kColor: add(color.title, {}); break;
    case PromptKind::kFont: add(font.title, font.initial.faceName); break;
    case PromptKind::kDialog: add(dialog.name, {}); break;
  }
  return text;
}

// ---- Message boxes ----------------------------------------------------------------------------------

std::vector<int> ButtonAnswers(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::kOk: return {kIdOk};
    case MsgButtons::kOkCancel: return {kIdOk, kIdCancel};
    case MsgButtons::kAbortRetryIgnore: return {kIdAbort, kIdRetry, kIdIgnore};
    case MsgButtons::kYesNoCancel: return {kIdYes, kIdNo, kIdCancel};
    case MsgButtons::kYesNo: return {kIdYes, kIdNo};
    case MsgButtons::kRetryCancel: return {kIdRetry, kIdCancel};
  }
  return {kIdOk};
}

// Examples: kYesNoCancel gives kIdCancel, kYesNo gives kIdNo, kAbortRetryIgnore has neither and
// gives kIdAbort, kOk gives kIdOk.
int EscapeAnswer(MsgButtons buttons) {
  const std::vector<int> answers = ButtonAnswers(buttons);
  for (int wanted : {kIdCancel, kIdNo})
    if (std::find(answers.begin(), answers.end(), wanted) != answers.end()) return wanted;
  return answers.front();
}

// Example: kYesNo with defaultButton 2 gives kIdNo; defaultButton 0 or 3 is out of range and gives
// the first button, kIdYes.
int DefaultAnswer(const MessageBoxRequest& request) {
  const std::vector<int> answers = ButtonAnswers(request.buttons);
  const bool inRange = request.defaultButton >= 1 && size_t(request.defaultButton) <= answers.size();
  return answers[inRange ? size_t(request.defaultButton - 1) : 0];
}

int MessageBox(const MessageBoxRequest& request, QWidget* owner) {
  PromptRecord record = RecordOf(PromptKind::kMessageBox);
  record.message = request;
  // An unattended box is answered with its default button and reported with that same answer.
  const int byDefault = DefaultAnswer(request);
  return AnswerPrompt(
      record, EscapeAnswer(request.buttons), [&] { return dialogs->ShowMessageBox(request, owner); },
      [&](const PromptScript::Answer& a) {
        // Cancel wins, then a function answer, then the fixed number, which stays kIdCancel when
        // the answer set none.
        return a.cancel ? EscapeAnswer(request.buttons) : a.messageWith ? a.messageWith(request) : a.message;
      },
      byDefault, byDefault);
}

int MessageBox(std::string text, std::string title, MsgButtons buttons, MsgIcon icon, int defaultButton,
               QWidget* owner) {
  return MessageBox(MessageBoxRequest{std::move(text), std::move(title), buttons, defaultButton, icon}, owner);
}

// ---- Value prompts ----------------------------------------------------------------------------------

int AskValues(ValuePromptRequest& request, const std::function<int(ValuePromptRequest&)>& interactive) {
  PromptRecord record = RecordOf(PromptKind::kValues);
  // Copied before any answer edits the request, so the record shows the values as asked.
  record.values = request;
  // The answer works on a copy, so that Cancel leaves the caller's values untouched.
  auto answerWith = [&request](const std::function<int(ValuePromptRequest&)>& answer) {
    // An empty function (no value dialog installed, or a script entry without one) counts as
    // Cancel.
    if (!answer) return int{kIdCancel};
    ValuePromptRequest edited = request;
    // Any result other than kIdOk, kIdNo included, is taken as Cancel and discards the edits.
    if (answer(edited) != kIdOk) return int{kIdCancel};
    request = std::move(edited);
    return int{kIdOk};
  };
  // Nobody there: OK with the values as they stand, as Enter in the dialog gives.
  return AnswerPrompt(
      record, int{kIdCancel}, [&] { return answerWith(interactive); },
      [&](const PromptScript::Answer& a) { return a.cancel ? int{kIdCancel} : answerWith(a.values); }, int{kIdOk},
      int{kIdOk});
}

namespace {

// A function-local static, so it exists before any caller installs a dialog.
ValuePromptDialog& InstalledValueDialog() {
  static ValuePromptDialog dialog;
  return dialog;
}

}  // namespace

ValuePromptDialog SetValuePromptDialog(ValuePromptDialog dialog) {
  return std::exchange(InstalledValueDialog(), std::move(dialog));
}

int AskValues(ValuePromptRequest& request) { return AskValues(request, InstalledValueDialog()); }

// ---- Choosers ---------------------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> ParseFileFilter(const std::string& filter) {
  // Splits on every bar; the `<=` keeps the empty part after a trailing bar. Example:
  // "A|*.a|B|*.b||" gives A, *.a, B, *.b and two empty parts; pairing stops at the empty fifth
  // part, leaving two entries. An empty filter gives one empty part and no entries.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= filter.size()) {
    const size_t bar = filter.find('|', start);
    const size_t end = bar == std::string::npos ? filter.size() : bar;
    parts.push_back(filter.substr(start, end - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> entries;
  // The list ends at the first empty description ("||" closes it).
  for (size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) entries.emplace_back(parts[i], parts[i + 1]);
  return entries;
}

std::string SaveExtensionOf(const FileDialogRequest& request, int filterIndex) {
  const auto entries = ParseFileFilter(request.filter);
  // Index 0, negative or past the last entry falls back to the default extension.
  if (filterIndex < 1 || size_t(filterIndex) > entries.size()) return request.defaultExtension;
  const std::string& patterns = entries[size_t(filterIndex - 1)].second;
  // Example: "*.png;*.x" gives "png"; "*.tar.gz" gives "tar.gz"; "*.*" has a wildcard after the
  // dot and "*." is too short, so both fall back.
  const std::string first = patterns.substr(0, patterns.find(';'));
  if (first.size() < 3 || first.compare(0, 2, "*.") != 0 || first.find_first_of("*?", 2) != std::string::npos)
    return request.defaultExtension;
  return first.substr(2);
}

FileDialogResult ChooseFile(const FileDialogRequest& request, QWidget* owner) {
  return ChooseFile(request, nullptr, owner);
}

FileDialogResult ChooseFile(const FileDialogRequest& request, const std::function<FileDialogResult()>& interactive,
                            QWidget* owner) {
  PromptRecord record = RecordOf(PromptKind::kFile);
  record.file = request;
  return AnswerPrompt(
      record, FileDialogResult{}, [&] { return interactive ? interactive() : dialogs->ShowFileDialog(request, owner); },
      [&](const PromptScript::Answer& a) {
        FileDialogResult result;
        // An answer without paths is a cancel; kIdOk is only returned with at least one path.
        if (a.cancel || a.paths.empty()) return result;
        result.answer = kIdOk;
        result.paths = a.paths;
        result.filterIndex = a.filterIndex > 0 ? a.filterIndex : request.filterIndex;
        return result;
      });
}

// A queued cancel and a queued nullopt both come back as nullopt.
std::optional<std::string> ChooseFolder(const FolderRequest& request, QWidget* owner) {
  PromptRecord record = RecordOf(PromptKind::kFolder);
  record.folder = request;
  return AnswerPrompt(
      record, std::optional<std::string>(),
      [&] { return dialogs->ShowFolderDialog(request, owner); },
      [](const PromptScript::Answer& a) { return a.cancel ? std::nullopt : a.folder; });
}

std::optional<ColorRef> ChooseColor(const ColorRequest& request, QWidget* owner) {
  PromptRecord record = RecordOf(PromptKind::kColor);
  record.color = request;
  return AnswerPrompt(
      record, std::optional<ColorRef>(),
      [&] { return dialogs->ShowColorDialog(request, owner); },
      [](const PromptScript::Answer& a) { return a.cancel ? std::nullopt : a.color; });
}

std::optional<FontSpec> ChooseFont(const FontRequest& request, QWidget* owner) {
  PromptRecord record = RecordOf(PromptKind::kFont);
  record.font = request;
  return AnswerPrompt(
      record, std::optional<FontSpec>(),
      [&] { return dialogs->ShowFontDialog(request, owner); },
      [](const PromptScript::Answer& a) { return a.cancel ? std::nullopt : a.font; });
}

// ---- The program's own dialogs ----------------------------------------------------------------------

bool PromptsUnattended() { return UnattendedPrompts::Gate::Active() != nullptr; }

// Bypasses the gate entirely: no thread check and no script, so outside an unattended run `show`
// always runs.
std::optional<int> RunModalDialog(const DialogRequest& request, int unattendedAnswer, const std::function<int()>& show) {
  if (!PromptsUnattended()) return show();
  PromptRecord record = RecordOf(PromptKind::kDialog);
  record.dialog = request;
  UnattendedPrompts::Gate::Report(record, unattendedAnswer);
  return std::nullopt;
}

// ---- The script ---------------------------------------------------------------------------------------

PromptScript::PromptScript() : outer_(activeScript) { activeScript = this; }

// Each answer still queued becomes a failure, both in Failures() and through the reporter.
PromptScript::~PromptScript() {
  if (activeScript == this) activeScript = outer_;
  for (const auto& answer : answers_) {
    const std::string failure = std::string("queued answer for a ") + KindName(answer->kind) + " was never asked for";
    failures_.push_back(failure);
    ReportFailure(failure);
  }
}

// `fill` runs before Queue returns, so the Answer* lambdas may capture their parameters by
// reference and move from them.
PromptScript& PromptScript::Queue(PromptKind kind, const std::function<void(Answer&)>& fill) {
  auto answer = std::make_unique<Answer>();
  answer->kind = kind;
  fill(*answer);
  answers_.push_back(std::move(answer));
  return *this;
}

PromptScript& PromptScript::AnswerMessage(int answer) {
  return Queue(PromptKind::kMessageBox, [&](Answer& a) { a.message = answer; });
}

PromptScript& PromptScript::AnswerMessage(std::function<int(const MessageBoxRequest&)> answer) {
  return Queue(PromptKind::kMessageBox, [&](Answer& a) { a.messageWith = std::move(answer); });
}

PromptScript& PromptScript::AnswerValues(int answer, std::vector<std::string> values, std::vector<int> checks) {
  // Values and checks beyond the request's four rows are ignored; shorter lists leave the
  // remaining rows as the caller set them.
  return AnswerValues([answer, values = std::move(values), checks = std::move(checks)](ValuePromptRequest& request) {
    for (size_t i = 0; i < values.size() && i < request.value.size(); ++i) request.value[i] = values[i];
    for (size_t i = 0; i < checks.size() && i < request.check.size(); ++i) request.check[i] = checks[i];
    return answer;
  });
}

PromptScript& PromptScript::AnswerValues(std::function<int(ValuePromptRequest&)> answer) {
  return Queue(PromptKind::kValues, [&](Answer& a) { a.values = std::move(answer); });
}

PromptScript& PromptScript::AnswerFile(std::vector<std::string> paths, int filterIndex) {
  return Queue(PromptKind::kFile, [&](Answer& a) {
    a.paths = std::move(paths);
    a.filterIndex = filterIndex;
  });
}

PromptScript& PromptScript::AnswerFolder(std::optional<std::string> folder) {
  return Queue(PromptKind::kFolder, [&](Answer& a) { a.folder = std::move(folder); });
}

PromptScript& PromptScript::AnswerColor(std::optional<ColorRef> color) {
  return Queue(PromptKind::kColor, [&](Answer& a) { a.color = color; });
}

PromptScript& PromptScript::AnswerFont(std::optional<FontSpec> font) {
  return Queue(PromptKind::kFont, [&](Answer& a) { a.font = std::move(font); });
}

// Works for any kind; a kDialog answer is never taken, since RunModalDialog does not pass the
// gate, and is reported when the script ends.
PromptScript& PromptScript::Cancel(PromptKind kind) {
  return Queue(kind, [](Answer& a) { a.cancel = true; });
}

PromptFailureReporter SetPromptFailureReporter(PromptFailureReporter report) {
  PromptFailureReporter previous = std::move(failureReporter);
  failureReporter = std::move(report);
  return previous;
}

// Read afresh by CanShowDialogs on every prompt.
void ForceInteractivePrompts(bool force) { forceInteractive = force; }

// Pushes this object as the innermost unattended run; the destructor pops it.
UnattendedPrompts::UnattendedPrompts(Report report) : outer_(activeUnattended), report_(std::move(report)) {
  activeUnattended = this;
}

UnattendedPrompts::~UnattendedPrompts() {
  if (activeUnattended == this) activeUnattended = outer_;
}

// Not owned; the pointer is stored as given.
void SetPromptDialogs(PromptDialogs* installed) { dialogs = installed; }

}  // namespace platform
