#include "formats/output_formats.h"

#include <gtest/gtest.h>

// Each row is the type stored under its number: a file named with the row's extension is recognised as
// that type, and the dialog label names the same extension.
TEST(OutputFormats, EveryRowIsTheTypeOfItsNumberAndExtension) {
  for (const OutputFormat& row : kOutputFormats) {
    SCOPED_TRACE(row.extension);
    EXPECT_STREQ(row.extension, kImageFileExtensions[row.type]);
    EXPECT_EQ(OutputFormatOfName(std::string("a/b0001.") + row.extension), &row);
    EXPECT_EQ(OutputFormatOf(row.type), &row);
    if (row.label) EXPECT_NE(std::string(row.label).find(std::string("(*.") + row.extension + ")"), std::string::npos);
  }
  for (const int32_t type : {int32_t(kFileRaw), int32_t(kFileDcm), int32_t(kFileUnknown), -1, 99})
    EXPECT_EQ(OutputFormatOf(type), nullptr) << type;
}

// The save dialog's choices by kind of data, in the dialog's form and order.
TEST(OutputFormats, SaveChoicesByKindOfData) {
  const std::string eightBit = "(8-bit)BMP (*.bmp)|*.bmp|(8-bit)JPG (*.jpg)|*.jpg|(8-bit)PNG (*.png)|*.png|";
  const struct {
    int32_t kind;
    bool offer16Bit;
    std::string filter;
    std::vector<ImageFileType> types;
  } rows[] = {
      {0, true, "(24-bit)BMP (*.bmp)|*.bmp||", {kFileBmp}},
      {1, false, eightBit + "|", {kFileBmp, kFileJpg, kFilePng}},
      {1, true, eightBit + "(16-bit)TIFF (*.tif)|*.tif||", {kFileBmp, kFileJpg, kFilePng, kFileTif}},
      {2, false, eightBit + "(16-bit)TIFF (*.tif)|*.tif||", {kFileBmp, kFileJpg, kFilePng, kFileTif}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.filter);
    const SaveChoices choices = SaveChoicesOf(row.kind, row.offer16Bit);
    EXPECT_EQ(choices.filter, row.filter);
    std::vector<ImageFileType> types;
    for (const OutputFormat* format : choices.rows) types.push_back(format->type);
    EXPECT_EQ(types, row.types);
  }
}
