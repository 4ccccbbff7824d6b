// The prompt service without a toolkit: scripted answers, unexpected prompts, the buttons' answers and
// file filters.
#include "platform/prompts.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using platform::MsgButtons;
using platform::MsgIcon;
using platform::PromptKind;
using platform::PromptScript;

// Collects reported failures instead of failing the test, for tests about the failures themselves.
class CapturedFailures {
 public:
  // Installs the capturing reporter and keeps the one it replaces, so the destructor can put that
  // one back.
  CapturedFailures() {
    previous_ = platform::SetPromptFailureReporter([this](const std::string& f) { failures.push_back(f); });
  }
  // Restoring the previous reporter keeps a later test's unexpected prompts from landing in a
  // destroyed vector.
  ~CapturedFailures() { platform::SetPromptFailureReporter(std::move(previous_)); }
  std::vector<std::string> failures;

 private:
  // Whatever reporter was installed before this object.
  platform::PromptFailureReporter previous_;
};

// The order of ButtonAnswers is the order of the buttons. Escape gives Cancel where the set has
// it, No where it has No but no Cancel, and otherwise the set's own answer: Abort for
// abort/retry/ignore and Ok for Ok alone.
TEST(PromptService, ButtonSetsAnswerInOrderAndEscapeIsCancelThenNo) {
  struct Case {
    MsgButtons buttons;
    std::vector<int> answers;
    int escape;
  };
  const Case cases[] = {
      {MsgButtons::kOk, {platform::kIdOk}, platform::kIdOk},
      {MsgButtons::kOkCancel, {platform::kIdOk, platform::kIdCancel}, platform::kIdCancel},
      {MsgButtons::kAbortRetryIgnore, {platform::kIdAbort, platform::kIdRetry, platform::kIdIgnore}, platform::kIdAbort},
      {MsgButtons::kYesNoCancel, {platform::kIdYes, platform::kIdNo, platform::kIdCancel}, platform::kIdCancel},
      {MsgButtons::kYesNo, {platform::kIdYes, platform::kIdNo}, platform::kIdNo},
      {MsgButtons::kRetryCancel, {platform::kIdRetry, platform::kIdCancel}, platform::kIdCancel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ButtonAnswers(c.buttons), c.answers);
    EXPECT_EQ(platform::EscapeAnswer(c.buttons), c.escape);
  }
}

// A script queues one answer per expected prompt, and each prompt takes the next answer in turn.
// Cancel(kMessageBox) queues a cancel for the sixth prompt, the retry box at the end.
TEST(PromptService, ScriptAnswersEachKindInTurnAndRecordsWhatWasAsked) {
  PromptScript script;
  script.AnswerMessage(platform::kIdYes)
      .AnswerFile({"/data/scan_rec0001.bmp"}, 2)
      .AnswerFolder("/data/out")
      .AnswerColor(platform::MakeColorRef(1, 2, 3))
      .AnswerFont(platform::FontSpec{"Liberation Sans", -13, 700})
      .Cancel(PromptKind::kMessageBox);

  EXPECT_EQ(platform::MessageBox("Overwrite?", "Attention!", MsgButtons::kYesNo, MsgIcon::kQuestion, 2),
            platform::kIdYes);
  platform::FileDialogRequest open;
  open.title = "Open";
  open.filter = "Bitmap (*.bmp)|*.bmp|All files (*.*)|*.*||";
  // The file answer carries the chosen paths and the filter row, 2 here, which the caller gets
  // back unchanged.
  const platform::FileDialogResult file = platform::ChooseFile(open);
  EXPECT_EQ(file.answer, platform::kIdOk);
  EXPECT_EQ(file.paths, std::vector<std::string>{"/data/scan_rec0001.bmp"});
  EXPECT_EQ(file.filterIndex, 2);
  EXPECT_EQ(platform::ChooseFolder({"Output folder", "/data"}), "/data/out");
  EXPECT_EQ(platform::ChooseColor({0x00FF00, "Colour"}), platform::MakeColorRef(1, 2, 3));
  const auto font = platform::ChooseFont({});
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->weight, 700);
  EXPECT_EQ(platform::MessageBox("Retry?", "Error!", MsgButtons::kRetryCancel), platform::kIdCancel);

  // Asked() keeps every prompt in the order it came, with all of the request's fields, so a test
  // can check what the user would have been shown.
  ASSERT_EQ(script.Asked().size(), 6u);
  const platform::MessageBoxRequest& first = script.Asked()[0].message;
  EXPECT_EQ(first.text, "Overwrite?");
  EXPECT_EQ(first.title, "Attention!");
  EXPECT_EQ(first.buttons, MsgButtons::kYesNo);
  EXPECT_EQ(first.defaultButton, 2);
  EXPECT_EQ(first.icon, MsgIcon::kQuestion);
  EXPECT_EQ(script.Asked()[1].file.filter, open.filter);
  EXPECT_EQ(script.Asked()[2].folder.title, "Output folder");
  EXPECT_TRUE(script.Failures().empty());
  // Zero pending answers shows that every queued answer was used.
  EXPECT_EQ(script.PendingAnswers(), 0u);
}

