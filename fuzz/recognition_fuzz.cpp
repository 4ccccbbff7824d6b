// Recognition over a folder of a few files: the first byte picks the images' format, then come the log
// and up to three images of one series, cut at the file marker; recognition runs on the second image.
#include "dataset/recognition.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kExtensions[] = {"tif", "bmp", "dcm", "f4f", "png", "jpg"};
  fuzz::ClearFolder();
  std::string_view input = fuzz::AsText(data, size);
  const char* ext = kExtensions[fuzz::TakeChoice(input, std::size(kExtensions))];
  const std::vector<std::string_view> parts = fuzz::SplitInput(input, 4);
  fuzz::WriteInput("scan.log", parts[0]);
  std::string target;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string path = fuzz::WriteInput("scan000" + std::to_string(i - 1) + "." + ext, parts[i]);
    if (i <= 2) target = path;
  }
  if (target.empty()) return 0;
  DatasetInfo info;
  std::string messages;
  AcquisitionRecord acquisition;
  ReconstructionRecord reconstruction;
  IdentifyDataset(target, &info, messages, 1, &acquisition, &reconstruction, nullptr, 4, 1);
  return 0;
}
