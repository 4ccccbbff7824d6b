// CDib: the bitmap every image pane, colour scale, legend and plot draws. An 8-bit image with a colour
// table built from a display window and a colour-map type, or a 16-, 24- or 32-bit colour image; rows
// are padded to 4 bytes and stored bottom row first, as in a BMP file. The bitmap also loads itself from
// any image file the program reads (Load), turning deeper data into 8-bit grey.
//
// Painting lives with the toolkit (ui/dib_draw.h); everything here is toolkit-free.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/bitmap_info.h"
#include "formats/colour_map.h"
#include "platform/memory.h"
#include "platform/rect_types.h"

namespace platform {
class File;
}

// Where a loader's message goes: the application shows it in a message box with an OK button.
using DibMessageSink = std::function<void(const std::string& text)>;

// The loader Load picks; 0 and 7 choose by the file name's extension (DibFileTypeOf).
enum DibFileType : int32_t {
  kDibByExtension = 0,
  kDibBmp = 1,
  kDibJpeg = 2,
  kDibPng = 3,
  kDibTiff = 4,
  kDibF4f = 5,
  kDibDicom = 6,
  kDibByExtensionToo = 7,
};

// The loader for a file name by its last three characters, without case: bmp, jpg, png, tif or iff
// (.tif and .tiff), f4f, dcm; 0 for anything else.
DibFileType DibFileTypeOf(const std::string& fileName);

// Fills `header` from the file without reading pixels: 1 or 0, or for DICOM the number of frames.
// JPEG and PNG pictures that carry a calibration report 8 bits. Types 0 and 7 are not chosen here.
int32_t ReadImageHeader(const char* fileName, BitmapInfoHeader* header, int32_t type);

class CDib {
 public:
  CDib() = default;
  ~CDib() = default;
  CDib(const CDib&) = delete;
  CDib& operator=(const CDib&) = delete;
  CDib(CDib&&) noexcept = default;
  CDib& operator=(CDib&&) noexcept = default;

  // A zero-filled bitmap of `bitCount` bits with the colour table of the window, type, gamma (percent)
  // and custom colour; negative contrast points take their defaults. The saved colours become a copy
  // of the table. Sizes below 1, and pixel arrays beyond 4 GiB or the memory available, leave it empty.
  void Create(ISize size, int32_t bitCount, ColorScaleType type, int32_t windowLow, int32_t windowHigh, int32_t c1,
              int32_t c2, int32_t gammaPercent, int32_t plainIndex, const RgbQuad* customColour);
  // Releases header, pixels, shadow, saved colours and palette. Window, gamma, grey mode and custom
  // colour stay.
  void Free();
  // The colour count n for a bit count: the header's biClrUsed when set, else 2, 16 or 256 for 1, 4 and
  // 8 bits and 0 for 16, 24 and 32 bits; other bit counts leave n as it is.
  void UpdateColorCount(int32_t bitCount);

  // Rebuilds the colour table for the window [low, high] (stored only when low < high <= 255, or always
  // with a shadow). type: -10 or less keeps the current one; gammaPercent 1..99 sets the gamma (50 gives
  // 1.0), other values keep it; the custom colour is taken only with type 18 or 19. 0 when there is
  // nothing to colour and no window was stored.
  int SetColorMap(int32_t low, int32_t high, ColorScaleType type, int32_t gammaPercent, const RgbQuad* customColour);
  // Replaces the table with `count` entries; a count of 2, 16 or 256 other than n resizes the table
  // (the pixels are not converted). 1 when the saved colours were updated as well.
  int SetPalette(int32_t count, const RgbQuad* entries);
  // A true-colour display needs no palette: this only records that the table is complete (1 when
  // there are colours).
  int CreateGdiPalette();

  // Red, green, blue bytes per pixel, rows in the bitmap's order, of an 8- or 24-bit bitmap. The width
  // is rounded up to whole 4-byte rows of 8-bit pixels or to a multiple of 4 pixels for 24-bit ones;
  // extra columns are the colour of their index (8-bit) or black. `size` receives (width, height) and
  // then the copy's size; null for other depths or without pixels.
  std::unique_ptr<uint8_t[]> CreateRgbCopy(ISize* size) const;
  // Pixel size in millimetres; sizes of 0 or less leave their axis alone.
  void SetPixelSize(double x, double y);
  // Writes the bitmap as a BMP file (no maker block): to an open file, or to `fileName` through a
  // temporary file that replaces the target only when complete. 1, or 0 on any file error.
  int SaveToFile(platform::File& file) const;
  int SaveToFile(const std::string& fileName) const;

