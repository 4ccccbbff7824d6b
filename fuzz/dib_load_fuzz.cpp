// The display bitmap's loader for every format: the first byte picks the extension, the loader picks
// the reader by it; a loaded bitmap is also windowed and copied as the views do.
#include "formats/display_bitmap.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kExtensions[] = {"bmp", "tif", "jpg", "png", "f4f", "dcm"};
  std::string_view input = fuzz::AsText(data, size);
  const size_t choice = fuzz::TakeChoice(input, std::size(kExtensions));
  const std::string path = fuzz::WriteInput(std::string("image.") + kExtensions[choice], input);
  BitmapInfoHeader header;
  ReadImageHeader(path.c_str(), &header, DibFileTypeOf(path));
  CDib dib;
  dib.SetMessageSink([](const std::string&) {});
  float top = 0, bottom = 0;
  if (!dib.Load(path.c_str(), kDibByExtension, 0, &top, &bottom)) return 0;
  ISize dimensions;
  dib.CreateRgbCopy(&dimensions);
  return 0;
}
