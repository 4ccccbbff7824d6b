#include "dataset/file_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "test_support.h"

using testing_support::TempDir;

namespace {

// Paths are written with '\' and every case runs once with '\' and once with '/'.
constexpr char kSeparators[] = {'\\', '/'};

std::string WithSep(std::string_view path, char sep) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', sep);
  return out;
}

// A temporary folder whose path uses `sep` throughout (the functions must reach the disk through either).
class SeriesFolder {
 public:
  explicit SeriesFolder(char sep) : sep_(sep) {}
  void Add(std::initializer_list<std::string> names) {
    for (const std::string& n : names) testing_support::WriteText(dir_.File(n), "");
  }
  std::string Path(std::string_view name) const { return WithSep(dir_.Path(), sep_) + sep_ + std::string(name); }

 private:
  TempDir dir_;
  char sep_;
};

std::vector<std::string> BinNames(int first, int last, const char* fmt) {
  std::vector<std::string> names;
  char buffer[64];
  for (int i = first; i <= last; ++i) {
    std::snprintf(buffer, sizeof buffer, fmt, i);
    names.emplace_back(buffer);
  }
  return names;
}

void AddAll(SeriesFolder& folder, const std::vector<std::string>& names) {
  for (const std::string& n : names) folder.Add({n});
}

}  // namespace

TEST(FileNames, PartsOfAPath) {
  const struct {
    const char* path;
    const char* folder;  // without the separator
    const char* name;
    const char* title;
    const char* ext;
  } cases[] = {
      {"C:\\data\\scan0012.tif", "C:\\data", "scan0012.tif", "scan0012", "tif"},
      {"scan0012.tif", "", "scan0012.tif", "scan0012", "tif"},
      // The extension is the text after the last '.', even in a folder name.
      {"C:\\my.data\\scan0001", "C:\\my.data", "scan0001", "scan0001", "data\\scan0001"},
      {"\\home\\u\\.config\\scan0001", "\\home\\u\\.config", "scan0001", "scan0001", "config\\scan0001"},
      {"C:\\d\\.hidden", "C:\\d", ".hidden", "", "hidden"},
      {"C:\\d\\", "C:\\d", "", "", ""},
  };
  for (char sep : kSeparators) {
    for (const auto& c : cases) {
      const std::string path = WithSep(c.path, sep);
      const std::string folder = WithSep(c.folder, sep);
      EXPECT_EQ(GetFileFolder(path, 0), folder) << path;
      EXPECT_EQ(GetFileFolder(path, 1), folder.empty() ? "" : folder + sep) << path;
      EXPECT_EQ(GetFileNamePart(path), c.name) << path;
      EXPECT_EQ(GetFileTitlePart(path), c.title) << path;
      EXPECT_EQ(GetFileExt(path), WithSep(c.ext, sep)) << path;
    }
  }
}

TEST(FileNames, SequenceNumberAndPrefix) {
  const struct {
    const char* path;
    int digits;
    int number;
    const char* prefix;
  } cases[] = {
      {"C:\\data\\scan0012.tif", 4, 12, "scan"},
      {"C:\\data\\0012.tif", 4, -1, "0012"},  // no room for a prefix
      {"C:\\data\\scan00000012.tif", 8, 12, "scan"},
      {"C:\\data\\scan0012.tif", 8, -1, "scan0012"},
      {"C:\\data\\scan12a4.tif", 4, -1, "scan12a4"},
      {"C:\\data\\scan0012.tif", 2, 12, "scan00"},
      {"C:\\data\\scan7.tif", 1, 7, "scan"},
      {"C:\\data\\scan999999999.tif", 9, 999999999, "scan"},
      {"C:\\d0012.x\\scan", 4, -1, "scan"},  // digits in the folder are no number
      {"C:\\data\\.tif", 4, -1, ""},
      {"C:\\data\\scan-012.tif", 4, -1, "scan-012"},
      // A count outside 1..9 (a log may record anything) has no number, never an overflowing one.
      {"C:\\data\\scan9999999999.tif", 10, -1, "scan9999999999"},
      {"C:\\data\\scan0012.tif", 0, -1, "scan0012"},
      {"C:\\data\\scan0012.tif", -4, -1, "scan0012"},
      {"C:\\data\\scan0012.tif", 100, -1, "scan0012"},
  };
  for (char sep : kSeparators) {
    for (const auto& c : cases) {
      const std::string path = WithSep(c.path, sep);
      const auto d = static_cast<int8_t>(c.digits);
      EXPECT_EQ(GetSequenceNumber(path, d), c.number) << path << " digits " << c.digits;
      EXPECT_EQ(GetFilePrefix(path, d), c.prefix) << path << " digits " << c.digits;
    }
  }
}

