#include "display/click_timing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ClickTiming, TimesFromThePressToTheThirdPanePaintedAfterTheCut) {
  const std::string file = ::testing::TempDir() + "click_timing_test.txt";
  std::filesystem::remove(file);
  using Clock = ClickTiming::Clock;
  const Clock::time_point t0{};
  auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  ClickTiming timing(file);
  timing.Painted(0, at(1));  // nothing pressed: nothing timed
  timing.Pressed(0, at(10));
  // Paints before the cut show the old slices (the cross-hair moved at once).
  timing.Painted(0, at(11));
  timing.Painted(1, at(12));
  timing.Painted(2, at(13));
  timing.SlicesCut();
  timing.Painted(1, at(20));
  timing.Painted(3, at(21));  // the information pane is not one of the three
  timing.Painted(1, at(22));
  timing.Painted(0, at(23));
  EXPECT_TRUE(Lines(file).empty());
  timing.Painted(2, at(35));
  timing.Painted(2, at(50));  // after the line, until the next press
  EXPECT_EQ(Lines(file), std::vector<std::string>{"25.000"});
  // A press in the information pane starts nothing; the next click appends its own line.
  timing.Pressed(3, at(60));
  timing.SlicesCut();
  for (int pane = 0; pane < 3; ++pane) timing.Painted(pane, at(70));
  timing.Pressed(2, at(100));
  timing.SlicesCut();
  for (int pane = 0; pane < 3; ++pane) timing.Painted(pane, at(107));
  EXPECT_EQ(Lines(file), (std::vector<std::string>{"25.000", "7.000"}));
  std::filesystem::remove(file);
}

}  // namespace
