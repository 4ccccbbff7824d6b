// The DICOM parser: walking the file, the attributes it keeps, and the support check.
#include "formats/dicom_parser.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("image.dcm", fuzz::AsText(data, size));
  CDicomHelper parser;
  if (parser.ParseDicomFile(path) == 1) parser.CheckSupport();
  return 0;
}
