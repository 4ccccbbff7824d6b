// Interfile: the header text and, after the file marker, its data file "volume.raw"; the header, the
// derived headers and the first and last slices read through the header's description.
#include "dataset/interfile.h"
#include "formats/raw_volume.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ClearFolder();
  const std::vector<std::string_view> parts = fuzz::SplitInput(fuzz::AsText(data, size), 2);
  const std::string header = fuzz::WriteInput("volume.hdr", parts[0]);
  if (parts.size() > 1) fuzz::WriteInput("volume.raw", parts[1]);
  InterfileInfo info;
  F4fHeader f4f;
  BitmapInfoHeader bitmap;
  int32_t err = 0;
  if (!ReadInterfileHeader(header.c_str(), &info, &f4f, &bitmap, &err)) return 0;
  const std::string volume = InterfileDataPath(header, info);
  if (volume.empty()) return 0;
  const fuzz::Buffer slice({info.matrixSize[0], info.matrixSize[1], info.bytesPerPixel});
  if (slice.empty()) return 0;
  ReadRawSlice(volume.c_str(), slice.data(), slice.size(), 0, 1, nullptr, nullptr, &err, nullptr, &info, false, false);
  ReadRawSlice(volume.c_str(), slice.data(), slice.size(), info.totalImages - 1, 1, nullptr, nullptr, &err, &f4f,
               nullptr, false, true);
  return 0;
}
