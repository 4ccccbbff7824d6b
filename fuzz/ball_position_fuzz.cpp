// The ball-position file as a calibration run reads it: the phantom and spiral range of its header, a
// continued run's start, the entries of the views and the count of views with entries.
#include "fuzz_support.h"
#include "projection_tools/calibration/ball_position_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  const bool ccw = fuzz::TakeChoice(input, 2) == 1;
  const std::string path = fuzz::WriteInput("scan_BallPos.txt", input);
  BallPhantom phantom;
  int32_t start = 0, last = 0;
  ReadBallPositions(path, phantom, start, last);
  const int32_t first = ContinuedStartIndex(path, 3, 0, 1, 4, ccw);
  for (int32_t view = -1; view < 5; ++view) ReadBallEntry(path, view, 512, 384);
  CountViewsWithEntries(path, first, 3, 4, 0, 1, 4, ccw);
  return 0;
}
