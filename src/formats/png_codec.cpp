// PNG through libpng. libpng reports errors by long-jumping to the buffer of png_jmpbuf(): every library
// step runs inside Checked(), which sets that buffer and throws the error code when the jump arrives.
// Only library frames and the callbacks below lie between the two, and none of them holds an object
// with a destructor when the jump happens.
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "formats/io_errors.h"
#include "formats/picture_codec.h"
#include "platform/memory.h"

namespace {

// zlib's default level, given explicitly so that the benchmark's bare loop can use the same.
constexpr int kPngCompressionLevel = 6;

// One instance per codec, reached by the callbacks through libpng's error and io pointers. A
// callback that fails stores its cause in code, and Checked throws whatever code holds when the
// jump arrives.
struct PngState {
  int32_t code = kErrInvalidFile;  // what a failure is reported as
  CodecInput* input = nullptr;
  OutputFile* output = nullptr;
};

[[noreturn]] void ErrorFn(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  // Only the default code is upgraded to -2. A cause a callback recorded before calling png_error
  // is kept.
  if (state->code == kErrInvalidFile && message != nullptr && std::strstr(message, "memory") != nullptr)
    state->code = kErrMemory;
  png_longjmp(png, 1);
}

// Warnings are dropped, and decoding goes on.
void WarningFn(png_structp, png_const_charp) {}

template <class Action>
bool CallbackSucceeds(PngState* state, Action&& action) {
  // An exception must not cross libpng's C frames. It is caught here and its code recorded, and
  // the caller then reports through png_error.
  try {
    action();
    return true;
  } catch (...) {
    state->code = CurrentExceptionCode(kErrInvalidFile);
    return false;
  }
}

void ReadFn(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  bool complete = false;
  // The lambda and its try block have ended before png_error jumps, so no destructor is skipped. A
  // short read counts as a corrupt file.
  if (!CallbackSucceeds(state, [&] { complete = state->input->ReadExact(data, length); }) || !complete)
    png_error(png, "file ends early or cannot be read");
}

void WriteFn(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (!CallbackSucceeds(state, [&] { state->output->Write(data, length); })) png_error(png, "write failed");
}

// libpng requires a flush function; OutputFile is only written through WriteFn.
void FlushFn(png_structp) {}

// Holds the libpng structures and the shared state for the decoder and the encoder. Each library
// call goes through Checked.
class PngGuard {
 protected:
  template <class Step>
  [[gnu::noinline]] void Checked(Step&& step) {
    if (setjmp(png_jmpbuf(png_))) throw int{state_.code};
    step();
  }

  png_structp png_ = nullptr;
  png_infop pngInfo_ = nullptr;
  PngState state_;
};

// A picture-sized block that releases itself (interlaced pictures are decoded whole).
class PixelBlock {
 public:
  explicit PixelBlock(size_t bytes) : bytes_(bytes), data_(static_cast<uint8_t*>(platform::AllocateBlock(bytes))) {
    if (data_ == nullptr) throw int{kErrMemory};
  }
  ~PixelBlock() { platform::ReleaseBlock(data_, bytes_); }
  PixelBlock(const PixelBlock&) = delete;
  PixelBlock& operator=(const PixelBlock&) = delete;
  uint8_t* Data() const noexcept { return data_; }

 private:
  size_t bytes_;
  uint8_t* data_;
};

class PngDecoder final : public PictureDecoder, private PngGuard {
 public:
  explicit PngDecoder(platform::File&& file) : input_(std::move(file)) {
    // The input is wired before the read struct exists, so ReadFn always finds it. Creation
    // failures come back as null, not as jumps, so no Checked is needed here.
    state_.input = &input_;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, ErrorFn, WarningFn);
    if (png_ == nullptr) throw int{kErrMemory};
    pngInfo_ = png_create_info_struct(png_);
    if (pngInfo_ == nullptr) {
      // The read struct is freed here, because the destructor does not run when the constructor
      // throws.
      png_destroy_read_struct(&png_, nullptr, nullptr);
      throw int{kErrMemory};
    }
    png_set_read_fn(png_, &state_, ReadFn);
  }