namespace {
int8_t DetectsEight(std::string_view) { return 8; }
int8_t DetectsNothing(std::string_view) { return 0; }
}  // namespace

TEST(FileNames, PrefixWithDetectedDigitCount) {
  int8_t detected = -1;
  EXPECT_EQ(GetFilePrefix("C:\\d\\scan00001234.tif", 4, &detected, DetectsEight), "scan");
  EXPECT_EQ(detected, 8);
  EXPECT_EQ(GetFilePrefix("C:/d/scan12.tif", 4, &detected, DetectsNothing), "scan12");
  EXPECT_EQ(detected, 0);
  // Without the output the given count is used and the detector is not asked.
  EXPECT_EQ(GetFilePrefix("C:/d/scan00001234.tif", 4, nullptr, DetectsEight), "scan0000");
}

TEST(FileNames, StripSequenceAndExt) {
  const struct {
    const char* path;
    int keepDigits;
    int digits;
    const char* result;
  } cases[] = {
      {"C:\\data\\scan0012.tif", 0, 4, "C:\\data\\scan"},
      {"C:\\data\\scan0012.tif", 1, 4, "C:\\data\\scan0012"},
      {"C:\\data\\scan0012.tif", 0, 8, "C:\\data\\scan0012"},
      {"C:\\data\\scan12a4.tif", 0, 4, "C:\\data\\scan12a4"},
      // Without a '.' in the name, the '.' of a folder name counts; the number is still taken from the
      // title and cut off whatever precedes that '.'.
      {"C:\\my.data\\scan0001", 1, 4, "C:\\my"},
      {"C:\\my.data\\scan0001", 0, 4, "C"},
      {"\\home\\u\\.cache\\scan0001", 1, 4, "\\home\\u\\"},
      {"C:\\data\\scan0001", 0, 4, ""},
      {".tif", 0, 4, ""},
  };
  for (char sep : kSeparators) {
    for (const auto& c : cases) {
      const std::string path = WithSep(c.path, sep);
      EXPECT_EQ(StripSequenceAndExt(path, c.keepDigits, static_cast<int8_t>(c.digits)), WithSep(c.result, sep))
          << path << " keep " << c.keepDigits;
    }
  }
}

TEST(FileNames, FormatSequenceIndex) {
  const struct {
    int index;
    int digits;
    const char* number;
    const char* pattern;
  } cases[] = {
      {7, 1, "0007", "????"},         {7, 10, "0007", "????"},      {7, -1, "0007", "????"},
      {123456, 4, "123456", "????"},  {5, 2, "05", "??"},           {5, 3, "005", "???"},
      {5, 8, "00000005", "????????"}, {5, 9, "000000005", "?????????"}, {0, 4, "0000", "????"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatSequenceIndex(c.index, static_cast<int8_t>(c.digits), 0), c.number) << c.index << " " << c.digits;
    EXPECT_EQ(FormatSequenceIndex(c.index, static_cast<int8_t>(c.digits), 1), c.pattern) << c.digits;
  }
}

TEST(FileNames, BuildSequenceFileName) {
  const struct {
    const char* prefixPath;
    const char* ext;
    int index;
    SequenceNameStyle style;
    int segmentIndex;
    int gates;
    int digits;
    const char* result;
  } cases[] = {
      {"C:\\d\\scan", "tif", 7, kNamePlain, 5, 0, 4, "C:\\d\\scan0007.tif"},
      {"C:\\d\\scan", "tif", 7, kNameNoSegment, 5, 0, 8, "C:\\d\\scan00000007.tif"},
      {"C:\\d\\scan~01~", "tif", 7, kNameSubScan, 5, 0, 4, "C:\\d\\scan~05~0007.tif"},
      // A sub-scan prefix must end with its segment; the last four characters are not cut blindly.
      {"C:\\d\\scanner", "tif", 7, kNameSubScan, 5, 0, 4, ""},
      {"C:\\d\\scan~1x~", "tif", 7, kNameSubScan, 5, 0, 4, ""},
      {"~01~", "tif", 7, kNameSubScan, 5, 0, 4, ""},
      {"a~01~", "tif", 7, kNameSubScan, 5, 0, 4, "a~05~0007.tif"},
      {"C:\\d\\rat~#0310~x", "bmp", 12, kNameGate, 4, 10, 4, "C:\\d\\rat~#0410~x0012.bmp"},
      {"C:\\d\\rat", "bmp", 12, kNameGate, 4, 10, 4, ""},
      {"C:\\d\\~#0310~x", "bmp", 12, kNameGate, 4, 10, 4, ""},    // tag at the start of the name
      {"C:\\d\\rat~#031~x", "bmp", 12, kNameGate, 4, 10, 4, ""},  // closing '~' misplaced
      {"C:\\d\\lm~0003~", "tif", 5, kNameTimeBin, 4, 0, 4, "C:\\d\\lm~0004~0005.tif"},
      {"C:\\d\\lm~00000003~", "tif", 5, kNameTimeBin, 4, 0, 4, "C:\\d\\lm~00000004~0005.tif"},
      {"C:\\d\\lm~0a03~", "tif", 5, kNameTimeBin, 4, 0, 4, ""},
      {"C:\\d\\~0003~", "tif", 5, kNameTimeBin, 4, 0, 4, ""},  // nothing before the segment in the name
      {"C:\\d\\lm", "tif", 5, kNameTimeBin, 4, 0, 4, ""},
  };
  for (char sep : kSeparators) {
    for (const auto& c : cases) {
      const std::string prefixPath = WithSep(c.prefixPath, sep);
      EXPECT_EQ(BuildSequenceFileName(prefixPath, c.ext, c.index, c.style, static_cast<uint16_t>(c.segmentIndex),
                                      static_cast<uint16_t>(c.gates), static_cast<int8_t>(c.digits)),
                WithSep(c.result, sep))
          << prefixPath << " style " << int(c.style);
    }
  }
}

