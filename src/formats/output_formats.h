// The image file types that exports write, one row each. The save dialogs offer a row's label, the
// exports' checks allow a row's sample width, and the writer of a file is the row's: a new output format
// is one more row. The types are the ImageFileType numbers that logs, the registry and the VOI options
// store, so those values stay as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/io_errors.h"
#include "formats/result_file_type.h"

// The writer that makes a file of the format: WriteBmp (with a palette, or 24-bit colour), WriteTiff,
// or the picture codec's WriteGdiplusImage (which picks PNG or JPEG by the file name).
enum class ImageWriter : uint8_t { kBmp, kTiff, kPicture };

struct OutputFormat {
  ImageFileType type;
  const char* extension;   // kImageFileExtensions[type]
  int32_t sampleBits;      // 8 or 16: the grey samples of the image written
  bool colour;             // also takes 3-channel (RGB) images
  ImageWriter writer;
  int32_t rowAlignment;    // of the working image's rows, in bytes
  bool readsBackAsWritten; // a file reads back with the very samples written (no palette, no loss)
  const char* label;       // the save dialog's choice; null: written, but not offered to the user
  // The "Result File Type" a log gives such files whose grey values stand for a range, rising with it:
  // the name the log's reader knows for the files under another reconstruction program, and under the
  // cone-beam program, whose names know no PNG, JPEG or plain TIFF ("TIFF NORMALIZED" is its type of
  // grey values over the range; its BMP counts as inverted, which the log's conversion section undoes).
  ResultFileType resultType;
  ResultFileType coneBeamResultType;
};

// In the order the save dialogs list them.
inline constexpr OutputFormat kOutputFormats[] = {
    {kFileBmp, "bmp", 8, true, ImageWriter::kBmp, 1, false, "(8-bit)BMP (*.bmp)", kResultBmp, kResultConeBeamBmp},
    {kFileJpg, "jpg", 8, true, ImageWriter::kPicture, 4, false, "(8-bit)JPG (*.jpg)", kResultJpg,
     kResultTiffNormalized},
    {kFilePng, "png", 8, false, ImageWriter::kPicture, 4, true, "(8-bit)PNG (*.png)", kResultPng,
     kResultTiffNormalized},
    {kFileTif, "tif", 16, false, ImageWriter::kTiff, 1, true, "(16-bit)TIFF (*.tif)", kResultTif,
     kResultTiffNormalized},
    {kFileIif, "iif", 16, false, ImageWriter::kTiff, 1, true, nullptr, kResultTif, kResultTiffNormalized},
};

// The row of a file type; null for a type no export writes.
const OutputFormat* OutputFormatOf(int32_t type);
// The extension of a type's row; empty for a type no export writes.
inline const char* OutputExtensionOf(int32_t type) {
  const OutputFormat* row = OutputFormatOf(type);
  return row ? row->extension : "";
}
// The row of a file name by its extension (GetFileTypeIndex); null when no export writes it.
const OutputFormat* OutputFormatOfName(std::string_view fileName);
// The row of a type the save dialogs offer (one with a label); null for any other type.
const OutputFormat* OfferedOutputFormatOf(int32_t type);

// What a save dialog offers for a kind of data: 0 colour pictures (24-bit BMP only), 1 8-bit data (the
// 8-bit rows, and the 16-bit ones too when `offer16Bit`), 2 16-bit data (every labelled row).
struct SaveChoices {
  std::string filter;                   // in the prompt service's form, "label|*.ext|...|"
  std::vector<const OutputFormat*> rows;  // the filter's entries in order
};
SaveChoices SaveChoicesOf(int32_t kind, bool offer16Bit);
// The label of the single choice of kind 0.
inline constexpr const char* kColourBmpLabel = "(24-bit)BMP (*.bmp)";
