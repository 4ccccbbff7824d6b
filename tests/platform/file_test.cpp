/*
 * Tests the platform file layer, judged by what each call returns. CauseFromErrno turns errno
 * values into cause codes. File::Open reports those causes instead of throwing, and OpenOrThrow
 * raises a FileException carrying the cause and the path. File reads, writes and seeks with 64-bit
 * positions. TextFile writes each LF as CR LF and reads lines back with one CR dropped before the
 * LF.
 */
#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/paths.h"
#include "test_support.h"

using namespace platform;
using testing_support::TempDir;

// Several errno values share one cause, and errors with no cause of their own, such as EINVAL and
// ECONNRESET, fall to 1, while 0 stays 0.
TEST(CauseFromErrno, MapsEveryDocumentedErrno) {
  const struct {
    int error;
    int cause;
  } cases[] = {
      {0, 0},           {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4},
      {EACCES, 5},      {EPERM, 5},   {EROFS, 5},   {EISDIR, 6},       {EBADF, 6},  {ESPIPE, 9},
      {EOVERFLOW, 9},   {EIO, 10},    {ETXTBSY, 11}, {EBUSY, 11},      {EAGAIN, 12}, {EDEADLK, 12},
      {ENOSPC, 13},     {EDQUOT, 13}, {EFBIG, 13}, {EINVAL, 1},  {ECONNRESET, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CauseFromErrno(c.error), c.cause) << "errno " << c.error;
}

TEST(File, OpenFailuresReportTheirCause) {
  TempDir dir;
  File f;
  EXPECT_EQ(f.Open(dir.File("missing.tif"), OpenMode::kRead), kCauseFileNotFound);
  EXPECT_EQ(f.Open(dir.File("missing/x.tif"), OpenMode::kCreate), kCauseFileNotFound);
  testing_support::WriteText(dir.File("plain"), "x");
  // A path that goes through a plain file fails with ENOTDIR, which reports as a bad path rather
  // than as a missing file.
  EXPECT_EQ(f.Open(dir.File("plain/x.tif"), OpenMode::kRead), kCauseBadPath);
  // Opening a folder for reading reports access denied, not the cause that EISDIR maps to in the
  // table above.
  EXPECT_EQ(f.Open(dir.Path(), OpenMode::kRead), kCauseAccessDenied);
  EXPECT_FALSE(f.IsOpen());
  try {
    // The throwing form carries the same cause as Open, plus the path exactly as it was passed.
    f.OpenOrThrow(dir.File("missing.tif"), OpenMode::kRead);
    FAIL() << "no exception";
  } catch (const FileException& e) {
    EXPECT_EQ(e.cause, kCauseFileNotFound);
    EXPECT_EQ(e.path, dir.File("missing.tif"));
  }
}

// A file without write permission bits is read-only for every writing mode and every user, root included.
TEST(File, ReadOnlyFileRefusesEveryWritingMode) {
  TempDir dir;
  const std::string path = dir.File("scan.csv");
  testing_support::WriteText(path, "kept");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  File f;
  for (OpenMode mode : {OpenMode::kReadWrite, OpenMode::kCreate, OpenMode::kCreateReadWrite, OpenMode::kAppend,
                        OpenMode::kOpenOrCreate})
    EXPECT_EQ(f.Open(path, mode), kCauseAccessDenied) << static_cast<int>(mode);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(testing_support::ReadText(path), "kept");
  EXPECT_EQ(f.Open(path, OpenMode::kRead), kCauseNone);
}

TEST(File, ReadsWritesAndSeeksWith64BitPositions) {
  TempDir dir;
  const std::string path = dir.File("big.bin");
  File f;
  ASSERT_EQ(f.Open(path, OpenMode::kCreateReadWrite), 0);
  // Writing 4 bytes at 5 GiB + 7 leaves a hole before them, so Length is far + 4 while little disk
  // is used.
  const int64_t far = (int64_t{5} << 30) + 7;  // beyond 4 GiB, sparse
  f.WriteAt("tail", 4, far);
  EXPECT_EQ(f.Length(), far + 4);
  EXPECT_EQ(f.Seek(far, SEEK_SET), far);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, sizeof buf), 4u);  // short only at the end
  EXPECT_EQ(std::string(buf, 4), "tail");
  // At the end of the file no byte is left, so ReadExact returns false rather than a short count.
  EXPECT_FALSE(f.ReadExact(buf, 1));
  EXPECT_EQ(f.ReadAt(buf, 2, far + 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "il");
  // A negative position throws a FileException instead of returning an error code.
  EXPECT_THROW(f.Seek(-1, SEEK_SET), FileException);
}