  ~PngDecoder() override { png_destroy_read_struct(&png_, &pngInfo_, nullptr); }

  void ReadHeader() {
    Checked([&] { png_read_info(png_, pngInfo_); });
    const png_uint_32 width = png_get_image_width(png_, pngInfo_);
    const png_uint_32 height = png_get_image_height(png_, pngInfo_);
    // The size is refused before any transform or row buffer is set up.
    CheckPictureSize(width, height);
    info_.width = int32_t(width);
    info_.height = int32_t(height);
    const int depth = png_get_bit_depth(png_, pngInfo_);
    const int colourType = png_get_color_type(png_, pngInfo_);
    // png_set_* calls can raise errors, so the transforms run under Checked.
    Checked([&] { info_.bitsPerPixel = SetTransforms(colourType, depth); });
    if (info_.bitsPerPixel == 0) throw int{kErrInvalidFile};
    Checked([&] {
      // png_read_update_info must follow the transforms and interlace handling, so that the row
      // size reflects the delivered layout. For a non-interlaced file passes_ is 1.
      passes_ = png_set_interlace_handling(png_);
      png_read_update_info(png_, pngInfo_);
    });
    rowBytes_ = png_get_rowbytes(png_, pngInfo_);
    // The transformed row must match the chosen layout exactly. Example: width 100 RGB at 16 bits
    // is stripped to 8 bits and gives 300 bytes = 100 x 24 / 8.
    if (rowBytes_ != size_t(width) * size_t(info_.bitsPerPixel / 8)) throw int{kErrInvalidFile};

    png_uint_32 ppmX = 0, ppmY = 0;
    int unit = 0;
    // Only a metre-based pHYs with both values nonzero is used; otherwise the 96-dpi default
    // stays. Example: 3780 pixels per metre gives 96.012 dpi.
    if (png_get_pHYs(png_, pngInfo_, &ppmX, &ppmY, &unit) != 0 && unit == PNG_RESOLUTION_METER && ppmX != 0 &&
        ppmY != 0) {
      info_.dpiX = ppmX * 0.0254;
      info_.dpiY = ppmY * 0.0254;
    }
    png_uint_32 exifBytes = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png_, pngInfo_, &exifBytes, &exif) != 0) info_.comment = FindExifComment(exif, exifBytes);
  }

  void ReadRows(RowTarget& target) override {
    // Without interlacing, libpng writes each row straight into the target's buffer.
    if (passes_ == 1) {
      for (int32_t r = 0; r < info_.height; ++r) {
        uint8_t* row = target.RowBuffer(r);
        Checked([&] { png_read_row(png_, row, nullptr); });
        target.RowDone(r);
      }
    } else {
      // Each interlace pass must see every row of the same buffer, because libpng adds that pass's
      // pixels to what earlier passes left. Rows go to the target only after the last pass.
      const PixelBlock whole(rowBytes_ * size_t(info_.height));
      for (int pass = 0; pass < passes_; ++pass)
        for (int32_t r = 0; r < info_.height; ++r)
          Checked([&] { png_read_row(png_, whole.Data() + rowBytes_ * size_t(r), nullptr); });
      for (int32_t r = 0; r < info_.height; ++r) {
        std::memcpy(target.RowBuffer(r), whole.Data() + rowBytes_ * size_t(r), rowBytes_);
        target.RowDone(r);
      }
    }
    // Reads the chunks after the image data, so errors there still throw.
    Checked([&] { png_read_end(png_, nullptr); });
  }

 private:
  // Turns every colour type into one of the four row layouts; returns its bits per pixel.
  int SetTransforms(int colourType, int depth) {
    // Grey and palette depths below 8 are unpacked to one byte per sample. Palettes are not
    // expanded, so indices arrive as they are. png_set_swap turns PNG's big-endian 16-bit grey
    // into little-endian. Colour is cut to 8 bits and reordered to blue-green-red, and an alpha
    // channel is kept only for RGBA.
    switch (colourType) {
      case PNG_COLOR_TYPE_GRAY:
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_strip_alpha(png_);
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
        if (depth == 16) png_set_swap(png_);
        return depth == 16 ? 16 : 8;
      case PNG_COLOR_TYPE_PALETTE:
        if (depth < 8) png_set_packing(png_);
        return 8;
      case PNG_COLOR_TYPE_RGB:
      case PNG_COLOR_TYPE_RGB_ALPHA:
        if (depth == 16) png_set_strip_16(png_);
        png_set_bgr(png_);
        return colourType == PNG_COLOR_TYPE_RGB ? 24 : 32;
      default:
        return 0;
    }
  }

  CodecInput input_;
  int passes_ = 1;
  size_t rowBytes_ = 0;
};

