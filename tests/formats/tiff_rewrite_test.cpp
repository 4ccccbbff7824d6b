/*
 * Checks RewriteTiff byte for byte against a reference made by ReadTiff followed by WriteTiff,
 * over sources of several kinds, and checks how it reports failures. ReadThenWrite builds the
 * expected file. Each case then runs RewriteTiff into its own out folder and compares the bytes,
 * and Names lists folders to show that no extra files are left behind. The plain sources get no
 * scratch buffer, so a RewriteTiff that staged their rows in memory would fail instead of
 * matching.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "formats/tiff.h"
#include "platform/paths.h"
#include "tiff_fixtures.h"

using picture_fixtures::Pattern;
using testing_support::ReadBytes;
using testing_support::RunTool;
using testing_support::TempDir;
using testing_support::WriteBytes;
using tiff_fixtures::Entry;
using tiff_fixtures::HandTiff;

namespace {

// Every rewrite covers kW x kH pixels of 2 bytes, 300 * 40 * 2 = 24000 bytes; the taller source
// only adds rows below those.
constexpr int kW = 300, kH = 40;

// What RewriteTiff promises to write: ReadTiff of the whole file, then WriteTiff of those rows.
std::vector<uint8_t> ReadThenWrite(const std::string& from, const std::string& to, bool carry, const float* angle) {
  std::vector<uint8_t> pixels(size_t(kW) * kH * 2);
  TiffExtraShift shift;
  int32_t err = 0;
  // The read fills shift from the source so that carry can pass it on; without carry the write
  // gets no shift at all.
  EXPECT_EQ(ReadTiff(from.c_str(), pixels.data(), 2, kW, kH, nullptr, nullptr, nullptr, nullptr, &err, 0, 0,
                     nullptr, 0, &shift),
            1)
      << from;
  // 12.5 is also the pixel size the test hands RewriteTiff, unlike the 50 the sources are written
  // with, so the output's size comes from the arguments and not from the source.
  EXPECT_EQ(WriteTiff(to.c_str(), pixels.data(), 2, kW, kH, 12.5f, 12.5f, 0, nullptr, nullptr, nullptr, &err,
                      nullptr, false, 0, 0, carry ? &shift : nullptr, angle),
            1);
  return ReadBytes(to);
}

// Sorted so that a listing compares equal whatever order FindFiles returns entries in.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const platform::FoundFile& f : platform::FindFiles(folder, "*")) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Every kind of source gives the bytes of a read and a write; the rows of a plain file (ours, or one
// taller than asked for) never pass through memory, which a missing scratch buffer shows.
TEST(RewriteTiff, WritesWhatAReadAndAWriteWriteForEverySource) {
  PK_REQUIRE_TOOL("tiffcp");
  TempDir dir;
  // got.tif goes to a folder of its own, apart from expected.tif and the sources, so the final
  // listing can show that RewriteTiff leaves nothing else there.
  ASSERT_EQ(::mkdir(dir.File("out").c_str(), 0755), 0);
  // Enough pattern bytes for the taller file's kH + 5 rows; the other sources use only its first
  // rows.
  const auto pixels = Pattern(size_t(kW) * (kH + 5) * 2, 17);
  const TiffExtraShift pair{0, 1.25f, -0.5f, 0};
  int32_t err = 0;
  // Writes plain and taller with the extra shift at pixel size 50, so that carry has a shift to
  // pass on.
  const auto write = [&](const char* name, int h) {
    EXPECT_EQ(WriteTiff(dir.File(name).c_str(), pixels.data(), 2, kW, h, 50, 50, 0, nullptr, nullptr, nullptr, &err,
                        nullptr, false, 0, 0, &pair),
              1);
    return dir.File(name);
  };
  const std::string plain = write("plain.tif", kH), taller = write("taller.tif", kH + 5);
  const std::string big = dir.File("big.tif"), lzw = dir.File("lzw.tif"), narrow = dir.File("narrow.tif");
  // -B gives a big-endian copy and -c lzw a compressed one; neither counts as plain, so both get
  // the scratch buffer.
  ASSERT_EQ(RunTool({"tiffcp", "-B", plain, big}).exitCode, 0);
  ASSERT_EQ(RunTool({"tiffcp", "-c", "lzw", plain, lzw}).exitCode, 0);
  // kW - 7 columns wide and written without the shift; the test treats it as not plain.
  ASSERT_EQ(WriteTiff(narrow.c_str(), pixels.data(), 2, kW - 7, kH, 50, 50, 0, nullptr, nullptr, nullptr, &err), 1);
  // Two strips with a gap between them: the reader leaves such files to libtiff.
  std::vector<uint8_t> gapped(size_t(kW) * kH * 2 + 100);
  // The first 20 rows (12000 bytes) go at the start and the other 20 after a 100-byte gap, so in
  // the file the second strip starts at 8 + 12000 + 100 = 12108.
  std::copy(pixels.begin(), pixels.begin() + kW * 20 * 2, gapped.begin());
  std::copy(pixels.begin() + kW * 20 * 2, pixels.begin() + kW * kH * 2, gapped.begin() + kW * 20 * 2 + 100);
  // The arrays appended next start after the 8-byte header and the 24100 data bytes, at 24108: two
  // offsets first, the two byte counts 8 bytes later.
  const uint32_t arrays = 8 + uint32_t(gapped.size());
  // Two strip offsets and then two byte counts, each pushed as 4 bytes, low byte first.
  for (uint32_t v : {8u, 8u + kW * 20 * 2 + 100, uint32_t(kW * 20 * 2), uint32_t(kW * 20 * 2)})
    for (int b = 0; b < 4; ++b) gapped.push_back(uint8_t(v >> (8 * b)));
  // Tags 273 and 279 are LONG arrays of 2 pointing at those arrays, and 278 gives 20 rows per
  // strip.
  const std::vector<uint8_t> hand = HandTiff({{256, 3, 1, kW}, {257, 3, 1, kH}, {258, 3, 1, 16}, {259, 3, 1, 1},
                                              {262, 3, 1, 1}, {273, 4, 2, arrays}, {278, 3, 1, 20},
                                              {279, 4, 2, arrays + 8}},
                                             gapped);
  WriteBytes(dir.File("gapped.tif"), hand.data(), hand.size());

  const float angle = 33.75f;
  const struct {
    std::string from;
    bool plain;
  } sources[] = {{plain, true}, {taller, true}, {big, false}, {lzw, false}, {narrow, false}, {dir.File("gapped.tif"), false}};
  for (const auto& s : sources)
    for (const bool carry : {false, true})
      for (const float* a : {static_cast<const float*>(nullptr), &angle}) {
        SCOPED_TRACE(testing::Message() << s.from << " carry " << carry << " angle " << (a != nullptr));
        // The reference is rebuilt for each combination of carry and angle, into expected.tif,
        // which lies outside out.
        const std::vector<uint8_t> expected = ReadThenWrite(s.from, dir.File("expected.tif"), carry, a);
        std::vector<uint8_t> scratch(size_t(kW) * kH * 2);
        // readFailed starts true and err at 99, so the checks below prove that RewriteTiff clears
        // both on success.
        bool readFailed = true;
        err = 99;
        // Plain sources get nullptr here, so any use of a scratch buffer for them would fail this
        // call.
        ASSERT_EQ(RewriteTiff(s.from.c_str(), dir.File("out/got.tif").c_str(), s.plain ? nullptr : scratch.data(), 2,
                              kW, kH, 12.5f, 12.5f, carry, a, &err, &readFailed),
                  1);
        EXPECT_EQ(err, 0);
        EXPECT_FALSE(readFailed);
        EXPECT_EQ(ReadBytes(dir.File("out/got.tif")), expected);
      }
  // After all 24 rewrites (6 sources, 2 carries, 2 angles) only got.tif remains, so no temporary
  // file is left beside the target.
  EXPECT_EQ(Names(dir.File("out")), std::vector<std::string>{"got.tif"});
}

// Each failure must say whether the source could not be read or the target could not be written,
// and no call may leave a target file behind.
TEST(RewriteTiff, TellsAnUnreadableSourceFromAnUnwritableTarget) {
  TempDir dir;
  const auto pixels = Pattern(size_t(kW) * kH * 2, 3);
  int32_t err = 0;
  ASSERT_EQ(WriteTiff(dir.File("a.tif").c_str(), pixels.data(), 2, kW, kH, 50, 50, 0, nullptr, nullptr, nullptr, &err),
            1);
  std::vector<uint8_t> scratch(pixels.size());
  const auto rewrite = [&](const std::string& from, const std::string& to, bool& readFailed) {
    return RewriteTiff(from.c_str(), to.c_str(), scratch.data(), 2, kW, kH, 50, 50, false, nullptr, &err, &readFailed);
  };
  // readFailed is passed by reference and never reset, so each call must set it either way: after
  // the two read failures it has to turn false again.
  bool readFailed = false;
  EXPECT_EQ(rewrite(dir.File("missing.tif"), dir.File("b.tif"), readFailed), 0);
  EXPECT_TRUE(readFailed);
  WriteBytes(dir.File("short.tif"), pixels.data(), 100);  // no TIFF at all
  EXPECT_EQ(rewrite(dir.File("short.tif"), dir.File("b.tif"), readFailed), 0);
  EXPECT_TRUE(readFailed);
  // The source reads fine here, so the failure lies with the missing folder and is reported
  // through err.
  EXPECT_EQ(rewrite(dir.File("a.tif"), dir.File("no/such/folder/b.tif"), readFailed), 0);
  EXPECT_FALSE(readFailed);
  EXPECT_NE(err, 0);
  // A target that is a folder is refused and stays.
  ASSERT_EQ(::mkdir(dir.File("folder.tif").c_str(), 0755), 0);
  EXPECT_EQ(rewrite(dir.File("a.tif"), dir.File("folder.tif"), readFailed), 0);
  EXPECT_FALSE(readFailed);
  EXPECT_TRUE(platform::IsFolder(dir.File("folder.tif")));
  // None of the four calls made a b.tif, and nothing else was left in the folder.
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"a.tif", "folder.tif", "short.tif"}));
}