TEST(FileNames, RenumberFileName) {
  const struct {
    const char* path;
    int newIndex;
    int digits;
    const char* result;
  } cases[] = {
      {"C:\\d\\scan0012.tif", 20, 4, "C:\\d\\scan0020.tif"},
      {"C:\\d\\scan0012.tif", 12, 4, "C:\\d\\scan0012.tif"},
      {"C:\\d\\scan12a4.tif", 20, 4, "C:\\d\\scan12a4.tif"},
      {"C:\\d\\scan00000012.tif", 123456, 8, "C:\\d\\scan00123456.tif"},
      // Every occurrence of "<number>.<ext>" is replaced, also in a folder name.
      {"\\d\\x0012.tif.d\\scan0012.tif", 3, 4, "\\d\\x0003.tif.d\\scan0003.tif"},
      // A name without its own '.' takes its "extension" from a dot-folder: nothing matches.
      {"\\home\\u\\.local\\scan0012", 3, 4, "\\home\\u\\.local\\scan0012"},
  };
  for (char sep : kSeparators) {
    for (const auto& c : cases) {
      const std::string path = WithSep(c.path, sep);
      EXPECT_EQ(RenumberFileName(path, c.newIndex, static_cast<int8_t>(c.digits)), WithSep(c.result, sep)) << path;
    }
  }
}

TEST(IndexSegments, ParsersWithoutCounting) {
  const struct {
    const char* path;
    int digits;
    int bin;       // ParseTildeIndex result, -1 when none
    int binWidth;  // width reported in every case
    int gate;      // gate index, -1 when none
    int gates;
    int part;      // oversize part, -1 when none
  } cases[] = {
      {"C:\\d\\scan~0003~0012.tif", 4, 3, 4, -1, 0, -1},
      {"C:\\d\\scan~00000003~0012.tif", 4, 3, 8, -1, 0, -1},
      {"C:\\d\\scan~abcd~0012.tif", 4, -1, 4, -1, 0, -1},
      {"C:\\d\\~0003~0012.tif", 4, -1, 0, -1, 0, -1},  // nothing before the segment
      {"C:\\d\\rat~#0310~0012.bmp", 4, -1, 0, 3, 10, -1},
      {"C:\\d\\rat~#0310~x0012.bmp", 4, -1, 0, 3, 10, -1},
      {"C:\\d\\~#0310~0012.bmp", 4, -1, 0, -1, 0, -1},   // a tag at the start is none
      {"C:\\d\\rat~#03a0~0012.bmp", 4, -1, 0, -1, 0, -1},
      {"C:\\d\\scan~010012.tif", 4, -1, 0, -1, 0, 1},
      {"C:\\d\\scan~01~0012.tif", 4, -1, 0, -1, 0, -1},
      {"C:\\d\\s~99~00000012.tif", 8, -1, 0, -1, 0, -1},
      {"C:\\d\\s~9900000012.tif", 8, -1, 0, -1, 0, 99},
      {"C:\\d\\~010012.tif", 4, -1, 0, -1, 0, -1},      // part needs a character before it
  };
  for (char sep : kSeparators) {
    for (const auto& c : cases) {
      const std::string path = WithSep(c.path, sep);
      const auto d = static_cast<int8_t>(c.digits);
      uint16_t bin = 999;
      int32_t width = -1;
      EXPECT_EQ(ParseTildeIndex(path, &bin, nullptr, d, &width), c.bin >= 0 ? 1 : 0) << path;
      EXPECT_EQ(width, c.binWidth) << path;
      EXPECT_EQ(bin, c.bin >= 0 ? c.bin : 0) << path;

      uint16_t gate = 999, gates = 999;
      EXPECT_EQ(ParseGateTag(path, &gate, &gates, d), c.gate >= 0 ? 1 : 0) << path;
      EXPECT_EQ(gate, c.gate >= 0 ? c.gate : 0) << path;
      EXPECT_EQ(gates, c.gate >= 0 ? c.gates : 1) << path;

      int16_t part = -7;
      EXPECT_EQ(ParseOversizePart(path, &part, d), c.part >= 0 ? 1 : 0) << path;
      EXPECT_EQ(part, c.part >= 0 ? c.part : -7) << path;  // left alone when there is none
    }
  }
}

