/*
 * Loads a file that does not exist into a CDib whose sink is MessageBoxSink and checks the single
 * scripted box it raises.
 */
#include "display/dib_message_box.h"

#include <gtest/gtest.h>

#include "platform/qt/prompt_service.h"
#include "test_support.h"

TEST(MessageBoxSink, ShowsTheLoadersMessageUnderTheProgramsNameWithOk) {
  testing_support::TempDir dir;
  const std::string missing = dir.File("missing.f4f");
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  CDib dib;
  dib.SetMessageSink(MessageBoxSink());
  EXPECT_EQ(dib.Load(missing.c_str(), kDibByExtension, 0, nullptr, nullptr), 0);
  ASSERT_EQ(script.Asked().size(), 1u);
  const platform::MessageBoxRequest& box = script.Asked()[0].message;
  // rfind from position 0 only tests that the text starts with this prefix, leaving the loader's
  // reason after it free.
  EXPECT_EQ(box.text.rfind("Failed reading file header from " + missing + ": ", 0), 0u) << box.text;
  EXPECT_EQ(box.title, "Pallaskop");
  EXPECT_EQ(box.buttons, platform::MsgButtons::kOk);
  EXPECT_TRUE(script.Failures().empty());
}