class PngEncoder final : private PngGuard {
 public:
  explicit PngEncoder(OutputFile& out) {
    state_.output = &out;
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state_, ErrorFn, WarningFn);
    if (png_ == nullptr) throw int{kErrMemory};
    pngInfo_ = png_create_info_struct(png_);
    if (pngInfo_ == nullptr) {
      png_destroy_write_struct(&png_, nullptr);
      throw int{kErrMemory};
    }
    png_set_write_fn(png_, &state_, WriteFn, FlushFn);
  }

  ~PngEncoder() { png_destroy_write_struct(&png_, &pngInfo_); }

  void Encode(const GreyPicture& picture) {
    png_color palette[256];
    // Every one of the 256 entries gets its grey value repeated in red, green and blue.
    for (size_t i = 0; i < 256; ++i) palette[i] = {picture.palette[i], picture.palette[i], picture.palette[i]};
    // Built before Checked, so no vector lives in the frames a long jump skips.
    std::vector<uint8_t> exif = BuildExifComment(picture.comment, false);
    Checked([&] {
      png_set_IHDR(png_, pngInfo_, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_PALETTE,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_set_PLTE(png_, pngInfo_, palette, 256);
      png_set_pHYs(png_, pngInfo_, png_uint_32(picture.pixelsPerMeterX), png_uint_32(picture.pixelsPerMeterY),
                   PNG_RESOLUTION_METER);
      png_set_eXIf_1(png_, pngInfo_, png_uint_32(exif.size()), exif.data());
      png_set_compression_level(png_, kPngCompressionLevel);
      png_write_info(png_, pngInfo_);
    });
    for (int32_t r = 0; r < picture.height; ++r) {
      // GreyPicture stores its bottom row first, so TopRow hands libpng the rows top to bottom.
      const png_const_bytep row = picture.TopRow(r);
      Checked([&] { png_write_row(png_, row); });
    }
    Checked([&] { png_write_end(png_, nullptr); });  // the chunks of the info went out before the rows
  }
};

}  // namespace

std::unique_ptr<PictureDecoder> OpenPngDecoder(platform::File&& file) {
  // The header is read at open, so Info() is valid as soon as the decoder is returned. On a throw,
  // the unique_ptr frees the libpng structures.
  auto decoder = std::make_unique<PngDecoder>(std::move(file));
  decoder->ReadHeader();
  return decoder;
}

void EncodePng(const std::string& fileName, const GreyPicture& picture) {
  // Only palette pictures within libpng's own width and height limits are written. Anything else
  // is refused as bad arguments before the file is created.
  if (picture.components != 1 || picture.width < 1 || picture.height < 1 || picture.width > PNG_USER_WIDTH_MAX ||
      picture.height > PNG_USER_HEIGHT_MAX)
    throw int{kErrBadArguments};
  EncodeToFile<PngEncoder>(fileName, picture);
}
