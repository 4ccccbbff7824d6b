// Helpers shared by the picture-format tests: deterministic pixel patterns and the Python oracle
// (numpy and Pillow) that reads and writes raw pixel files beside the pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace picture_fixtures {

// Pseudo-random bytes, the same for the same seed.
inline std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> out(bytes);
  uint32_t s = seed * 2654435761u + 1;
  for (auto& b : out) {
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>(s >> 23);
  }
  return out;
}

// Runs a Python script (numpy as np and PIL.Image as Image already imported) with the arguments and
// returns its standard output; a failing script fails the calling test.
inline std::string Python(const std::string& script, const std::vector<std::string>& args = {}) {
  const auto result =
      testing_support::RunPython("import sys\nimport numpy as np\nfrom PIL import Image\n" + script, args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

// The grey bytes of modes 1 to 5 of blue-green-red pixels as numpy computes them with integer
// arithmetic, as "v v v ... " over the modes in turn; `Joined` gives our bytes in the same form.
inline std::string GreyModesByNumpy(const std::string& rawPath, const std::vector<uint8_t>& bgr) {
  testing_support::WriteBytes(rawPath, bgr.data(), bgr.size());
  return Python(R"(
p = np.fromfile(sys.argv[1], dtype=np.uint8).astype(np.uint64).reshape(-1, 3)
b, g, r = p[:, 0], p[:, 1], p[:, 2]
modes = [r, g, b, (7154*g + 2125*r + 721*b)//10000, (587*g + 299*r + 114*b)//1000]
print(''.join(str(int(v)) + ' ' for m in modes for v in m), end='')
)",
                {rawPath});
}

inline std::string Joined(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t v : bytes) out += std::to_string(v) + " ";
  return out;
}

// Rows of a buffer in reverse order: the readers deliver the bottom row first, the oracles the top row.
inline std::vector<uint8_t> ReverseRows(const std::vector<uint8_t>& rows, size_t stride) {
  std::vector<uint8_t> out(rows.size());
  const size_t n = rows.size() / stride;
  for (size_t i = 0; i < n; ++i)
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(i * stride), stride,
                out.begin() + static_cast<std::ptrdiff_t>((n - 1 - i) * stride));
  return out;
}

}  // namespace picture_fixtures
