#include "platform/qt/help.h"

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

TEST(Help, PagesBesideTheProgramAreRecordedAndMissingOnesDoNothing) {
  ASSERT_TRUE(platform::IsFile(platform::JoinPath(platform::HelpFolder(), "Welcome2PK.htm")))
      << "the build copies the help pages to " << platform::HelpFolder();
  const size_t unshownBefore = platform::UnshownHelpPages().size();
  {
    platform::HelpRecorder recorder;
    EXPECT_TRUE(platform::ShowHelpTopic("Welcome2PK.htm"));
    EXPECT_FALSE(platform::ShowHelpTopic("NoSuchTopic.htm"));
    ASSERT_EQ(recorder.Shown().size(), 1u);
    EXPECT_EQ(recorder.Shown()[0], "file://" + platform::HelpFolder() + "/Welcome2PK.htm");
  }
  // Offscreen nobody could see a browser: the page is only noted.
  EXPECT_TRUE(platform::ShowHelpTopic("Welcome2PK.htm"));
  ASSERT_EQ(platform::UnshownHelpPages().size(), unshownBefore + 1);
  EXPECT_TRUE(platform::UnshownHelpPages().back().ends_with("/help/Welcome2PK.htm"));
}

}  // namespace
