/*
 * Drives the registration modes against a recording frame and two fake registration panes, which
 * all write into one shared call log. Scripted prompt answers stand in for message boxes, and
 * sleeps are recorded instead of slept. The tests cover clearing a loaded 2D or 3D registration
 * with and without asking. They cover stopping a busy run, where each wait round is queued on the
 * frame and run by the test one at a time. They also cover entering and leaving the modes and
 * toggling the image control pane.
 */
#include "app/registration_modes.h"

#include <gtest/gtest.h>

#include "sleep_log.h"
#include "platform/qt/prompt_service.h"
#include "recording_frame.h"

namespace {

using platform::kIdCancel;
using platform::kIdOk;
using Calls = std::vector<std::string>;

class RegistrationModesTest : public ::testing::Test {
 protected:
  // A sleep during clearing would land in sleeps; the busy tests check that none happens.
  ScopedSleeper sleeper{[this](int ms) { sleeps.push_back(ms); }};

  // One log is shared by the frame and both panes, so the expected sequences interleave calls from
  // all three in order.
  RecordingLog log;
  RecordingFrame frame{log};
  FakeRegistrationPane pane2D{log, "2D"};
  FakeRegistrationPane pane3D{log, "3D"};
  // The modes object holds references to the frame and both panes, so it must be declared after
  // them to be built from initialised members.
  RegistrationModes modes{frame, pane2D, pane3D};
  std::vector<int> sleeps;

};

// With no images loaded, clearing succeeds at once for either flag, with no question and no call
// on any part.
TEST_F(RegistrationModesTest, NothingLoadedClearsAtOnceWhateverTheAskFlag) {
  platform::PromptScript script;
  for (bool ask : {false, true}) {
    EXPECT_TRUE(modes.Clear2DRegistration(ask));
    EXPECT_TRUE(modes.Clear3DRegistration(ask));
  }
  EXPECT_TRUE(script.Asked().empty());
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(RegistrationModesTest, AnswersToTheFirstQuestion) {
  struct Case {
    const char* name;
    int answer;  // 0: the box could not be shown
    bool paneVisible;
    bool result;
    Calls calls;
  } const cases[] = {
      {"OK clears and closes the dataset", kIdOk, true, true,
       {"2D ResetSession", "2D ShowInMainView", "HidePane 2D registration", "CloseDataset 110"}},
      {"Cancel keeps it and brings the hidden pane back", kIdCancel, false, false,
       {"ShowPane 2D registration", "2D ShowInMainView"}},
      {"Cancel with the pane in view changes nothing", kIdCancel, true, false, {}},
      {"a box that could not be shown counts as Cancel", 0, false, false,
       {"ShowPane 2D registration", "2D ShowInMainView"}},
  };
  // Each case resets the log, the loaded flag and the pane's visibility, and opens its own prompt
  // script, so no case leaks into the next.
  for (const Case& c : cases) {
    log.calls.clear();
    pane2D.imagesLoaded = true;
    if (c.paneVisible) frame.visible.insert(FramePane::kRegistration2D);
    else frame.visible.erase(FramePane::kRegistration2D);
    platform::PromptScript script;
    script.AnswerMessage(c.answer);
    EXPECT_EQ(modes.Clear2DRegistration(true), c.result) << c.name;
    EXPECT_EQ(log.calls, c.calls) << c.name;
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
    EXPECT_EQ(script.Asked()[0].message.text,
              "Images have been loaded for 2D registration. \nClear it first before proceeding for other task? ");
    // The images stay loaded exactly when the clearing was refused.
    EXPECT_EQ(pane2D.imagesLoaded, !c.result) << c.name;
  }
}

// Without asking, the sequence matches the 2D OK case, but on the 3D pane.
TEST_F(RegistrationModesTest, WithoutAskingTheLoaded3DRegistrationIsCleared) {
  platform::PromptScript script;
  pane3D.imagesLoaded = true;
  frame.visible.insert(FramePane::kRegistration3D);
  EXPECT_TRUE(modes.Clear3DRegistration(false));
  EXPECT_TRUE(script.Asked().empty());
  EXPECT_EQ(log.calls,
            (Calls{"3D ResetSession", "3D ShowInMainView", "HidePane 3D registration", "CloseDataset 110"}));
}

// A busy run is ended by its owner after its join. Without a command to run again (closing, resetting)
// the frame only asks it to stop and refuses at once, neither waiting nor asking the busy question.
TEST_F(RegistrationModesTest, ABusyRunIsAskedToStopAndTheClearingRefused) {
  // A busy run ends only through its cancel flag here: one request, no sleep, the images kept, and
  // a question only when asking.
  for (bool ask : {false, true}) {
    log.calls.clear();
    sleeps.clear();
    pane3D.imagesLoaded = true;
    pane3D.busy = 1;
    frame.visible.insert(FramePane::kRegistration3D);
    platform::PromptScript script;
    if (ask) script.AnswerMessage(kIdOk);
    EXPECT_FALSE(modes.Clear3DRegistration(ask));
    EXPECT_EQ(log.calls, Calls{"3D SetCancelFlag 1"});
    EXPECT_EQ(script.Asked().size(), ask ? 1u : 0u);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(pane3D.imagesLoaded);
  }
}

// An open that finds the run busy asks it to stop and waits round by round (2000 ms each, at most 10):
// the run winding down in a round lets the registration be cleared and the open come again; a run
// still busy after the tenth round is kept, and the open is dropped with the busy message.
TEST_F(RegistrationModesTest, AnOpenWaitsForTheBusyRunToStopThenClearsAndComesAgain) {
  // The stop loop counts its first request inside the call itself. For a stop in round 3, the call
  // asks once and rounds 1 and 2 ask again, which makes three requests, and round 3 finds the run
  // idle and clears it.
  struct Case {
    const char* name;
    int stopsInRound;  // the run is no longer busy when this round looks (0: never)
    int retries;
    Calls calls;       // after the stop requests
  } const cases[] = {
      {"the run stops in the third round", 3, 1,
       {"3D ResetSession", "3D ShowInMainView", "HidePane 3D registration", "CloseDataset 110", "retry"}},
      {"the run stops in the last round", 10, 1,
       {"3D ResetSession", "3D ShowInMainView", "HidePane 3D registration", "CloseDataset 110", "retry"}},
      {"the run never stops", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.calls.clear();
    frame.later.clear();
    pane3D.imagesLoaded = true;
    pane3D.busy = 1;
    frame.visible.insert(FramePane::kRegistration3D);
    int retries = 0;
    platform::PromptScript script;
    script.AnswerMessage(kIdOk);
    // A run that never stops needs a second answer, for the busy message shown after the last
    // round.
    if (c.stopsInRound == 0) script.AnswerMessage(kIdOk);
    EXPECT_FALSE(modes.Clear3DRegistration(true, [&] {
      log.Add("retry");
      ++retries;
    }));
    EXPECT_EQ(retries, 0);  // the command ends while the run works beneath it
    int rounds = 0;
    // Each pass runs one queued round; a round that still finds the run busy queues the next one.
    while (!frame.later.empty()) {
      ++rounds;
      // The flag is cleared before the round runs, so this very round sees the run idle.
      if (rounds == c.stopsInRound) pane3D.busy = 0;
      frame.RunLater();
    }
    EXPECT_EQ(rounds, c.stopsInRound == 0 ? RegistrationModes::kStopRounds : c.stopsInRound);
    EXPECT_EQ(retries, c.retries);
    // Every round that found the run busy asked it again to stop and looked again 2000 ms later.
    Calls expected;
    const int requests = c.stopsInRound == 0 ? RegistrationModes::kStopRounds : c.stopsInRound;
    for (int k = 0; k < requests; ++k) {
      expected.push_back("3D SetCancelFlag 1");
      expected.push_back("RunAfter 2000");
    }
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(log.calls, expected);
    // The images are dropped only when the clearing went through and the open came again.
    EXPECT_EQ(pane3D.imagesLoaded, c.retries == 0);
    ASSERT_EQ(script.Asked().size(), c.stopsInRound == 0 ? 2u : 1u);
    if (c.stopsInRound == 0) {
      EXPECT_EQ(script.Asked()[1].message.text, "3D registration seems to be busy. Failed to stop it. ");
      EXPECT_EQ(script.Asked()[1].message.title, "Attention!");
    }
  }
}

// Entering asks first, because a volume is loaded; the second call, made while the 2D pane is
// shown, leaves the mode.
TEST_F(RegistrationModesTest, EnteringAndLeavingThe2DMode) {
  frame.visible = {FramePane::kImageControl, FramePane::kNavigation3D};
  frame.doc.volumeLoaded = true;
  frame.doc.currentFile = "/data/scan_rec0000.tif";
  {
    platform::PromptScript script;
    script.AnswerMessage(kIdCancel);
    modes.OnRegistration2D();
    EXPECT_EQ(script.Asked().at(0).message.text,
              "Images have been loaded. \nIt will be cleared before starting 2D registration. \nContinue? ");
    EXPECT_TRUE(log.calls.empty()) << "Cancel leaves volume, panes and title";
  }
  platform::PromptScript script;
  script.AnswerMessage(kIdOk);
  modes.OnRegistration2D();
  EXPECT_EQ(log.calls, (Calls{"StopLinkSession quiet", "CloseDataset 110", "ShowPane 2D registration",
                              "HidePane Image control", "HidePane 3D navigation", "2D LoadOptionsFromDoc",
                              "2D FillDatasetList", "2D ShowInMainView", "SetStatusText 1 2D-registration mode",
                              "SetTitleBase Pallaskop - 2D registration", "UpdateFrameTitle"}));
  // Entering proposes the document's current file to the 2D pane.
  EXPECT_EQ(pane2D.proposed, "/data/scan_rec0000.tif");

  log.calls.clear();
  pane2D.imagesLoaded = true;
  // Leaving brings back the two panes hidden on entry and empties the status text, without
  // clearing the registration.
  modes.OnRegistration2D();
  EXPECT_EQ(log.calls, (Calls{"HidePane 2D registration", "ShowPane Image control", "ShowPane 3D navigation",
                              "SetStatusText 1 "}));
  EXPECT_TRUE(pane2D.imagesLoaded) << "leaving keeps the registration's images";
}

TEST_F(RegistrationModesTest, Entering3DHidesThe2DPaneAndTakesTheCaption) {
  frame.visible = {FramePane::kImageControl, FramePane::kRegistration2D};
  pane3D.caption = "ref.tif + target.tif";
  pane3D.proposed = "/kept/path_rec0000.tif";
  // Every other pane is hidden, and the title is built from the 3D pane's caption.
  modes.OnRegistration3D();
  EXPECT_EQ(frame.visible, (std::set<FramePane>{FramePane::kRegistration3D}));
  EXPECT_EQ(frame.titleBase, "Pallaskop - ref.tif + target.tif");
  EXPECT_EQ(frame.status[1], "3D-registration mode");
  EXPECT_EQ(pane3D.proposed, "/kept/path_rec0000.tif") << "a proposed path of its own is kept";
}

TEST_F(RegistrationModesTest, WhileARegistrationReadsTheCommandDoesNothing) {
  // A non-zero reading flag makes both mode commands return before any call.
  frame.doc.readingFlag = 11;
  modes.OnRegistration2D();
  modes.OnRegistration3D();
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(RegistrationModesTest, ShowingImageControlAsksBothRegistrations) {
  frame.visible.clear();
  pane2D.imagesLoaded = true;
  pane3D.imagesLoaded = true;
  platform::PromptScript script;
  // The first answer refuses the 2D clearing and the second accepts the 3D one; the control pane
  // stays hidden because the 2D images remain.
  script.AnswerMessage(kIdCancel).AnswerMessage(kIdOk);
  modes.OnToggleControlWindow();
  EXPECT_EQ(script.Asked().size(), 2u) << "the 3D question is asked although the 2D one was refused";
  EXPECT_FALSE(frame.IsPaneVisible(FramePane::kImageControl));
  EXPECT_FALSE(pane3D.imagesLoaded);

  platform::PromptScript again;
  // Only the 2D question is left to ask now, so one OK clears it and the pane is shown.
  again.AnswerMessage(kIdOk);
  modes.OnToggleControlWindow();
  EXPECT_FALSE(pane2D.imagesLoaded);
  EXPECT_TRUE(frame.IsPaneVisible(FramePane::kImageControl));
  // With nothing loaded, the toggle simply hides the pane again.
  modes.OnToggleControlWindow();
  EXPECT_FALSE(frame.IsPaneVisible(FramePane::kImageControl));
}

}  // namespace
