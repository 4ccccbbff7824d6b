// The help on a desktop without a program that shows web pages (no launcher on PATH): the first start's
// welcome page and Options > "Help Topics" each say that the help could not be opened and where the
// page is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "app/pallaskop_app.h"
#include "app/version_check.h"
#include "dataset/settings.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/qt/help.h"
#include "test_support.h"

namespace {

TEST(Help, WithoutAProgramForWebPagesTheUserIsToldWhereThePageIs) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  testing_support::PrivateTempFolder tmp;
  testing_support::TempDir nothing;
  const testing_support::ScopedEnv path("PATH", nothing.Path());
  WriteRegString("Pallaskop", kLastLaunchSection, kLastLaunchValue, nullptr);  // a first start
  const std::string expected = "The help could not be opened: no program to show web pages was found.\nThe page is: " +
                               platform::JoinPath(platform::HelpFolder(), "Welcome2PK.htm");
  std::string name = "Pallaskop";
  std::vector<char*> argv{name.data()};
  int argc = 1;
  CPallaskopApp app(argc, argv.data());
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, expected);
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
  }
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  ASSERT_TRUE(app.MainFrame()->Commands().Issue(57667));  // Options > "Help Topics"
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text, expected);
}

}  // namespace