TEST(IndexSegments, BinCountsFromDisk) {
  for (char sep : kSeparators) {
    SCOPED_TRACE(sep);
    {
      SeriesFolder all(sep);
      AddAll(all, BinNames(0, 9, "scan~%04d~0012.tif"));
      all.Add({"scan~0010~0013.tif", "scan~0000~0012.bmp"});  // other number, other extension
      uint16_t index = 0, count = 0;
      int32_t width = 0;
      EXPECT_EQ(ParseTildeIndex(all.Path("scan~0003~0012.tif"), &index, &count, 4, &width), 1);
      EXPECT_EQ(index, 3);
      EXPECT_EQ(count, 10);
      EXPECT_EQ(width, 4);
      SequenceNameStyle style = kNamePlain;
      index = count = 0;
      EXPECT_EQ(GetSequenceNumber(all.Path("scan~0003~0012.tif"), &index, &count, &style, 4), 12);
      EXPECT_EQ(style, kNameTimeBin);
      EXPECT_EQ(index, 3);
      EXPECT_EQ(count, 10);
      // Asking for no segment output does not parse.
      EXPECT_EQ(GetSequenceNumber(all.Path("scan~0003~0012.tif"), nullptr, nullptr, &style, 4), 12);
      EXPECT_EQ(style, kNamePlain);
      // ... and a name without a number is examined as having none.
      index = 77;
      EXPECT_EQ(GetSequenceNumber(all.Path("scan~0003~00x2.tif"), &index, &count, &style, 4), -1);
      EXPECT_EQ(style, kNameNoSegment);
      EXPECT_EQ(index, 77);
    }
    {
      // Counting starts at the parsed bin.
      SeriesFolder upper(sep);
      AddAll(upper, BinNames(3, 9, "scan~%04d~0012.tif"));
      uint16_t count = 0;
      EXPECT_EQ(ParseTildeIndex(upper.Path("scan~0003~0012.tif"), nullptr, &count, 4, nullptr), 1);
      EXPECT_EQ(count, 10);
    }
    {
      // One bin alone is a time-bin name only until the bins are counted.
      SeriesFolder single(sep);
      single.Add({"scan~0000~0012.tif"});
      const std::string path = single.Path("scan~0000~0012.tif");
      uint16_t index = 9, count = 9;
      EXPECT_EQ(ParseTildeIndex(path, &index, nullptr, 4, nullptr), 1);
      EXPECT_EQ(ParseTildeIndex(path, &index, &count, 4, nullptr), 0);
      EXPECT_EQ(count, 1);
      SequenceNameStyle style = kNamePlain;
      EXPECT_EQ(GetSequenceNumber(path, &index, &count, &style, 4), 12);
      EXPECT_EQ(style, kNameNoSegment);
      EXPECT_EQ(index, 0);
      EXPECT_EQ(count, 1);
      EXPECT_EQ(ReplaceTildeIndex(path, 1, 4), "");
    }
    {
      // Eight-digit bins, and bins of an extension that is not three letters long.
      SeriesFolder wide(sep);
      AddAll(wide, BinNames(0, 2, "lm~%08d~00000012.tiff"));
      uint16_t count = 0;
      int32_t width = 0;
      EXPECT_EQ(ParseTildeIndex(wide.Path("lm~00000001~00000012.tiff"), nullptr, &count, 8, &width), 1);
      EXPECT_EQ(width, 8);
      EXPECT_EQ(count, 3);
    }
  }
}

