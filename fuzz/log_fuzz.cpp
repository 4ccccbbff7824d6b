// The dataset log's records: acquisition (with the image after the file marker, whose private tags the
// reader may consult), reconstruction and the file-name convention.
#include "dataset/acquisition_record.h"
#include "dataset/dataset_log.h"
#include "dataset/reconstruction_record.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ClearFolder();
  const std::vector<std::string_view> parts = fuzz::SplitInput(fuzz::AsText(data, size), 2);
  const std::string log = fuzz::WriteInput("scan.log", parts[0]);
  const std::string image = parts.size() > 1 ? fuzz::WriteInput("scan0000.tif", parts[1]) : std::string();
  AcquisitionRecord acquisition;
  std::string messages;
  int32_t err = 0;
  if (ReadLogAcquisition(log, &acquisition, messages, &err, image.empty() ? nullptr : image.c_str()))
    ValidateAcquisition(acquisition, messages);
  ReconstructionRecord reconstruction;
  ReadLogReconstruction(log, &reconstruction, &err);
  uint8_t digits = 0;
  std::string prefix;
  ReadFileNameConvention(log, &digits, prefix, &err);
  return 0;
}
