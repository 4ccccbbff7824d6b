// JPEG through libjpeg-turbo. The library reports errors by calling error_exit, which must not return:
// ours long-jumps back to the Checked() call that started the library step, and Checked() throws the
// error code from there. Only library frames and the callbacks below lie between the two, and none of
// them holds an object with a destructor when the jump happens.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "formats/io_errors.h"
#include "formats/picture_codec.h"
#include "platform/float_convert.h"
#include "platform/memory.h"

namespace {

constexpr size_t kOutputBufferBytes = size_t{1} << 16;
constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

struct JpegErrors {
  jpeg_error_mgr pub{};
  std::jmp_buf jump{};
  int32_t code = kErrInvalidFile;  // what a failure is reported as
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  const int message = cinfo->err->msg_code;
  if (errors->code == kErrInvalidFile && (message == JERR_OUT_OF_MEMORY || message == JERR_NO_BACKING_STORE))
    errors->code = kErrMemory;
  std::longjmp(errors->jump, 1);
}

// Warnings that leave the image data whole: metadata remarks, and stray bytes before a marker (which the
// library skips; many writers leave such bytes between segments). Every other warning means damaged image
// data, which the library would otherwise paper over with grey blocks.
bool IsHarmlessWarning(int message) {
  return message == JWRN_ADOBE_XFORM || message == JWRN_JFIF_MAJOR || message == JWRN_NOT_SEQUENTIAL ||
         message == JWRN_BOGUS_ICC || message == JWRN_EXTRANEOUS_DATA;
}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && !IsHarmlessWarning(cinfo->err->msg_code)) ErrorExit(cinfo);
}

void OutputMessage(j_common_ptr) {}

// Runs library steps and turns their errors into thrown codes.
class JpegGuard {
 protected:
  JpegGuard() {
    jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = ErrorExit;
    errors_.pub.emit_message = EmitMessage;
    errors_.pub.output_message = OutputMessage;
  }

  template <class Step>
  [[gnu::noinline]] void Checked(Step&& step) {
    if (setjmp(errors_.jump)) throw int{errors_.code};
    step();
  }

  JpegErrors errors_;
};

// Records the code of an exception caught in a callback; the callback then raises a library error.
template <class Action>
bool CallbackSucceeds(JpegErrors* errors, Action&& action) {
  try {
    action();
    return true;
  } catch (...) {
    errors->code = CurrentExceptionCode(kErrInvalidFile);
    return false;
  }
}

struct JpegSource {
  jpeg_source_mgr pub{};
  CodecInput* input = nullptr;
  JpegErrors* errors = nullptr;
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  size_t got = 0;
  if (!CallbackSucceeds(src->errors, [&] { got = src->input->Refill(); })) ERREXIT(cinfo, JERR_FILE_READ);
  // A truncated file is an error here, not the fake end marker the library would insert.
  if (got == 0) ERREXIT(cinfo, JERR_INPUT_EOF);
  src->pub.next_input_byte = src->input->Buffer();
  src->pub.bytes_in_buffer = got;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long bytes) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  if (bytes <= 0) return;
  if (size_t(bytes) <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += bytes;
    src->pub.bytes_in_buffer -= size_t(bytes);
    return;
  }
  const int64_t beyond = bytes - int64_t(src->pub.bytes_in_buffer);
  src->pub.bytes_in_buffer = 0;
  if (!CallbackSucceeds(src->errors, [&] { src->input->SkipForward(beyond); })) ERREXIT(cinfo, JERR_FILE_READ);
}

class JpegDecoder final : public PictureDecoder, private JpegGuard {
 public:
  explicit JpegDecoder(platform::File&& file) : input_(std::move(file)) {
    cinfo_.err = &errors_.pub;
    Checked([&] { jpeg_create_decompress(&cinfo_); });
    source_.pub.init_source = InitSource;
    source_.pub.fill_input_buffer = FillInputBuffer;
    source_.pub.skip_input_data = SkipInputData;
    source_.pub.resync_to_restart = jpeg_resync_to_restart;
    source_.pub.term_source = TermSource;
    source_.input = &input_;
    source_.errors = &errors_;
    cinfo_.src = &source_.pub;
    // Multi-scan pictures buffer their whole coefficient set; beyond this the library fails cleanly
    // instead of asking for memory that is not there.
    const uint64_t available = platform::QueryPhysicalMemory().available;
    if (available != 0) cinfo_.mem->max_memory_to_use = long(std::min<uint64_t>(available / 2, LONG_MAX));
  }

  ~JpegDecoder() override { jpeg_destroy_decompress(&cinfo_); }

