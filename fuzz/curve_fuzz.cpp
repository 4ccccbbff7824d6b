// Curve files: the counts of the first blocks, then their values into arrays sized from those counts.
#include "formats/curve_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("curves.csv", fuzz::AsText(data, size));
  for (int32_t block = 0; block < 3; ++block) {
    int32_t rows = 0, curves = 0;
    float properties[2] = {};
    std::string comment;
    if (!ReadCurveFileHeader(path, &rows, &curves, block, properties, &comment)) break;
    // Bounds x plus one float array per curve: 1000 rows of 3 curves need 1000 * 4 * 4 = 16000
    // bytes.
    if (rows < 1 || int64_t{rows} * (int64_t{curves} + 1) * 4 > fuzz::kMaxBufferBytes) continue;
    std::vector<float> x(static_cast<size_t>(rows));
    std::vector<std::vector<float>> y(kMaxCurves, std::vector<float>(static_cast<size_t>(rows)));
    CurveOutputs outputs{};
    // Only the first `curves` outputs get arrays; the rest stay value-initialized.
    for (int32_t c = 0; c < curves && c < kMaxCurves; ++c) outputs[static_cast<size_t>(c)] = y[static_cast<size_t>(c)].data();
    ReadCurveFile(path, block, rows, x.data(), outputs);
  }
  return 0;
}