  // Image bytes / height; 0 without pixels or header.
  uint32_t GetRowBytes() const;
  // (width, height), or (row bytes, height) with the flag; (0, 0) without header.
  ISize GetDimensions(bool rowBytes = false) const;
  uint32_t GetImageBytes() const { return imageBytes_; }
  int32_t GetPaletteSize() const { return colours_; }

  // Fills the bitmap from an image file (see DibFileType); index is the slice of an f4f file or the
  // frame of a DICOM file. For 16-bit TIFF and DICOM data the suggested display window goes to
  // windowTop and windowBottom when given. 1 or 0; after a failure the bitmap is not to be shown.
  int Load(const char* fileName, int32_t type, int32_t index, float* windowTop, float* windowBottom);
  int LoadBmp(const char* fileName);
  int LoadJpgPng(const char* fileName);
  int LoadTiff(const char* fileName, float* windowTop, float* windowBottom);
  int LoadF4f(const char* fileName, int32_t slice);
  int LoadDicom(const char* fileName, int32_t frame, float* windowTop, float* windowBottom);
  // The f4f loader's messages go here; without a sink they go to standard error.
  void SetMessageSink(DibMessageSink sink) { messageSink_ = std::move(sink); }

  // The unwindowed 8-bit values of a 24-bit bitmap, image-bytes long: made on first use (zero-filled),
  // null for other depths or without pixels. While it exists, WindowShadow rewrites the pixels from it.
  uint8_t* Shadow();
  bool HasShadow() const { return static_cast<bool>(shadow_); }
  // A 24-bit bitmap with a shadow and no colours gets every pixel byte from its shadow byte through the
  // window: 0 up to low, 255 from high on, linear in between. Draw calls it before painting.
  void WindowShadow();

  const BitmapInfoHeader* Header() const { return hasHeader_ ? &header_ : nullptr; }
  uint8_t* Pixels() { return pixels_.Data(); }
  const uint8_t* Pixels() const { return pixels_.Data(); }
  // The n entries of the colour table, or null without colours.
  RgbQuad* ColorTable() { return table_.empty() ? nullptr : table_.data(); }
  const RgbQuad* ColorTable() const { return table_.empty() ? nullptr : table_.data(); }
  const RgbQuad* SavedColors() const { return saved_.empty() ? nullptr : saved_.data(); }
  bool HasPalette() const { return hasPalette_; }

  int32_t WindowLow() const { return windowLow_; }
  int32_t WindowHigh() const { return windowHigh_; }
  ColorScaleType ColorMapType() const { return type_; }
  void SetColorMapType(ColorScaleType type) { type_ = type; }
  int32_t ContrastLow() const { return c1_; }
  int32_t ContrastHigh() const { return c2_; }
  void SetContrastPoints(int32_t c1, int32_t c2) { c1_ = c1, c2_ = c2; }
  float Gamma() const { return gamma_; }
  bool PlainIndex() const { return plainIndex_; }
  // How the loaders reduce colour to grey: 0 keeps colour, 1..5 as RgbToGray.
  int16_t GreyMode() const { return greyMode_; }
  void SetGreyMode(int16_t mode) { greyMode_ = mode; }
  const RgbQuad& CustomColor() const { return custom_; }

 private:
  // A new header of `bitCount` bits with n (already set) table entries and zero pixels; false (and
  // freed) when the pixels cannot be had.
  bool Allocate(int32_t width, int32_t height, int32_t bitCount, int32_t pixelsPerMeterX, int32_t pixelsPerMeterY);
  void ResetContrastPoints();
  void SaveColors();
  // The loaders' common end: a grey table over 0..255 that counts as the saved colours (type -2).
  void FinishGreyLoad();
  void Message(const std::string& text) const;
  int LoadF4fSlice(const char* fileName, int32_t slice, std::string& message);
  std::vector<uint8_t> FileBytes() const;

  int32_t c1_ = 0;
  int32_t c2_ = 0;
  ColorScaleType type_ = kColorMapGrey;
  float gamma_ = 1.0f;
  bool hasHeader_ = false;
  BitmapInfoHeader header_;
  std::vector<RgbQuad> table_;  // the n entries that follow the header
  std::vector<RgbQuad> saved_;
  platform::OwnedBlock pixels_;
  platform::OwnedBlock shadow_;
  int32_t windowLow_ = 0;
  int32_t windowHigh_ = 255;
  bool plainIndex_ = false;
  int16_t greyMode_ = 0;
  RgbQuad custom_{255, 255, 255, 0};
  uint32_t imageBytes_ = 0;
  int32_t colours_ = 0;
  bool hasPalette_ = false;
  DibMessageSink messageSink_;
};
