// Old configuration files ("_par.txt", "_cfg.txt") and the acquisition check their records go through.
#include "dataset/acquisition_record.h"
#include "dataset/old_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("scan_par.txt", fuzz::AsText(data, size));
  AcquisitionRecord record;
  int32_t err = 0;
  std::string messages;
  if (ReadOldConfigFile(path, &record, &err)) ValidateAcquisition(record, messages);
  return 0;
}
