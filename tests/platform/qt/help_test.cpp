#include "platform/qt/help.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/prompts.h"

namespace {

TEST(Help, PagesBesideTheProgramAreRecordedAndMissingOnesAreTold) {
  ASSERT_TRUE(platform::IsFile(platform::JoinPath(platform::HelpFolder(), "Welcome2PK.htm")))
      << "the build copies the help pages to " << platform::HelpFolder();
  const size_t unshownBefore = platform::UnshownHelpPages().size();
  {
    platform::HelpRecorder recorder;
    EXPECT_TRUE(platform::ShowHelpTopic("Welcome2PK.htm"));
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    EXPECT_FALSE(platform::ShowHelpTopic("NoSuchTopic.htm"));
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text,
              "The help could not be opened: the page is missing.\nThe page is: " +
                  platform::JoinPath(platform::HelpFolder(), "NoSuchTopic.htm"));
    ASSERT_EQ(recorder.Shown().size(), 1u);
    EXPECT_EQ(recorder.Shown()[0], "file://" + platform::HelpFolder() + "/Welcome2PK.htm");
  }
  // Offscreen nobody could see a browser: the page is only noted.
  EXPECT_TRUE(platform::ShowHelpTopic("Welcome2PK.htm"));
  ASSERT_EQ(platform::UnshownHelpPages().size(), unshownBefore + 1);
  EXPECT_TRUE(platform::UnshownHelpPages().back().ends_with("/help/Welcome2PK.htm"));
}

}  // namespace