  void ReadHeader() {
    Checked([&] {
      jpeg_save_markers(&cinfo_, JPEG_APP0 + 1, 0xFFFF);
      jpeg_read_header(&cinfo_, TRUE);
    });
    CheckPictureSize(cinfo_.image_width, cinfo_.image_height);
    info_.width = int32_t(cinfo_.image_width);
    info_.height = int32_t(cinfo_.image_height);
    if (cinfo_.jpeg_color_space == JCS_GRAYSCALE && cinfo_.num_components == 1) {
      cinfo_.out_color_space = JCS_GRAYSCALE;
      info_.bitsPerPixel = 8;
    } else if ((cinfo_.jpeg_color_space == JCS_YCbCr || cinfo_.jpeg_color_space == JCS_RGB) &&
               cinfo_.num_components == 3) {
      cinfo_.out_color_space = JCS_EXT_BGR;
      info_.bitsPerPixel = 24;
    } else {
      throw int{kErrInvalidFile};  // CMYK and other colour spaces are not read
    }
    if (cinfo_.saw_JFIF_marker && cinfo_.X_density != 0 && cinfo_.Y_density != 0) {
      if (cinfo_.density_unit == 1) {
        info_.dpiX = cinfo_.X_density;
        info_.dpiY = cinfo_.Y_density;
      } else if (cinfo_.density_unit == 2) {
        info_.dpiX = cinfo_.X_density * 2.54;
        info_.dpiY = cinfo_.Y_density * 2.54;
      }
    }
    for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m != nullptr; m = m->next) {
      if (m->marker != JPEG_APP0 + 1 || m->data_length < sizeof kExifPrefix ||
          std::memcmp(m->data, kExifPrefix, sizeof kExifPrefix) != 0)
        continue;
      info_.comment = FindExifComment(m->data, m->data_length);
      if (info_.comment.Present()) break;
    }
  }

  void ReadRows(RowTarget& target) override {
    Checked([&] { jpeg_start_decompress(&cinfo_); });
    if (cinfo_.output_width != cinfo_.image_width || cinfo_.output_height != cinfo_.image_height ||
        cinfo_.output_components != info_.bitsPerPixel / 8)
      throw int{kErrInvalidFile};
    for (int32_t r = 0; r < info_.height; ++r) {
      JSAMPROW row = target.RowBuffer(r);
      JDIMENSION got = 0;
      Checked([&] { got = jpeg_read_scanlines(&cinfo_, &row, 1); });
      if (got != 1) throw int{kErrInvalidFile};
      target.RowDone(r);
    }
    Checked([&] { jpeg_finish_decompress(&cinfo_); });
  }

 private:
  CodecInput input_;
  jpeg_decompress_struct cinfo_{};
  JpegSource source_;
};

struct JpegDestination {
  jpeg_destination_mgr pub{};
  OutputFile* out = nullptr;
  JpegErrors* errors = nullptr;
  std::vector<JOCTET> buffer;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer.data();
  dest->pub.free_in_buffer = dest->buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  if (!CallbackSucceeds(dest->errors, [&] { dest->out->Write(dest->buffer.data(), dest->buffer.size()); }))
    ERREXIT(cinfo, JERR_FILE_WRITE);
  InitDestination(cinfo);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  const size_t used = dest->buffer.size() - dest->pub.free_in_buffer;
  if (!CallbackSucceeds(dest->errors, [&] { dest->out->Write(dest->buffer.data(), used); }))
    ERREXIT(cinfo, JERR_FILE_WRITE);
}

class JpegEncoder final : private JpegGuard {
 public:
  explicit JpegEncoder(OutputFile& out) {
    cinfo_.err = &errors_.pub;
    Checked([&] { jpeg_create_compress(&cinfo_); });
    destination_.pub.init_destination = InitDestination;
    destination_.pub.empty_output_buffer = EmptyOutputBuffer;
    destination_.pub.term_destination = TermDestination;
    destination_.out = &out;
    destination_.errors = &errors_;
    destination_.buffer.resize(kOutputBufferBytes);
    cinfo_.dest = &destination_.pub;
  }

  ~JpegEncoder() { jpeg_destroy_compress(&cinfo_); }

  void Encode(const GreyPicture& picture) {
    cinfo_.image_width = JDIMENSION(picture.width);
    cinfo_.image_height = JDIMENSION(picture.height);
    const bool colour = picture.components == 3;
    cinfo_.input_components = colour ? 3 : 1;
    cinfo_.in_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
    const std::vector<uint8_t> exif = BuildExifComment(picture.comment, true);
    Checked([&] {
      jpeg_set_defaults(&cinfo_);
      jpeg_set_quality(&cinfo_, picture.quality, TRUE);
      cinfo_.density_unit = 1;
      cinfo_.X_density = DensityOf(picture.dpiX);
      cinfo_.Y_density = DensityOf(picture.dpiY);
      jpeg_start_compress(&cinfo_, TRUE);
      jpeg_write_marker(&cinfo_, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    });

    // Colour rows go as they are; grey rows through the palette unless it is the identity.
    bool identity = true;
    for (int i = 0; i < 256 && !colour; ++i) identity = identity && picture.palette[size_t(i)] == i;
    std::vector<uint8_t> mapped(identity ? 0 : size_t(picture.width));
    for (int32_t r = 0; r < picture.height; ++r) {
      JSAMPROW row = const_cast<JSAMPROW>(picture.TopRow(r));
      if (!identity) {
        for (int32_t x = 0; x < picture.width; ++x) mapped[size_t(x)] = picture.palette[row[x]];
        row = mapped.data();
      }
      Checked([&] { jpeg_write_scanlines(&cinfo_, &row, 1); });
    }
    Checked([&] { jpeg_finish_compress(&cinfo_); });
  }

 private:
  // JFIF keeps whole dots per inch in 16 bits.
  static UINT16 DensityOf(double dpi) {
    return UINT16(std::clamp(platform::FloatToInt<int32_t>(dpi + 0.5), int32_t{1}, int32_t{65535}));
  }

  jpeg_compress_struct cinfo_{};
  JpegDestination destination_;
};

}  // namespace

std::unique_ptr<PictureDecoder> OpenJpegDecoder(platform::File&& file) {
  auto decoder = std::make_unique<JpegDecoder>(std::move(file));
  decoder->ReadHeader();
  return decoder;
}

void EncodeJpeg(const std::string& fileName, const GreyPicture& picture) {
  if (picture.width < 1 || picture.height < 1 || picture.width > JPEG_MAX_DIMENSION ||
      picture.height > JPEG_MAX_DIMENSION)
    throw int{kErrBadArguments};
  EncodeToFile<JpegEncoder>(fileName, picture);
}
