// Loading a display bitmap from an image file: the choice of loader, the header-only twin, and the BMP,
// JPEG, PNG and DICOM loaders.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "formats/bmp.h"
#include "formats/dicom_image.h"
#include "formats/display_bitmap.h"
#include "formats/jpeg_png.h"
#include "formats/pixel_buffers.h"
#include "formats/raw_volume.h"
#include "formats/tiff.h"

namespace {

void FillGreyRamp(RgbQuad* table, size_t count) {
  for (size_t i = 0; i < count; ++i) table[i].blue = table[i].green = table[i].red = static_cast<uint8_t>(i);
}

// Colour-table entries of a BMP file header: biClrUsed, or the full table of a paletted depth.
int32_t BmpColourCount(const BitmapInfoHeader& file) {
  if (file.biClrUsed != 0) return file.biClrUsed > 256 ? -1 : static_cast<int32_t>(file.biClrUsed);
  switch (file.biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

}  // namespace

DibFileType DibFileTypeOf(const std::string& fileName) {
  std::string tail = fileName.substr(fileName.size() < 3 ? 0 : fileName.size() - 3);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (tail == "bmp") return kDibBmp;
  if (tail == "tif" || tail == "iff") return kDibTiff;
  if (tail == "jpg") return kDibJpeg;
  if (tail == "png") return kDibPng;
  if (tail == "f4f") return kDibF4f;
  if (tail == "dcm") return kDibDicom;
  return kDibByExtension;
}

int32_t ReadImageHeader(const char* fileName, BitmapInfoHeader* header, int32_t type) {
  if (fileName == nullptr || header == nullptr) return 0;
  switch (type) {
    case kDibBmp: return ReadBmpHeader(fileName, header, nullptr, nullptr, nullptr);
    case kDibJpeg:
    case kDibPng: {
      MakerBlock maker;
      int32_t hasCalibration = 0;
      if (!ReadGdiplusImageHeader(fileName, header, &maker, &hasCalibration)) return 0;
      // A calibrated picture loads as 8-bit grey.
      if (hasCalibration) header->biBitCount = 8;
      return 1;
    }
    case kDibTiff: return ReadTiffHeader(fileName, nullptr, nullptr, nullptr, nullptr, header, nullptr, nullptr, nullptr);
    case kDibF4f: return ReadF4fHeader(fileName, nullptr, nullptr, nullptr, nullptr, nullptr, header);
    case kDibDicom: return ReadDicomHeader(fileName, header, nullptr, nullptr, nullptr);
    default: return 0;
  }
}

int CDib::Load(const char* fileName, int32_t type, int32_t index, float* windowTop, float* windowBottom) {
  if (fileName == nullptr) return 0;
  if (type == kDibByExtension || type == kDibByExtensionToo) type = DibFileTypeOf(fileName);
  switch (type) {
    case kDibBmp: return LoadBmp(fileName);
    case kDibJpeg:
    case kDibPng: return LoadJpgPng(fileName);
    case kDibTiff: return LoadTiff(fileName, windowTop, windowBottom);
    case kDibF4f: return LoadF4f(fileName, index);
    case kDibDicom: return LoadDicom(fileName, index, windowTop, windowBottom);
    default: return 0;
  }
}

void CDib::FinishGreyLoad() {
  type_ = kColorMapGrey;
  ResetContrastPoints();
  SetColorMap(0, 255, kKeepColorMapType, -1, nullptr);
  type_ = kColorMapSaved;
  SaveColors();
}

// 1-bit files and 24-bit files read with a grey mode become 8-bit grey with a 256-entry grey table
// (their pixels are 0 and 255, or any grey). 4-bit files become 8-bit too, one index per byte, with
// the file's colours.
int CDib::LoadBmp(const char* fileName) {
  Free();
  const std::vector<uint8_t> block = ReadBmpInfoBlock(fileName);
  if (block.size() < sizeof(BitmapInfoHeader)) return 0;
  BitmapInfoHeader file;
  std::memcpy(&file, block.data(), sizeof file);

  const int32_t bits = file.biBitCount;
  const bool toGrey = bits == 1 || (bits == 24 && greyMode_ != 0);
  const int32_t fileColours = BmpColourCount(file);
  if (fileColours < 0) return 0;
  colours_ = toGrey ? 256 : fileColours;
  const int32_t target = toGrey || bits == 4 ? 8 : bits;
  if (!BmpPixelsInFile(fileName)) return 0;  // before room is made for what the header declares
  if (!Allocate(file.biWidth, file.biHeight, target, file.biXPelsPerMeter, file.biYPelsPerMeter)) return 0;

  ColourTable colours{};
  int32_t err = 0;
  if (!ReadBmp(fileName, pixels_.Data(), imageBytes_, toGrey ? nullptr : &colours, nullptr, nullptr, true, &err, 0,
               greyMode_))
    return 0;
  if (toGrey) FillGreyRamp(table_.data(), table_.size());
  else std::copy_n(colours.begin(), table_.size(), table_.begin());

  UpdateColorCount(header_.biBitCount);
  CreateGdiPalette();
  SaveColors();
  ResetContrastPoints();
  return 1;
}

// Calibrated pictures and pictures read with a grey mode become 8-bit grey; 16-bit grey pictures show
// their high bytes. Everything ends with a grey table over 0..255.
int CDib::LoadJpgPng(const char* fileName) {
  BitmapInfoHeader picture;
  MakerBlock maker;
  int32_t hasCalibration = 0;
  if (!ReadGdiplusImageHeader(fileName, &picture, &maker, &hasCalibration)) return 0;
  Free();
  const bool calibrated = hasCalibration != 0;
  const int32_t bits = picture.biBitCount;
  // A 32-bit picture kept in colour keeps its alpha byte.
  const int16_t mode = bits == 32 && !calibrated && greyMode_ == 0 ? int16_t{-1} : calibrated ? int16_t{1} : greyMode_;
  const int32_t pixelBytes = GdiplusOutputPixelBytes(bits, calibrated, mode);
  const bool highBytes = pixelBytes == 2;
  if (pixelBytes < 1 || pixelBytes > 4) return 0;
  colours_ = highBytes || pixelBytes == 1 ? 256 : 0;
  if (!Allocate(picture.biWidth, picture.biHeight, highBytes ? 8 : 8 * pixelBytes, picture.biXPelsPerMeter,
                picture.biYPelsPerMeter))
    return 0;

  const auto width = static_cast<size_t>(picture.biWidth), height = static_cast<size_t>(picture.biHeight);
  const size_t packedRow = width * static_cast<size_t>(pixelBytes);
  bool read;
  if (highBytes) {
    platform::OwnedBlock wide(packedRow * height);
    read = wide && ReadGdiplusImage(fileName, wide.Data(), wide.Size(), nullptr, nullptr, nullptr, mode, 0);
    const auto* samples = reinterpret_cast<const uint16_t*>(wide.Data());
    const size_t stride = GetRowBytes();
    for (size_t y = 0; read && y < height; ++y)
      for (size_t x = 0; x < width; ++x) pixels_.Data()[y * stride + x] = uint8_t(samples[y * width + x] >> 8);
  } else {
    read = ReadGdiplusImage(fileName, pixels_.Data(), imageBytes_, nullptr, nullptr, nullptr, mode, 0) &&
           (packedRow == GetRowBytes() || RepackRows(pixels_.Data(), height, GetRowBytes(), packedRow, true));
  }
  if (!read) {
    Free();
    return 0;
  }
  FinishGreyLoad();
  return 1;
}

// Grey and palette frames become 8-bit bitmaps (palette frames with their colours unless a grey mode
// asks for grey); colour frames stay 24-bit unless a grey mode asks for grey.
int CDib::LoadDicom(const char* fileName, int32_t frame, float* windowTop, float* windowBottom) {
  BitmapInfoHeader file;
  if (ReadDicomHeader(fileName, &file, nullptr, nullptr, nullptr) <= 0) return 0;
  const int32_t target = file.biBitCount < 24 || greyMode_ != 0 ? 8 : file.biBitCount;
  if (target != 8 && target != 24) return 0;
  Free();
  UpdateColorCount(target);
  if (!Allocate(file.biWidth, file.biHeight, target, file.biXPelsPerMeter, file.biYPelsPerMeter)) return 0;

  ColourTable palette{};
  int32_t err = 0;
  if (!ReadDicomImage(fileName, pixels_.Data(), imageBytes_, &header_, frame, colours_ ? &palette : nullptr, 1,
                      greyMode_, &err, windowBottom, windowTop, nullptr))
    return 0;
  std::copy_n(palette.begin(), table_.size(), table_.begin());
  // The window of a 16-bit frame shown in 8 bits is given on the 16-bit scale.
  if (file.biBitCount == 16 && target == 8) {
    if (windowTop) *windowTop *= 256;
    if (windowBottom) *windowBottom *= 256;
  }
  UpdateColorCount(target);
  CreateGdiPalette();
  SaveColors();
  ResetContrastPoints();
  return 1;
}
