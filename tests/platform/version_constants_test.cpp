#include "platform/version_constants.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "test_support.h"

// The generated constants follow the project's version in CMakeLists.txt (a stale or misconfigured
// header would make the program report another version than the one built).
TEST(VersionConstants, FollowTheProjectVersion) {
  const std::string cmake = testing_support::ReadText(std::string(std::getenv("PALLASKOP_SOURCE_DIR")) +
                                                      "/CMakeLists.txt");
  const std::string marker = "project(Pallaskop VERSION ";
  const size_t at = cmake.find(marker);
  ASSERT_NE(at, std::string::npos);
  std::istringstream version(cmake.substr(at + marker.size()));
  unsigned major = 0, minor = 0, patch = 0;
  char dot1 = 0, dot2 = 0;
  ASSERT_TRUE(version >> major >> dot1 >> minor >> dot2 >> patch);
  EXPECT_EQ(dot1, '.');
  EXPECT_EQ(dot2, '.');
  EXPECT_EQ(platform::kVersionMajor, major);
  EXPECT_EQ(platform::kVersionMinor, minor);
  EXPECT_EQ(platform::kVersionPatch, patch);
  EXPECT_STREQ(platform::kProductName, "Pallaskop");
}
