// Reading the pixels of one image file of the open dataset into a caller's buffer, with the reader
// chosen by the file's extension. These are the bodies of the document's ReadImageFile and
// ReadImageData; they take what they need of the document as an ImageReadContext, so that the reader
// threads share nothing with the user-interface thread but that record, which does not change while a
// dataset is read.
//
// Every read is told the size of the caller's buffer (stride x rows): a file whose pixels would not fit
// is refused with -1 before anything is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "formats/bitmap_info.h"
#include "formats/interfile_info.h"
#include "formats/raw_volume.h"
#include "platform/rect_types.h"

struct ImageReadContext {
  int32_t rgbToGray = 0;                     // the document's RGB-to-grey mode in force (1..5, 0 colour)
  const InterfileInfo* interfile = nullptr;  // the raw volume's description, when the dataset is one
  const F4fHeader* rawHeader = nullptr;      // the raw volume's geometry handed to the raw reader
  float dataMin = 0.0f;                      // value range of raw and float data
  float dataMax = 0.0f;
  int32_t seqFirst = 0;                      // sequence numbering of a multi-frame file
  int32_t seqStep = 0;
  int32_t framesPerFile = 0;
  bool applyThermalShift = false;            // TIFF reads translate by the files' offset tags
  bool floatTiff = false;                    // the TIFF images hold 32-bit floats, windowed like raw data
};

// Resamples an image just read, in place (w x h samples of bytesPerPixel in rows of `stride` bytes);
// empty when the read has no overlay set-up to follow.
using ResampleStep =
    std::function<void(uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerPixel, int32_t stride)>;

// The RGB-to-grey mode a caller's argument stands for: below 1 colour (0), above 5 the document's mode.
int32_t ResolveGreyMode(int32_t mode, int32_t documentMode) noexcept;

// 1 to 4 bytes per pixel, the file's header as the caller read it; `frame` is the DICOM frame.
// Returns 1, or 0: with one of the two refusal texts in `messages`, or with `messages` empty when the
// reader failed.
int ReadImageFile(const ImageReadContext& context, const char* fileName, std::string& messages,
                  int32_t bytesPerPixel, uint8_t* out, const BitmapInfoHeader& header, ColourTable* palette,
                  const IPoint* origin, const ISize* size, int32_t stride, int32_t flipFlags, int32_t greyMode,
                  int32_t frame);

// 1 to 3 bytes per pixel; raw and float data are windowed through the data range; `sequence` is the
// slice of a raw volume file or the sequence number of a frame of a multi-frame DICOM file. Returns 1,
// or 0 with the code in `err` (-1 refused arguments, -3 an exception, -10 a file or conversion that
// cannot be read this way, else the reader's code).
int ReadImageData(const ImageReadContext& context, const char* fileName, int32_t bytesPerPixel, uint8_t* out,
                  int32_t width, int32_t height, ColourTable* palette, const IPoint* origin, const ISize* size,
                  int32_t* err, int32_t stride, int32_t sequence, const ResampleStep& resample, int32_t flipFlags,
                  int32_t greyMode);

// The file that holds image `index` of the series `fileName` belongs to: the series' file of that number,
// or, for the raw volume an Interfile header describes, the volume's data file (the index is its slice).
std::string SeriesImageFile(const ImageReadContext& context, const std::string& fileName, int32_t index,
                            int8_t digits);

// Planes that LoadSliceRange reads each straight from one file into the plane's rows (16-bit samples
// into a 16-bit grey volume, no binning or averaging, the region the whole plane): plane k below
// `planeCount` is the region at `origin` of the volume's width and height of file `firstIndex` + k x
// `indexStep` of the series of `fileName`.
struct DirectPlaneFiles {
  ImageReadContext context;
  std::string fileName;
  int8_t digits = 4;
  int32_t width = 0, height = 0;  // the source images'
  IPoint origin;
  ISize size;  // the volume's width and height
  int32_t firstIndex = 0, indexStep = 1, planeCount = 0;
  int32_t flipFlags = 0, greyMode = 0;
};

// Reads plane `plane` of `files` into `rows` (rows `stride` bytes apart) as LoadSliceRange reads it into
// the volume; false with LoadSliceRange's reason in `messages`.
bool ReadDirectPlane(const DirectPlaneFiles& files, int32_t plane, uint8_t* rows, int32_t stride,
                     std::string& messages);