TEST(IndexSegments, SubScanCountsFromDisk) {
  for (char sep : kSeparators) {
    SeriesFolder folder(sep);
    folder.Add({"scan~01~0012.tif", "scan~02~0012.tif", "scan~03~0012.tif", "scan~05~0012.tif",
                "scan~04~0013.tif"});
    uint16_t index = 0, count = 0;
    EXPECT_EQ(ParseSubScan(folder.Path("scan~01~0012.tif"), &index, &count, 4), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(count, 4);
    // The name need not exist for the count; a missing start gives its own index.
    EXPECT_EQ(ParseSubScan(folder.Path("scan~07~0012.tif"), &index, &count, 4), 1);
    EXPECT_EQ(count, 7);
    SequenceNameStyle style = kNamePlain;
    EXPECT_EQ(GetSequenceNumber(folder.Path("scan~02~0012.tif"), &index, &count, &style, 4), 12);
    EXPECT_EQ(style, kNameSubScan);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(ParseSubScan(folder.Path("scan~0x~0012.tif"), &index, &count, 4), 0);
    EXPECT_EQ(ReplaceTildeIndex(folder.Path("scan~02~0012.tif"), 9, 4), folder.Path("scan~09~0012.tif"));
  }
}

TEST(IndexSegments, ReplaceTildeIndex) {
  for (char sep : kSeparators) {
    SCOPED_TRACE(sep);
    SeriesFolder folder(sep);
    AddAll(folder, BinNames(0, 9, "scan~%04d~0012.tif"));
    AddAll(folder, BinNames(0, 1, "lm~%08d~0012.tif"));
    EXPECT_EQ(ReplaceTildeIndex(folder.Path("scan~0003~0012.tif"), 7, 4), folder.Path("scan~0007~0012.tif"));
    EXPECT_EQ(ReplaceTildeIndex(folder.Path("lm~00000001~0012.tif"), 70000, 4),
              folder.Path("lm~00004464~0012.tif"));  // the low 16 bits of the new index
    EXPECT_EQ(ReplaceTildeIndex(folder.Path("rat~#0310~0012.bmp"), 5, 4), folder.Path("rat~#0510~0012.bmp"));
    EXPECT_EQ(ReplaceTildeIndex(folder.Path("scan0012.tif"), 5, 4), "");
    EXPECT_EQ(ReplaceTildeIndex(folder.Path("scan~0003~00x2.tif"), 5, 4), "");
    // Only the name changes, even when the folder holds the same segment text.
    const std::string nested = folder.Path("rat~#0310~") + sep + "rat~#0310~0012.bmp";
    EXPECT_EQ(ReplaceTildeIndex(nested, 5, 4), folder.Path("rat~#0310~") + sep + "rat~#0510~0012.bmp");
    // Without a folder the whole path is the name.
    EXPECT_EQ(ReplaceTildeIndex("rat~#0310~0012.bmp", 5, 4), "rat~#0510~0012.bmp");
  }
}

TEST(IndexSegments, CountingIgnoresCaseInACopiedDataset) {
  for (char sep : kSeparators) {
    SCOPED_TRACE(sep);
    SeriesFolder folder(sep);
    // A binned and a gated series whose names changed case on the way from Windows.
    folder.Add({"SCAN~0000~0012.TIF", "scan~0001~0012.tif", "Scan~0002~0012.Tif", "scan~0003~0013.tif",
                "RAT~#0110~0012.BMP", "rat~#0210~0012.bmp", "Rat~01~0012.BMP", "RAT~02~0012.bmp"});
    uint16_t index = 0, count = 0;
    SequenceNameStyle style = kNamePlain;
    EXPECT_EQ(GetSequenceNumber(folder.Path("scan~0000~0012.tif"), &index, &count, &style, 4), 12);
    EXPECT_EQ(style, kNameTimeBin);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ParseTildeIndex(folder.Path("SCAN~0001~0012.TIF"), &index, &count, 4, nullptr), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ReplaceTildeIndex(folder.Path("Scan~0002~0012.Tif"), 0, 4), folder.Path("Scan~0000~0012.Tif"));
    // The gated series: no bin or sub-scan segment, so the gate tag decides.
    EXPECT_EQ(GetSequenceNumber(folder.Path("rat~#0210~0012.bmp"), &index, &count, &style, 4), 12);
    EXPECT_EQ(style, kNameGate);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(ReplaceTildeIndex(folder.Path("RAT~#0110~0012.BMP"), 2, 4), folder.Path("RAT~#0210~0012.BMP"));
    // Sub-scans of the same copy.
    EXPECT_EQ(ParseSubScan(folder.Path("rat~01~0012.bmp"), &index, &count, 4), 1);
    EXPECT_EQ(count, 3);
  }
}
