// The window function against a numpy float32 reference over every 16-bit value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/model/display_window.h"
#include "test_support.h"

namespace {

using display_window::Cut;
using testing_support::ReadBytes;

// For every window and gamma: the linear bytes (truncated and rounded) or the gamma bytes, and for the
// gamma the float32 value before the cut, so that values within 1e-5 of a rounding step are known.
constexpr const char* kOracle = R"(
import sys
import numpy as np
folder = sys.argv[1]
v = np.arange(65536, dtype=np.int64)
for case in sys.argv[2:]:
    low, high, gamma = (int(x) for x in case.split(","))
    prefix = "%s/%d_%d_%d_" % (folder, low, high, gamma)
    inside = (v > low) & (v < high)
    d = (v - low).astype(np.float32)
    out = {}
    if gamma == 50:
        factor = np.float32(255.0 / (high - low))
        for name, add in (("trunc", np.float32(0)), ("round", np.float32(0.5))):
            b = np.zeros(65536, np.int64)
            b[inside] = np.trunc(d[inside] * factor + add).astype(np.int64)
            out[name] = b
    else:
        e = np.float32(-0.6931472) / np.log(np.float32(gamma) / np.float32(100.0))
        f = np.zeros(65536, np.float32)
        f[inside] = np.power(d[inside] / np.float32(high - low), e) * np.float32(255.0) + np.float32(0.5)
        out["gamma"] = np.trunc(f).astype(np.int64)
        f.tofile(prefix + "float.raw")
    for name, b in out.items():
        b[v >= high] = 255
        b[v <= low] = 0
        np.clip(b, 0, 255).astype(np.uint8).tofile(prefix + name + ".raw")
)";

struct Window {
  int low, high;
};

TEST(DisplayWindow, MatchesNumpyFloat32ForEveryValue) {
  PK_REQUIRE_PYTHON("numpy");
  const Window windows[] = {{0, 65535}, {0, 65534}, {100, 200}, {1000, 1001}, {0, 1}};
  std::vector<std::string> args;
  testing_support::TempDir dir;
  args.push_back(dir.Path());
  for (const Window w : windows)
    for (const int gamma : {1, 20, 50, 80, 99})
      args.push_back(std::to_string(w.low) + "," + std::to_string(w.high) + "," + std::to_string(gamma));
  const auto r = testing_support::RunPython(kOracle, args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const Window w : windows) {
    for (const int gamma : {1, 20, 50, 80, 99}) {
      const std::string prefix = std::to_string(w.low) + "_" + std::to_string(w.high) + "_" + std::to_string(gamma) + "_";
      SCOPED_TRACE(prefix);
      if (gamma == 50) {
        for (const auto& [name, cut] : {std::pair{"trunc", Cut::kTruncate}, std::pair{"round", Cut::kRound}}) {
          const std::vector<uint8_t> expected = ReadBytes(dir.File(prefix + name + ".raw"));
          ASSERT_EQ(display_window::WindowTable16(w.low, w.high, gamma, cut), expected) << name;
        }
        continue;
      }
      const std::vector<uint8_t> expected = ReadBytes(dir.File(prefix + "gamma.raw"));
      const std::vector<uint8_t> floats = ReadBytes(dir.File(prefix + "float.raw"));
      ASSERT_EQ(expected.size(), 65536u);
      ASSERT_EQ(floats.size(), 65536u * 4);
      const std::vector<uint8_t> ours = display_window::WindowTable16(w.low, w.high, gamma, Cut::kRound);
      int nearSteps = 0;
      for (size_t v = 0; v < 65536; ++v) {
        if (ours[v] == expected[v]) continue;
        float f;
        std::memcpy(&f, floats.data() + 4 * v, 4);
        // (1e-5 relative: near 255 one float step is already 1.5e-5.)
        const bool nearStep = std::fabs(f - std::round(f)) <= 1e-5f * std::max(1.0f, f);
        ASSERT_TRUE(nearStep && std::abs(int(ours[v]) - int(expected[v])) == 1)
            << "value " << v << ": " << int(ours[v]) << " vs " << int(expected[v]) << " (float " << f << ")";
        ++nearSteps;
      }
      EXPECT_LT(nearSteps, 8);
    }
  }
}

TEST(DisplayWindow, EndsOfTheWindowAndUnusableGammas) {
  // Samples at high are 255 and at low 0 whatever the gamma; 0 and 100 and above count as 50.
  for (const int gamma : {1, 20, 50, 80, 99}) {
    EXPECT_EQ(display_window::WindowByte(200, 100, 200, gamma, Cut::kTruncate), 255);
    EXPECT_EQ(display_window::WindowByte(100, 100, 200, gamma, Cut::kTruncate), 0);
  }
  for (const int gamma : {0, 100, 101, 255}) {
    SCOPED_TRACE(gamma);
    EXPECT_EQ(display_window::WindowTable16(100, 200, gamma, Cut::kRound),
              display_window::WindowTable16(100, 200, 50, Cut::kRound));
  }
  // 150 in 100..200: 127.5 truncated or rounded.
  EXPECT_EQ(display_window::WindowByte(150, 100, 200, 50, Cut::kTruncate), 127);
  EXPECT_EQ(display_window::WindowByte(150, 100, 200, 50, Cut::kRound), 128);
  // An empty or inverted window is a step at high.
  EXPECT_EQ(display_window::WindowByte(99, 100, 100, 50, Cut::kRound), 0);
  EXPECT_EQ(display_window::WindowByte(100, 100, 100, 50, Cut::kRound), 255);
  EXPECT_EQ(display_window::WindowByte(150, 200, 100, 50, Cut::kRound), 255);
  EXPECT_EQ(display_window::WindowByte(50, 200, 100, 50, Cut::kRound), 0);
}

// The linear window computed in vectors, on every instruction set the processor has, gives the table's
// bytes for every sample value, also for empty and inverted windows and rows that end inside a vector.
TEST(DisplayWindow, LinearRowsInVectorsMatchTheTable) {
  std::vector<uint16_t> samples(65536 + 5);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i * 40503u);  // every value, scattered
  const Window windows[] = {{0, 65535}, {0, 65534}, {100, 200}, {1000, 1001}, {0, 1}, {500, 500}, {600, 300}, {65535, 65535}};
  for (const Window w : windows)
    for (const Cut cut : {Cut::kTruncate, Cut::kRound}) {
      const std::vector<uint8_t> table = display_window::WindowTable16(w.low, w.high, 50, cut);
      std::vector<uint8_t> expected(samples.size());
      for (size_t i = 0; i < samples.size(); ++i) expected[i] = table[samples[i]];
      for (const vector_isa::Isa isa : vector_isa::AvailableIsas()) {
        std::vector<uint8_t> out(samples.size());
        display_window::LinearWindowRow(isa, samples.data(), out.data(), int32_t(samples.size()), w.low, w.high, cut);
        EXPECT_EQ(out, expected) << "window " << w.low << ".." << w.high << ", isa " << int(isa);
      }
    }
}

}  // namespace
