#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "platform/ini_profile.h"
#include "test_support.h"

using namespace platform;

// Two writers add 1000 keys each to one file while a reader keeps checking a key that was there from the
// start: no write may be lost, and no reader may ever see a half-written file.
TEST(IniProfileThreads, TwoWritersLoseNothingAndReadersSeeWholeFiles) {
  testing_support::TempDir dir;
  const std::string file = dir.File("shared.log");
  ASSERT_TRUE(WriteProfileString("Fixed", "Sentinel", "present", file));
  constexpr int kKeys = 1000;
  std::atomic<int> failedWrites{0}, writersDone{0}, missedReads{0};
  auto writer = [&](int id) {
    const std::string section = id == 0 ? "First" : "Second";
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "T" + std::to_string(id) + "_" + std::to_string(i);
      if (!WriteProfileString(section.c_str(), key.c_str(), std::to_string(i).c_str(), file)) ++failedWrites;
    }
    ++writersDone;
  };
  std::thread reader([&] {
    while (writersDone.load() < 2)
      if (ReadProfileString(file, "Fixed", "Sentinel", "missing") != "present") ++missedReads;
  });
  std::thread first(writer, 0), second(writer, 1);
  first.join();
  second.join();
  reader.join();
  EXPECT_EQ(failedWrites.load(), 0);
  EXPECT_EQ(missedReads.load(), 0);
  EXPECT_EQ(ProfileKeyNames(file, "First").size(), size_t{kKeys});
  EXPECT_EQ(ProfileKeyNames(file, "Second").size(), size_t{kKeys});
  for (int i = 0; i < kKeys; i += 89) {
    EXPECT_EQ(GetProfileInt("First", ("T0_" + std::to_string(i)).c_str(), -1, file), i);
    EXPECT_EQ(GetProfileInt("Second", ("T1_" + std::to_string(i)).c_str(), -1, file), i);
  }
}
