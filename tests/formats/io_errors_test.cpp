/*
 * Checks three helpers shared by the format readers. IoErrorText turns a numeric code into its
 * message, and GetFileTypeIndex picks a type number from a file name's extension.
 * CurrentExceptionCode turns the exception being handled into a numeric code.
 */
#include "formats/io_errors.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/file.h"

TEST(IoErrorText, EveryEntry) {
  // Codes -10..19 index this table at code + 10, and anything outside that range reads undefined.
  const char* expected[kIoErrorTextCount] = {
      "Invalid file type", "Undefined", "Undefined", "Undefined", "Undefined", "Jpeg file error",
      "invalid or corrupted file", "run time error (unspecified)", "memory violation/failure",
      "run-time check: possible programming error", "no error", "generic error", "file not found",
      "bad path", "too many open files", "access denied", "invalid file", "remove current dir (not allowed)",
      "directory full", "bad seek", "hardware IO error", "sharing violation", "lock violation", "disk full",
      "undefined", "undefined", "undefined", "undefined", "undefined", "undefined"};
  for (int code = -10; code <= 19; ++code) EXPECT_STREQ(IoErrorText(code), expected[code + 10]) << code;
  EXPECT_STREQ(IoErrorText(-11), "undefined");
  EXPECT_STREQ(IoErrorText(20), "undefined");
  EXPECT_STREQ(IoErrorText(INT32_MIN), "undefined");
}

TEST(GetFileTypeIndex, ExtensionAfterTheLastDot) {
  const struct {
    const char* name;
    int type;
  } cases[] = {
      {"Image0001.TIF", 1}, {"Image0001.tiff", 12}, {"a.JpG", 2}, {"a.jpeg", 12}, {"a.b.png", 3},
      {"noext", 12},        {"ends.", 12},          {"x.bmp", 0}, {"x.raw", 4},   {"x.prj", 5},
      {"x.img", 6},         {"x.f4f", 7},           {"x.dat", 8}, {"x.hdr", 9},   {"x.DCM", 10},
      {"x.iif", 11},        {"C:\\a.tif\\b", 12},   {"/d/scan.log", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileTypeIndex(c.name), c.type) << c.name;
}

TEST(CurrentExceptionCode, MapsEveryKindOfException) {
  // Rethrows the value and calls CurrentExceptionCode inside the handler, where the exception is
  // still current. The second argument is the code for other standard exceptions.
  const auto codeOf = [](auto thrown, int32_t otherStdCode) {
    try {
      throw thrown;
    } catch (...) {
      return CurrentExceptionCode(otherStdCode);
    }
  };
  EXPECT_EQ(codeOf(-4, -2), -4);  // a reader's own code
  // A FileException gives its first field, 13, and bad_alloc gives -2 whatever the argument.
  EXPECT_EQ(codeOf(platform::FileException{13, 28, "x"}, -2), 13);
  EXPECT_EQ(codeOf(std::bad_alloc{}, -3), -2);
  EXPECT_EQ(codeOf(std::runtime_error("x"), -2), -2);
  EXPECT_EQ(codeOf(std::runtime_error("x"), -3), -3);
  EXPECT_EQ(codeOf(3.5, -2), -3);  // anything else
}
