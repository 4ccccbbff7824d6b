#include "platform/version_constants.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>

#include "test_support.h"

// The generated constants follow the project's version in CMakeLists.txt (a stale or misconfigured
// header would make the program report another version than the one built).
TEST(VersionConstants, FollowTheProjectVersion) {
  const std::string cmake = testing_support::ReadText(std::string(std::getenv("PALLASKOP_SOURCE_DIR")) +
                                                      "/CMakeLists.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\(Pallaskop VERSION (\d+)\.(\d+)\.(\d+))")));
  EXPECT_EQ(platform::kVersionMajor, std::stoul(m[1]));
  EXPECT_EQ(platform::kVersionMinor, std::stoul(m[2]));
  EXPECT_EQ(platform::kVersionPatch, std::stoul(m[3]));
  EXPECT_STREQ(platform::kProductName, "Pallaskop");
}