TEST(PromptService, ValueAnswersFillTheGivenRowsAndCancelKeepsTheCallersValues) {
  PromptScript script;
  // The value list replaces only the leading rows it names, here row 0 with "12.5", and the check
  // list does the same, here rows 0 and 1. The second answer is a cancel that also carries values.
  script.AnswerValues(platform::kIdOk, {"12.5"}, {0, 1}).AnswerValues(platform::kIdCancel, {"99", "99"}, {1, 1});
  platform::ValuePromptRequest request;
  request.value = {"1", "2", "3", "4"};
  request.check = {1, 0, 0, 0};
  ASSERT_EQ(platform::AskValues(request, nullptr), platform::kIdOk);
  EXPECT_EQ(request.value, (std::array<std::string, 4>{"12.5", "2", "3", "4"}));
  EXPECT_EQ(request.check, (std::array<int, 4>{0, 1, 0, 0}));

  const platform::ValuePromptRequest before = request;
  // Under Cancel the "99" values and checks are thrown away, so the request stays exactly as it
  // was before.
  ASSERT_EQ(platform::AskValues(request, nullptr), platform::kIdCancel);
  EXPECT_EQ(request.value, before.value);
  EXPECT_EQ(request.check, before.check);
}

TEST(PromptService, TheInstalledValueDialogIsAskedOnlyWhenNoScriptAnswers) {
  bool shown = false;
  platform::SetValuePromptDialog([&](platform::ValuePromptRequest&) {
    shown = true;
    return platform::kIdOk;
  });
  {
    PromptScript script;
    script.AnswerValues(platform::kIdOk, {"3.5"}, {});
    platform::ValuePromptRequest request;
    request.caption = platform::kValuePromptCaption;
    ASSERT_EQ(platform::AskValues(request), platform::kIdOk);
    EXPECT_EQ(request.value[0], "3.5");
    ASSERT_EQ(script.Asked().size(), 1u);
    // kValuePromptCaption holds "      User input", leading blanks included, and the script
    // records the caption as it was passed.
    EXPECT_EQ(script.Asked()[0].values.caption, "      User input");
  }
  EXPECT_FALSE(shown);
  // Clearing the installed dialog afterwards keeps this lambda, with its reference to a dead
  // local, out of later tests.
  EXPECT_TRUE(platform::SetValuePromptDialog({}));
}

TEST(PromptService, UnexpectedPromptsFailAndGetTheEscapeAnswerWithoutBlocking) {
  CapturedFailures captured;
  {
    PromptScript script;
    script.AnswerFolder("/tmp");
    // A queued answer for another kind of prompt counts as a failure. The message box then gets
    // its Escape answer, Cancel for yes/no/cancel, and does not block.
    EXPECT_EQ(platform::MessageBox("Do it?", "Attention", MsgButtons::kYesNoCancel), platform::kIdCancel)
        << "the queued answer is for another kind of prompt";
    EXPECT_EQ(platform::ChooseFolder({}), "/tmp") << "a mismatch does not use up the answer";
    // With the queue empty, the yes/no box falls back to its Escape answer, No.
    EXPECT_EQ(platform::MessageBox("Again?", "Attention", MsgButtons::kYesNo), platform::kIdNo)
        << "queue empty";
    EXPECT_EQ(script.Failures().size(), 2u);
    // An answer still queued when the script is destroyed is reported as "never asked".
    script.AnswerMessage(platform::kIdOk);  // never asked: reported when the script ends
  }
  // No script and no dialogs a user could see: unexpected as well.
  EXPECT_EQ(platform::ChooseFile({}).answer, platform::kIdCancel);
  platform::ValuePromptRequest values;
  bool shown = false;
  // With no script, AskValues does not call the dialog it was given and returns Cancel.
  EXPECT_EQ(platform::AskValues(values, [&](platform::ValuePromptRequest&) { shown = true; return 1; }),
            platform::kIdCancel);
  EXPECT_FALSE(shown);

  // The five failures are two from the script's mismatch and empty queue, the "never asked" report
  // at the script's end, the file chooser and the value prompt. Each of them also reached the
  // script's own Failures() list or the captured reporter.
  ASSERT_EQ(captured.failures.size(), 5u);
  EXPECT_NE(captured.failures[0].find("message box \"Attention\": \"Do it?\""), std::string::npos)
      << captured.failures[0];
  EXPECT_NE(captured.failures[2].find("never asked"), std::string::npos) << captured.failures[2];
}

