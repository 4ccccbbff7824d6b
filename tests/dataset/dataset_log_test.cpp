/*
 * Checks two dataset-log helpers against real files in temporary folders. ReadFileNameConvention
 * reads a filename prefix and an index digit count from a log's INI-style sections, and
 * GetFileLength returns a file's size. The convention test feeds a table of log texts to the
 * reader with sentinel outputs, then tries a missing log. The length test uses sparse files of 0,
 * 4 and 5 GiB, then bad and missing paths.
 */
#include "dataset/dataset_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "formats/io_errors.h"
#include "log_fixtures.h"
#include "platform/file.h"
#include "test_support.h"

using testing_support::TempDir;

// The rows give the rules. A prefix in "File name convention" with no length takes 4 digits,
// unless "Acquisition" holds both keys, in which case those win. A length with no prefix there
// falls back wholly to "Acquisition". A count outside 1..9, or no prefix anywhere, gives result 0.
TEST(FileNameConvention, SectionAndFallback) {
  const struct {
    const char* name;
    const char* text;
    int result;
    int digits;
    const char* prefix;
  } cases[] = {
      {"own section", "[File name convention]\r\nFilename Prefix=cut_\r\nFilename Index Length=6\r\n", 1, 6, "cut_"},
      {"prefix without length", "[File name convention]\r\nFilename Prefix=cut_\r\n", 1, 4, "cut_"},
      {"prefix without length, older section complete",
       "[File name convention]\r\nFilename Prefix=cut_\r\n[Acquisition]\r\nFilename Prefix=scan_\r\n"
       "Filename Index Length=8\r\n",
       1, 8, "scan_"},
      {"length without prefix falls back",
       "[File name convention]\r\nFilename Index Length=6\r\n[Acquisition]\r\nFilename Prefix=scan_\r\n"
       "Filename Index Length=8\r\n",
       1, 8, "scan_"},
      // A count outside 1..9 is no convention: 260 must not pass as 4 by its low byte, nor 10 overflow.
      {"length of 260", "[Acquisition]\r\nFilename Prefix=p\r\nFilename Index Length=260\r\n", 0, 0, ""},
      {"length of 10", "[File name convention]\r\nFilename Prefix=p\r\nFilename Index Length=10\r\n", 0, 0, ""},
      {"negative length", "[File name convention]\r\nFilename Prefix=p\r\nFilename Index Length=-4\r\n", 0, 0,
       ""},
      {"length of 9", "[File name convention]\r\nFilename Prefix=p\r\nFilename Index Length=9\r\n", 1, 9, "p"},
      {"length of 1", "[File name convention]\r\nFilename Prefix=p\r\nFilename Index Length=1\r\n", 1, 1, "p"},
      {"no prefix anywhere", "[File name convention]\r\nFilename Index Length=6\r\n", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing_support::WriteText(dir.File("a.log"), c.text);
    // The sentinels show that the reader writes all three outputs. A result of 0 still leaves
    // digits at 0 and the prefix empty, and any log that was read sets err to 0.
    uint8_t digits = 99;
    std::string prefix = "old";
    int32_t err = 99;
    EXPECT_EQ(ReadFileNameConvention(dir.File("a.log"), &digits, prefix, &err), c.result);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(digits, c.digits);
    EXPECT_EQ(prefix, c.prefix);
  }
  TempDir dir;
  uint8_t digits = 0;
  std::string prefix;
  int32_t err = 0;
  EXPECT_EQ(ReadFileNameConvention(dir.File("missing.log"), &digits, prefix, &err), 0);
  EXPECT_EQ(err, platform::kCauseFileNotFound);
}

// Sizes beyond 32 bits come back whole: a 4 GiB file is no longer mistaken for a failure, and 5 GiB is
// not cut to 1 GiB. Sparse files keep the test light on disk.
TEST(FileLength, SizesBeyond32Bits) {
  TempDir dir;
  // 4 << 30 is 2^32, whose low 32 bits are all zero. 5 << 30 keeps only 2^30 in those bits, which
  // is why these two sizes are tested.
  for (const int64_t size : {int64_t{0}, int64_t{4} << 30, int64_t{5} << 30}) {
    SCOPED_TRACE(size);
    const std::string path = dir.File("sparse.raw");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    int32_t err = 77;  // left alone on success
    EXPECT_EQ(GetFileLength(path.c_str(), &err), size);
    EXPECT_EQ(err, 77);
  }
  // A null or an empty path is refused with kErrBadArguments. A missing file reports the
  // platform's not-found cause. Each of these failures returns 0.
  int32_t err = 0;
  EXPECT_EQ(GetFileLength(nullptr, &err), 0);
  EXPECT_EQ(err, kErrBadArguments);
  EXPECT_EQ(GetFileLength("", &err), 0);
  EXPECT_EQ(err, kErrBadArguments);
  EXPECT_EQ(GetFileLength(dir.File("missing").c_str(), &err), 0);
  EXPECT_EQ(err, platform::kCauseFileNotFound);
}
