// The slice textures: display bitmaps or pane pictures made into power-of-two RGB textures.
#include <GL/gl.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "display/model/rgb_rescale.h"
#include "display/navigator/img_gl_win.h"
#include "formats/display_bitmap.h"

void CImgGLwin::RegenerateTextures() {
  for (uint32_t& name : textures_) {
    if (name != 0) glDeleteTextures(1, &name);
    name = 0;
  }
  glGenTextures(3, textures_.data());
}

void CImgGLwin::LoadTexture(int plane, const uint8_t* rgb, int32_t width, int32_t height, int32_t rowAlignment,
                            int32_t limit) {
  if (rgb == nullptr || width <= 0 || height <= 0) return;
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  const int32_t tw = TextureSide(width, limit, maxSide);
  const int32_t th = TextureSide(height, limit, maxSide);
  TextureImage image;
  image.width = tw;
  image.height = th;
  image.rgb.resize(size_t(tw) * size_t(th) * 3);
  // Rows are tightly packed (alignment 1) or padded to 4 bytes; the texture image is tightly packed and
  // uploaded with an alignment of 1, so a row whose byte count is no multiple of 4 is not sheared.
  const int64_t stride = (int64_t{width} * 3 + rowAlignment - 1) / rowAlignment * rowAlignment;
  if (tw != width || th != height) {
    if (!RescaleRgb(rgb, width, height, stride, image.rgb.data(), tw, th)) return;
  } else {
    for (int32_t row = 0; row < height; ++row)
      std::copy_n(rgb + row * stride, size_t(width) * 3, image.rgb.data() + size_t(row) * size_t(width) * 3);
  }
  LoadTextureImage(plane, image);
}

void CImgGLwin::LoadTextureImage(int plane, const TextureImage& image) {
  uint32_t& name = textures_[size_t(plane)];
  if (name == 0) glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, image.width, image.height, 0, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void CImgGLwin::TakeTexture(int plane, const uint8_t* rgb, int32_t width, int32_t height, int32_t rowAlignment,
                            int32_t limit, size_t bytes) {
  if (rgb == nullptr) return;
  if (IsCurrent()) {
    LoadTexture(plane, rgb, width, height, rowAlignment, limit);
    return;
  }
  pending_[size_t(plane)] = PendingImage{std::vector<uint8_t>(rgb, rgb + bytes), width, height, rowAlignment, limit};
}

// Runs the loads of one upload with the context current (when there is one yet: pictures given before
// the first frame wait for it); false when an exception interrupted them.
bool CImgGLwin::UploadTextures(bool regenerate, bool redraw, const std::function<void()>& load) {
  ClearDrag();
  if (!bGLReady_) return true;
  bool ok = true;
  const bool hasContext = gl_ && MakeCurrent();
  try {
    if (regenerate && hasContext) RegenerateTextures();
    load();
  } catch (...) {
    ok = false;
  }
  if (hasContext) DoneCurrent();
  if (redraw) Redraw();
  return ok;
}

bool CImgGLwin::UploadSliceTextures(const CDib* xy, const CDib* xz, const CDib* yz, bool regenerate, bool redraw) {
  return UploadTextures(regenerate, redraw, [&] {
    const CDib* bitmaps[3] = {xy, xz, yz};
    for (int plane = 0; plane < 3; ++plane) {
      if (bitmaps[plane] == nullptr) continue;
      ISize size;
      // Rows of the copy are padded to 4 bytes.
      const std::unique_ptr<uint8_t[]> rgb = bitmaps[plane]->CreateRgbCopy(&size);
      TakeTexture(plane, rgb.get(), size.cx, size.cy, 4, kSliceTextureLimit, size_t(size.cx) * size_t(size.cy) * 3);
    }
  });
}

bool CImgGLwin::UploadPaneTextures(const PanePicture* xy, const PanePicture* xz, const PanePicture* yz,
                                   bool regenerate, bool redraw) {
  return UploadTextures(regenerate, redraw, [&] {
    const PanePicture* pictures[3] = {xy, xz, yz};
    for (int plane = 0; plane < 3; ++plane) {
      const PanePicture* picture = pictures[plane];
      if (picture == nullptr || picture->pixels == nullptr || picture->width <= 0 || picture->height <= 0 ||
          picture->stride < int64_t{picture->width} * 3)
        continue;
      // Tightly packed red-green-blue rows of the captured blue-green-red picture.
      std::vector<uint8_t> rgb(size_t(picture->width) * size_t(picture->height) * 3);
      for (int32_t row = 0; row < picture->height; ++row) {
        const uint8_t* in = picture->pixels + row * picture->stride;
        uint8_t* out = rgb.data() + size_t(row) * size_t(picture->width) * 3;
        for (int32_t x = 0; x < picture->width; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
      }
      TakeTexture(plane, rgb.data(), picture->width, picture->height, 1, kPaneTextureLimit, rgb.size());
    }
  });
}
