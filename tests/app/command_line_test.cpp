/*
 * Tests how CPallaskopCommandLine::ParseWords turns argument words into a file name, switch fields
 * and "Invalid parameter" lines, and how UsageText reads. The table test runs each case against an
 * in-memory FileSystemProbe, so results do not depend on the machine. A second test repeats the
 * name cases against the probe from MakeFileSystemProbe over a temporary folder. The last test
 * compares the usage text with a golden string.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "test_support.h"

namespace {

// A file system of a few readable files and folders; patterns match the last component only, without
// case, in name order, as the real probe does.
class FakeFileSystem : public FileSystemProbe {
 public:
  std::set<std::string> files;
  std::set<std::string> folders;
  bool OpensForReading(const std::string& path) const override { return files.count(path) > 0; }
  // A folder exists but does not open for reading. That is how "/c" ends up as the file name and
  // also as an invalid parameter.
  bool Exists(const std::string& path) const override { return files.count(path) || folders.count(path); }
  // The folder part of the pattern must equal the file's folder exactly, so a wildcard only works
  // in the last component. "/data/sc?n/scan0003.tif" finds nothing.
  std::optional<std::string> FirstMatch(const std::string& pattern) const override {
    const std::string folder = platform::FolderOf(pattern);
    for (const std::string& file : files)
      if (platform::FolderOf(file) == folder && platform::WildcardMatch(platform::NameOf(pattern), platform::NameOf(file)))
        return file;
    return std::nullopt;
  }
  // A fixed working folder makes relative names predictable: "rel/b0001.tif" becomes
  // "/home/user/work/rel/b0001.tif".
  std::string WorkingFolder() const override { return "/home/user/work"; }
};

// Every field defaults to zero or empty, so each case names only what differs, using C++20
// designated initializers.
struct Expected {
  std::string fileName;
  int help = 0;
  int mode = 0;
  std::string vlf;
  int idle = 0;
  int icon = 0;
  int exit = 0;
  int digits = 0;
  std::vector<std::string> lines;
};

TEST(CommandLine, WordsGiveFileNameSwitchesAndInvalidLines) {
  FakeFileSystem fs;
  fs.files = {"/data/scan/SCAN0002.TIF", "/data/scan/scan0003.tif", "/data/one/a_rec0001.bmp"};
  fs.folders = {"/c", "/data", "/data/scan"};
  struct Case {
    std::vector<std::string> words;
    Expected expected;
  };
  // The table shows the switch rules. "/m0" gives mode 1 and "/m1" mode 2, with any text right
  // after the digit taken as the vlf path. "/m", "/n" and "/n9" are reported, while "/mx", "/n0"
  // and "/nabc" are dropped silently. "-n4" stays 4 after a bad "/n-1". When two file names are
  // given, the later one is kept.
  const Case cases[] = {
      {{"/?"}, {.help = 1}},
      {{"/data/one/a_rec0001.bmp", "/?"}, {.fileName = "/data/one/a_rec0001.bmp", .help = 1}},
      // An existing folder of that name is a file name (which then does not open as a file).
      {{"/c"}, {.fileName = "/c", .lines = {"Invalid parameter /c\n"}}},
      {{"-c", "/Idle", "/ICON"}, {.idle = 1, .icon = 1, .exit = 1}},
      {{"/m"}, {.lines = {"Invalid parameter /m\n"}}},
      {{"/n"}, {.lines = {"Invalid parameter /n\n"}}},
      {{"/mx"}, {}},
      {{"/m1"}, {.mode = 2}},
      {{"/m0"}, {.mode = 1}},
      {{"/M1/tmp/L.vlf"}, {.mode = 2, .vlf = "/tmp/L.vlf"}},
      {{"-M1C:\\x.vlf"}, {.mode = 2, .vlf = "C:\\x.vlf"}},
      {{"/N8"}, {.digits = 8}},
      {{"/n0", "/nabc"}, {}},
      {{"/n9"}, {.lines = {"Invalid parameter /n9\n"}}},
      {{"-n4", "/n-1"}, {.digits = 4, .lines = {"Invalid parameter /n-1\n"}}},
      {{"/data/one/a_rec0001.bmp", "/x"}, {.fileName = "/data/one/a_rec0001.bmp", .lines = {"Invalid parameter /x\n"}}},
      {{"-idle"}, {.idle = 1}},
      {{"-"}, {.lines = {"Invalid parameter -\n"}}},
      {{"/data/scan/scan????.tif"}, {.fileName = "/data/scan/SCAN0002.TIF"}},
      {{"/mnt/none/a0001.tif"}, {.fileName = "/mnt/none/a0001.tif", .lines = {"Invalid parameter /mnt/none/a0001.tif\n"}}},
      // A wildcard in a folder part is not expanded.
      {{"/data/sc?n/scan0003.tif"}, {.fileName = "/data/sc?n/scan0003.tif", .lines = {"Invalid parameter /data/sc?n/scan0003.tif\n"}}},
      {{"rel/b0001.tif"}, {.fileName = "/home/user/work/rel/b0001.tif", .lines = {"Invalid parameter rel/b0001.tif\n"}}},
      {{"/data/one/a_rec0001.bmp", "/data/scan/scan0003.tif"}, {.fileName = "/data/scan/scan0003.tif"}},
  };
  for (const Case& c : cases) {
    // A fresh parser per case, so no field carries over from the case before.
    CPallaskopCommandLine line;
    line.ParseWords(c.words, fs);
    // The case's words are printed with each failed expectation, naming the case.
    const std::string what = ::testing::PrintToString(c.words);
    EXPECT_EQ(line.fileName, c.expected.fileName) << what;
    EXPECT_EQ(line.helpRequested, c.expected.help) << what;
    EXPECT_EQ(line.multiVoiMode, c.expected.mode) << what;
    EXPECT_EQ(line.vlfPath, c.expected.vlf) << what;
    EXPECT_EQ(line.idleFlag, c.expected.idle) << what;
    EXPECT_EQ(line.iconFlag, c.expected.icon) << what;
    EXPECT_EQ(line.exitFlag, c.expected.exit) << what;
    EXPECT_EQ(line.digitCount, c.expected.digits) << what;
    EXPECT_EQ(line.outputLines, c.expected.lines) << what;
  }
}

TEST(CommandLine, RealProbeResolvesAbsoluteRelativeAndWildcardNames) {
  testing_support::TempDir dir;
  testing_support::WriteText(dir.File("SCAN0002.TIF"), "x");
  testing_support::WriteText(dir.File("scan0003.tif"), "x");
  const auto probe = MakeFileSystemProbe();

  // The same parser is reused for four parses. fileName is replaced each time, but outputLines
  // builds up: the two lines checked below come from the third and fourth parses.
  CPallaskopCommandLine line;
  line.ParseWords({dir.File("scan0003.tif")}, *probe);
  EXPECT_EQ(line.fileName, dir.File("scan0003.tif"));
  line.ParseWords({dir.File("scan????.tif")}, *probe);
  EXPECT_EQ(line.fileName, dir.File("SCAN0002.TIF"));
  // With no match, the pattern is kept as the file name and is also reported as an invalid
  // parameter.
  line.ParseWords({dir.File("none????.tif")}, *probe);
  EXPECT_EQ(line.fileName, dir.File("none????.tif"));
  // A relative name is joined to the probe's working folder. It is still reported invalid because
  // no such file is there.
  line.ParseWords({"scan0003.tif"}, *probe);
  EXPECT_EQ(line.fileName, probe->WorkingFolder() + "/scan0003.tif");
  EXPECT_EQ(line.outputLines, (std::vector<std::string>{"Invalid parameter " + dir.File("none????.tif") + "\n",
                                                         "Invalid parameter scan0003.tif\n"}));
  // The temporary directory exists but does not open for reading, the same split the fake probe
  // makes for folders.
  EXPECT_TRUE(probe->Exists(dir.Path()));
  EXPECT_FALSE(probe->OpensForReading(dir.Path()));
}

TEST(CommandLine, UsageTextIsTheGoldenText) {
  // The comparison is exact, trailing spaces and escaped quotes and backslashes included, so any
  // change to the wording breaks it.
  const std::string golden =
      "Pallaskop [FILENAME] [/Idle] [/m0[vlfFile]]  [/?]\n\nWhere\n"
      "     FILENAME full path name. It may contain ???? or ???????? to indicate unspecified file sequence.\n"
      "     /Idle Just start up. Unless other actions are specified. \n"
      "     /Icon Start up in minimized (icon) form.\n"
      "     /n Number of digit in file sequences\n"
      "     /m0 Start up multi-VOI procedure, but do not save VOI's yet\n"
      "     /m1 Start up multi-VOI procedure; load default VOI list; if successful, save VOI's \n"
      "     /m0[vlfFile] or /m1[vlfFile] start up multi-VOI procedure; load given VOI list(vlf file); if successful, "
      "save VOI's in case of /m1 \n"
      "     /C  Exit. This will only be executed if an automatic procedure has been specified. E.g., save "
      "multi-VOI's. \n"
      "     /? Request for help info as shown here. Ignore all other arguments. \n"
      "\nAttention: \n"
      "     When specify filename or folder, please put it within \"\" sign, otherwise error will occur if white "
      "space(s) is part of the path.   "
      "     E.g., /m0\"\\\\C\\Tarvolt\\My folder\\My VOI List.vlf\"\n";
  EXPECT_EQ(UsageText(), golden);
}

}  // namespace
