// The legacy reconstruction report ("_rec.txt"), for BMP and for other images.
#include "dataset/legacy_reconstruction_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  const bool bmp = fuzz::TakeChoice(input, 2) == 1;
  const std::string path = fuzz::WriteInput("scan_rec.txt", input);
  ReconstructionRecord record;
  int32_t err = 0;
  GetRecinfoRectxt(path, &record, bmp, &err);
  return 0;
}