// Positioned writes into a file that may already hold other parts (a volume written slice by slice).
TEST(File, OpenOrCreateKeepsTheContents) {
  TempDir dir;
  const std::string path = dir.File("parts.raw");
  File f;
  ASSERT_EQ(f.Open(path, OpenMode::kOpenOrCreate), 0);
  f.WriteAt("BB", 2, 2);
  f.Close();
  ASSERT_EQ(f.Open(path, OpenMode::kOpenOrCreate), 0);
  f.WriteAt("A", 1, 0);
  f.Close();
  // The second open must not truncate: "BB" stays at 2..3, "A" lands at 0, and the unwritten byte
  // 1 reads as zero.
  EXPECT_EQ(testing_support::ReadText(path), std::string("A\0BB", 4));
}

TEST(TextFile, WritesCrLfAndReadsLinesDroppingOneCr) {
  TempDir dir;
  const std::string path = dir.File("t.txt");
  TextFile out;
  ASSERT_EQ(out.Open(path, OpenMode::kCreate), 0);
  out.WriteString("a,b\n");
  out.WriteString("windows style\r\n");  // becomes CR CR LF, as on Windows
  out.WriteString("last");
  out.Close();
  // Each LF gains a CR in front of it, even one that already follows a CR, so "\r\n" becomes
  // "\r\r\n".
  EXPECT_EQ(testing_support::ReadText(path), "a,b\r\nwindows style\r\r\nlast");

  TextFile in;
  ASSERT_EQ(in.Open(path, OpenMode::kRead), 0);
  std::string line;
  ASSERT_TRUE(in.ReadLine(line));
  EXPECT_EQ(line, "a,b");
  ASSERT_TRUE(in.ReadLine(line));
  // Reading removes only the single CR right before the LF, so the doubled CR comes back as one.
  EXPECT_EQ(line, "windows style\r");
  ASSERT_TRUE(in.ReadLine(line));
  // A last line with no line end is still returned, and only the next call reports the end.
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(in.ReadLine(line));
}

TEST(TextFile, TextStillBufferedIsWrittenWhenTheObjectGoes) {
  TempDir dir;
  const std::string path = dir.File("curve.csv");
  {
    TextFile out;
    ASSERT_EQ(out.Open(path, OpenMode::kCreate), 0);
    out.WriteString("x,y\n1,2\n");
  }
  // The destructor flushes text still in the buffer, with the LF translation applied.
  EXPECT_EQ(testing_support::ReadText(path), "x,y\r\n1,2\r\n");
}

TEST(TextFile, ReadsLinesLongerThanItsBuffer) {
  TempDir dir;
  const std::string longLine(100000, 'x');
  // The 100000-byte line is longer than the read buffer and ends in CR LF, while the last line
  // ends in a bare LF.
  testing_support::WriteText(dir.File("l.txt"), longLine + "\r\nend\n");
  TextFile in;
  ASSERT_EQ(in.Open(dir.File("l.txt"), OpenMode::kRead), 0);
  std::string line;
  ASSERT_TRUE(in.ReadLine(line));
  EXPECT_EQ(line, longLine);
  ASSERT_TRUE(in.ReadLine(line));
  EXPECT_EQ(line, "end");
  EXPECT_FALSE(in.ReadLine(line));
}