TEST(PromptService, FileFilterEntries) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // The filter alternates description and pattern separated by "|", and a trailing "||" ends it. A
  // pattern may list several globs with ";".
  EXPECT_EQ(platform::ParseFileFilter("Bitmap files (*.bmp)|*.bmp|Images|*.tif;*.png|All files (*.*)|*.*||"),
            (Entries{{"Bitmap files (*.bmp)", "*.bmp"}, {"Images", "*.tif;*.png"}, {"All files (*.*)", "*.*"}}));
  EXPECT_EQ(platform::ParseFileFilter("VOI list (*.vlf)|*.vlf"), (Entries{{"VOI list (*.vlf)", "*.vlf"}}));
  EXPECT_EQ(platform::ParseFileFilter(""), Entries{});
  // A description with no pattern after it makes no entry.
  EXPECT_EQ(platform::ParseFileFilter("Dangling description"), Entries{});
}

TEST(PromptService, APromptOffTheStartingThreadIsUnexpectedEvenWithAnAnswerQueued) {
  CapturedFailures captured;
  PromptScript script;
  script.AnswerMessage(platform::kIdYes);
  int answer = 0;
  // The thread runs and joins before the test goes on, so the prompt comes from a thread other
  // than the one that made the script.
  std::thread([&] { answer = platform::MessageBox("Go on?", "Attention", MsgButtons::kYesNo); }).join();
  EXPECT_EQ(answer, platform::kIdNo) << "the Escape answer";
  ASSERT_EQ(captured.failures.size(), 1u);
  EXPECT_NE(captured.failures[0].find("off the user-interface thread"), std::string::npos) << captured.failures[0];
  // The off-thread prompt left the queued Yes in place for this thread to use.
  EXPECT_EQ(platform::MessageBox("Go on?", "Attention", MsgButtons::kYesNo), platform::kIdYes)
      << "the answer is still there for the right thread";
}

// Nobody to answer: each prompt is reported and answered as Enter would (a box's default button, a value
// prompt's values as they stand), choosers are cancelled, and no script or dialog is asked meanwhile.
TEST(PromptService, UnattendedPromptsTakeTheDefaultAnswerAndReportEachPrompt) {
  CapturedFailures captured;
  PromptScript script;  // would report every prompt that reached it
  std::vector<std::pair<std::string, int>> reported;
  {
    // While this object lives, every prompt goes to the callback with the answer it was given, and
    // the script is bypassed.
    platform::UnattendedPrompts nobody([&](const platform::PromptRecord& p, int answer) {
      reported.emplace_back(p.Describe(), answer);
    });
    EXPECT_EQ(platform::MessageBox("Continue?", "Error!", MsgButtons::kOk), platform::kIdOk);
    // defaultButton counts from 1 along ButtonAnswers, so 1 on yes/no/cancel gives Yes and 2 on
    // yes/no gives No.
    EXPECT_EQ(platform::MessageBox("Load all bins?", "Attention", MsgButtons::kYesNoCancel, MsgIcon::kQuestion, 1),
              platform::kIdYes);
    EXPECT_EQ(platform::MessageBox("Delete?", "Attention", MsgButtons::kYesNo, MsgIcon::kQuestion, 2),
              platform::kIdNo);
    // A default button of 9 is outside the set, and the answer is the first button, Ok.
    EXPECT_EQ(platform::MessageBox("Odd", "Attention", MsgButtons::kOkCancel, MsgIcon::kNone, 9), platform::kIdOk);
    platform::ValuePromptRequest values;
    values.caption = "Pixel size";
    values.value[0] = "1.000";
    bool shown = false;
    EXPECT_EQ(platform::AskValues(values, [&](platform::ValuePromptRequest&) { shown = true; return 2; }),
              platform::kIdOk);
    EXPECT_FALSE(shown);
    EXPECT_EQ(values.value[0], "1.000");
    EXPECT_EQ(platform::ChooseFile({}).answer, platform::kIdCancel);
    EXPECT_EQ(platform::ChooseFolder({}), std::nullopt);
  }
  // Seven reports: four message boxes, the value prompt (index 4, Ok), the file chooser (index 5,
  // Cancel) and the folder chooser.
  ASSERT_EQ(reported.size(), 7u);
  EXPECT_EQ(reported[0], (std::pair<std::string, int>{"message box \"Error!\": \"Continue?\"", platform::kIdOk}));
  EXPECT_EQ(reported[4].second, platform::kIdOk);
  EXPECT_EQ(reported[5].second, platform::kIdCancel);
  EXPECT_TRUE(script.Asked().empty());
  EXPECT_TRUE(captured.failures.empty());
  // Afterwards the script answers again.
  EXPECT_EQ(platform::MessageBox("Again?", "Attention", MsgButtons::kYesNo), platform::kIdNo);
  EXPECT_EQ(script.Asked().size(), 1u);
}

}  // namespace
