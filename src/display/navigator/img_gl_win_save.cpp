// Saving the navigator's picture as a 24-bit BMP or a colour JPEG.
#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "display/navigator/img_gl_win.h"
#include "formats/bmp.h"
#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "platform/numbers.h"

namespace {

// The last three characters of the path, lower case.
std::string Ending(const char* path) {
  // A path of fewer than three characters is taken whole, so "db" matches neither accepted ending,
  // while "x.JPG" gives "jpg".
  const size_t length = std::strlen(path);
  std::string ending(path + (length >= 3 ? length - 3 : 0));
  std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ending;
}

}  // namespace

// Each failure appends its text to messages without clearing what was there and returns false;
// only a written file returns true.
bool CImgGLwin::SaveScene(const char* path, std::string& messages) {
  if (path == nullptr) {
    messages += "Null pointer for file name (possible programming error)!";
    return false;
  }
  if (!bGLReady_) {
    messages += "openGL window is not initialized!";
    return false;
  }
  try {
    const std::string ending = Ending(path);
    // Only these two three-letter endings pass, so a path ending in ".jpeg" gives "peg" and is
    // refused.
    if (ending != "bmp" && ending != "jpg") {
      messages += "Only bmp and jpg formats are supported.";
      return false;
    }
    if (!MakeCurrent()) {
      messages += "openGL window is not initialized!";
      return false;
    }
    // The width is cut to a multiple of 4 so that each row of 3-byte pixels fills whole 4-byte
    // words. For example, 301 gives 300 and rows of 900 bytes, which the unpadded buffer, the pack
    // alignment of 4 and the BMP's row padding all agree on. A viewport under 4 wide gives 0 and
    // fails.
    const int32_t width = viewportWidth_ / 4 * 4;
    const int32_t height = viewportHeight_;
    if (width <= 0 || height <= 0) {
      DoneCurrent();
      messages += "openGL window is not initialized!";
      return false;
    }
    // One frame drawn into the framebuffer, read back bottom row first, blue-green-red.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    DrawNavigatorScene();
    // glFinish waits until the frame is drawn before its pixels are read back.
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
    DoneCurrent();

    int32_t err = 0;
    if (ending == "bmp") {
      BitmapInfoHeader header{};
      header.biSize = 40;
      header.biWidth = width;
      header.biHeight = height;
      header.biPlanes = 1;
      header.biBitCount = 24;
      header.biCompression = 0;
      // The image size is width × height × 3 with no padding bytes, which the width's rounding to
      // a multiple of 4 makes exact.
      header.biSizeImage = uint32_t(pixels.size());
      if (!WriteBmpFile(path, pixels.data(), &header, nullptr, nullptr, &err)) {
        messages += platform::FormatC("Failed to write current image into %s as color image:\n %s. ", path,
                                      IoErrorText(err));
        return false;
      }
    } else if (!WriteColourJpeg(path, 100, pixels.data(), width, height, int64_t{width} * 3, 1.0f, 1.0f, &err)) {
      messages += platform::FormatC("Failed to write current image into %s as color image: %s. ", path,
                                    IoErrorText(err));
      return false;
    }
    return true;
  } catch (...) {
    messages += "SaveScene(): operation failed. Unknown run-time error.";
    return false;
  }
}
