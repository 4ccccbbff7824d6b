// The ROI description file of image-based sorting: the first byte picks the reader (into a list of 3
// steps, into one of 5, the start-up restore, the header alone); the rest is the file.
#include "fuzz_support.h"
#include "projection_tools/gating/gating_roi_file.h"

namespace {

GatingRoiList List(int32_t steps) {
  GatingRoiList list;
  list.NrStep = steps;
  list.NrPosition = 181;
  list.NrFrame = 2;
  list.fRotationStep = 1.0f;
  list.iIntervalLevel = 2;
  list.iImageWidth = 100;
  list.iImageHeight = 80;
  list.iRoiWidth = 20;
  list.iRoiHeight = 10;
  for (int32_t s = 0; s < steps; ++s) {
    list.pStepX.push_back(10);
    list.pStepY.push_back(5);
    list.pStepPosition.push_back(s * 180 / (steps - 1));
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  const size_t choice = fuzz::TakeChoice(input, 4);
  if (choice == 3) {
    RoiFileHeader header;
    ParseRoiFileHeader(input, header);
    return 0;
  }
  const std::string path = fuzz::WriteInput("ROI_desc.csv", input);
  GatingRoiList list = List(choice == 1 ? 5 : 3);
  std::string reason;
  if (choice == 2) {
    RoiFileHeader header;
    RestoreGatingRoiFile(path, list, 0, [&](float) { return list.NrStep; }, header);
  } else {
    ReadGatingRoiFile(path, list, reason);
  }
  // Whatever was read lies inside the image.
  for (int32_t s = 0; s < list.NrStep; ++s) {
    if (list.pStepX[static_cast<size_t>(s)] < 0 || list.pStepX[static_cast<size_t>(s)] + list.iRoiWidth > 100 ||
        list.pStepY[static_cast<size_t>(s)] < 0 || list.pStepY[static_cast<size_t>(s)] + list.iRoiHeight > 80)
      __builtin_trap();
  }
  return 0;
}
