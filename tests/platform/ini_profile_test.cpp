#include "platform/ini_profile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ended_writer.h"
#include "platform/file.h"
#include "platform/ini_cache.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "test_support.h"

using namespace platform;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

namespace {

// A log as the tool chain writes them, with the oddities the engine must read the Windows way: a comment,
// a line before any section, blanks around names and values, quotes, a key without '=', a repeated key,
// a second section of the same name (shadowed) and a section with LF line ends.
const char kLog[] =
    "; written by hand=not a key\r\n"
    "orphan=before any section\r\n"
    "[Acquisition]\r\n"
    "  Camera binning = 2x2 \t\r\n"
    "Source Voltage (kV)=  60\r\n"
    "quoted=\"  spaced  \"\r\n"
    "single='x'\r\n"
    "mismatched=\"abc'\r\n"
    "empty=\r\n"
    "novalue\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "[ acquisition ]\r\n"
    "Extra=shadowed\r\n"
    "[Reconstruction]\n"
    "Long=0123456789\n"
    "Hex=0x1F\n"
    "Neg=-42 mm\n"
    "Wrap=4294967295\n"
    "Text=abc\n"
    "Plus=+7";

std::string Get(const std::string& file, const char* section, const char* key, const char* def, uint32_t size,
                uint32_t* result = nullptr) {
  std::string buffer(size + 1, '#');
  const uint32_t n = GetProfileString(section, key, def, buffer.data(), size, file);
  if (result) *result = n;
  EXPECT_EQ(buffer[size], '#') << "wrote past the buffer";
  return std::string(buffer.data(), n);
}

// Runs `body` in a child process, as an unprivileged user when we are root, so that permission checks
// apply; returns the child's verdict.
bool RunUnprivileged(const std::function<bool()>& body) {
  return testing_support::RunInChildProcesses(1, [&](int) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return false;
    return body();
  });
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

}  // namespace

TEST(IniProfile, ReadsValuesTheWindowsWay) {
  TempDir dir;
  const std::string file = dir.File("scan.log");
  WriteText(file, kLog);
  const struct {
    const char* section;
    const char* key;
    const char* def;
    uint32_t size;
    const char* expected;
  } cases[] = {
      {"acquisition", "CAMERA BINNING", "d", 256, "2x2"},       // case, blanks around key and value
      {" Acquisition ", "Source Voltage (kV)", "d", 256, "60"},  // the caller's names are trimmed too
      {"Acquisition", "quoted", "d", 256, "  spaced  "},         // quotes go, what they enclose stays
      {"Acquisition", "single", "d", 256, "x"},
      {"Acquisition", "mismatched", "d", 256, "\"abc'"},
      {"Acquisition", "empty", "d", 256, ""},                    // present but empty: not the default
      {"Acquisition", "novalue", "d", 256, "d"},                 // no '=': read as missing
      {"Acquisition", "dup", "d", 256, "first"},                 // first match wins
      {"Acquisition", "Extra", "d", 256, "d"},                   // the second [acquisition] is shadowed
      {"Acquisition", "orphan", "d", 256, "d"},                  // lines before any section belong to none
      {"Acquisition", "; written by hand", "d", 256, "d"},       // comments are no keys
      {"Reconstruction", "Long", "d", 256, "0123456789"},        // LF-only lines
      {"Reconstruction", "Plus", "d", 256, "+7"},                // last line without a line end
      {"Reconstruction", "missing", "def \t ", 256, "def"},      // the default loses its trailing blanks
      {"Reconstruction", "missing", "  lead", 256, "  lead"},    // ... but not its leading ones
      {"Reconstruction", "missing", nullptr, 256, ""},
      {"Missing", "Long", "d", 256, "d"},
      {"Reconstruction", "Long", "d", 5, "0123"},                // cut to size - 1
      {"Reconstruction", "Long", "d", 1, ""},
      {"Reconstruction", "missing", "default", 4, "def"},
  };
  for (const auto& c : cases) {
    uint32_t n = 0;
    EXPECT_EQ(Get(file, c.section, c.key, c.def, c.size, &n), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(n, std::strlen(c.expected)) << c.section << "/" << c.key;
  }
  EXPECT_EQ(ReadProfileString(file, "ACQUISITION", "quoted", nullptr), "  spaced  ");
  EXPECT_EQ(ReadProfileString(file, "Acquisition", "missing", "x  "), "x");
  EXPECT_EQ(ReadProfileString(dir.File("nothing.log"), "Acquisition", "dup", "absent"), "absent");
  EXPECT_EQ(Get(dir.File("nothing.log"), "A", "k", "absent", 256), "absent");
  char untouched[4] = "abc";
  EXPECT_EQ(GetProfileString("Acquisition", "dup", "", untouched, 0, file), 0u);
  EXPECT_STREQ(untouched, "abc");
}

TEST(IniProfile, ReadsIntegers) {
  TempDir dir;
  const std::string file = dir.File("scan.log");
  WriteText(file, kLog);
  const struct {
    const char* section;
    const char* key;
    int32_t expected;
  } cases[] = {
      {"Reconstruction", "Hex", 31},  {"Reconstruction", "Neg", -42}, {"Reconstruction", "Wrap", -1},
      {"Reconstruction", "Text", 0},  {"Reconstruction", "Plus", 7},  {"Acquisition", "Source Voltage (kV)", 60},
      {"Acquisition", "empty", 99},   {"Acquisition", "novalue", 99}, {"Acquisition", "missing", 99},
      {"Acquisition", "single", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetProfileInt(c.section, c.key, 99, file), c.expected) << c.key;
  EXPECT_EQ(GetProfileInt("A", "k", -5, dir.File("nothing.log")), -5);
}

TEST(IniProfile, ListsSectionAndKeyNames) {
  TempDir dir;
  const std::string file = dir.File("scan.log");
  WriteText(file, kLog);
  using namespace std::string_literals;
  const std::string sections = "Acquisition\0acquisition\0Reconstruction\0"s;
  uint32_t n = 0;
  EXPECT_EQ(Get(file, nullptr, nullptr, "ignored", 100, &n) + '\0', sections + '\0');
  EXPECT_EQ(n, sections.size());
  // A list cut by the buffer ends with two NULs and returns size - 2.
  std::string small(10, '#');
  EXPECT_EQ(GetProfileString(nullptr, nullptr, nullptr, small.data(), 10, file), 8u);
  EXPECT_EQ(small, "Acquisit\0\0"s);
  EXPECT_EQ(Get(file, "acquisition", nullptr, nullptr, 200),
            "Camera binning\0Source Voltage (kV)\0quoted\0single\0mismatched\0empty\0novalue\0Dup\0dup\0"s);
  EXPECT_EQ(Get(file, "Missing", nullptr, "x", 10, &n), "");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ProfileKeyNames(file, "Reconstruction"),
            (std::vector<std::string>{"Long", "Hex", "Neg", "Wrap", "Text", "Plus"}));
  EXPECT_EQ(ProfileSectionNames(dir.File("nothing.log")), std::vector<std::string>{});
}

TEST(IniProfile, WritesOneLineAndKeepsEveryOtherByte) {
  const struct {
    const char* before;  // nullptr: no file yet
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {nullptr, "S", "k", "v", "[S]\r\nk=v\r\n"},
      // replacing keeps the key's spelling, the blanks before the value and the line's own ending
      {"[S]\n  Key = old  \nx=1\n", "s", "KEY", "new", "[S]\n  Key = new\nx=1\n"},
      {"[S]\r\nk=old", "S", "k", "new", "[S]\r\nk=new"},
      {"[S]\r\nk=\r\n", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"[S]\r\nflag\r\n", "S", "flag", "1", "[S]\r\nflag=1\r\n"},
      {"\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", "2", "\xEF\xBB\xBF[S]\r\nk=2\r\n"},
      {"[S]\r\nk=1\r\n[s]\r\nb=2\r\n", "S", "b", "3", "[S]\r\nk=1\r\nb=3\r\n[s]\r\nb=2\r\n"},
      {"[S]\r\nd=1\r\nD=2\r\n", "S", "D", "3", "[S]\r\nd=3\r\nD=2\r\n"},
      // a new key follows the section's last non-blank line
      {"[A]\r\na=1\r\n; note\r\n\r\n[B]\r\nb=2\r\n", "A", "n", "v",
       "[A]\r\na=1\r\n; note\r\nn=v\r\n\r\n[B]\r\nb=2\r\n"},
      {"[A]", "A", " n ", "v", "[A]\r\nn=v\r\n"},
      {"[A]\na=1\n", "A", "n", "v", "[A]\na=1\nn=v\r\n"},
      {"[A]\r\n\r\n\r\n", "A", "n", "v", "[A]\r\nn=v\r\n\r\n\r\n"},
      // a new section goes at the end, on a line of its own
      {"[A]\r\na=1", "B", "k", "v", "[A]\r\na=1\r\n[B]\r\nk=v\r\n"},
      {"[A]\r\na=1\r\n\r\n", " B ", "k", "v", "[A]\r\na=1\r\n\r\n[B]\r\nk=v\r\n"},
      {"", "B", "k", "\"quoted\" value", "[B]\r\nk=\"quoted\" value\r\n"},
      // deleting a key or a section
      {"[A]\r\na=1\r\nb=2\r\n", "a", "B", nullptr, "[A]\r\na=1\r\n"},
      {"x\r\n[A]\r\na=1\r\n; c\r\n\r\n[B]\r\nb=2\r\n", "a", nullptr, nullptr, "x\r\n[B]\r\nb=2\r\n"},
      {"[A]\r\na=1\r\n[B]\r\nb=2", "B", nullptr, nullptr, "[A]\r\na=1\r\n"},
      {"[A]\r\na=1\r\n[a]\r\nb=2\r\n", "A", nullptr, nullptr, "[a]\r\nb=2\r\n"},
      // nothing to do
      {"[A]\r\na=1\r\n", "A", "missing", nullptr, "[A]\r\na=1\r\n"},
      {"[A]\r\na=1\r\n", "Missing", nullptr, nullptr, "[A]\r\na=1\r\n"},
      {"[A]\r\na = 1 \n", "A", "a", "1", "[A]\r\na = 1 \n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string file = dir.File("scan.log");
    if (c.before) WriteText(file, c.before);
    const ino_t inode = InodeOf(file);
    EXPECT_TRUE(WriteProfileString(c.section, c.key, c.value, file)) << (c.before ? c.before : "(none)");
    EXPECT_EQ(ReadText(file), c.after) << (c.before ? c.before : "(none)");
    if (c.before && c.after == std::string(c.before)) {
      EXPECT_EQ(InodeOf(file), inode) << "rewrote " << c.before;
    }
  }
  TempDir dir;
  EXPECT_FALSE(WriteProfileString(nullptr, "k", "v", dir.File("x.ini")));
  EXPECT_TRUE(WriteProfileString(nullptr, nullptr, nullptr, dir.File("x.ini")));
  EXPECT_FALSE(PathExists(dir.File("x.ini")));
}

// Several writes as one replacement: the section dropped and written anew, a key of another section
// changed, the rest kept byte for byte; one refused write writes nothing.
TEST(IniProfile, SeveralWritesMakeOneReplacement) {
  TempDir dir;
  const std::string file = dir.File("settings.ini");
  WriteText(file, "[Keep]\r\nk=1\r\n[Preferences]\r\nold=1\r\nstale=2\r\n[Other]\r\nx=1\r\n");
  const ino_t before = InodeOf(file);
  EXPECT_TRUE(WriteProfileStrings({{"Preferences", std::nullopt, std::nullopt},
                                   {"Preferences", "a", "1"},
                                   {"Preferences", "b", "2.500000"},
                                   {"Other", "x", "3"}},
                                  file));
  EXPECT_EQ(ReadText(file), "[Keep]\r\nk=1\r\n[Other]\r\nx=3\r\n[Preferences]\r\na=1\r\nb=2.500000\r\n");
  EXPECT_NE(InodeOf(file), before);  // replaced, not edited line by line in place
  const std::string now = ReadText(file);
  EXPECT_FALSE(WriteProfileStrings({{"Other", "y", "1"}, {"Other", "k=v", "2"}}, file));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ReadText(file), now);
  EXPECT_FALSE(WriteProfileStrings({{"A", "k", "v"}}, dir.File("no/such/folder.ini")));
}

// A section's values from one parse: first key of a name wins, keys without a value are left out, a
// shadowed second section of the same name is not read.
TEST(IniProfile, SectionValuesInFileOrder) {
  TempDir dir;
  const std::string file = dir.File("scan.log");
  WriteText(file, kLog);
  using Values = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ProfileSectionValues(file, "ACQUISITION"),
            (Values{{"Camera binning", "2x2"}, {"Source Voltage (kV)", "60"}, {"quoted", "  spaced  "},
                    {"single", "x"}, {"mismatched", "\"abc'"}, {"empty", ""}, {"Dup", "first"}}));
  EXPECT_EQ(ProfileSectionValues(file, "Missing"), Values{});
  EXPECT_EQ(ProfileSectionValues(dir.File("none.log"), "Acquisition"), Values{});
}

TEST(IniProfile, RefusesWritesThatWouldBreakTheFile) {
  TempDir dir;
  const std::string file = dir.File("scan.log");
  const std::string before = "[A]\r\na=1\r\n";
  WriteText(file, before);
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"A]B", "k", "v"}, {"A\nB", "k", "v"}, {" ", "k", "v"},   {"A", "k=v", "v"}, {"A", "[k", "v"},
      {"A", ";k", "v"},  {"A", "  ", "v"},   {"A", "k\nx", "v"}, {"A", "a", "1\r\n[B]"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(WriteProfileString(c.section, c.key, c.value, file)) << c.section << "/" << c.key;
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(ReadText(file), before);
  EXPECT_FALSE(WriteProfileString("A", "k", "v", dir.File("no/such/folder.log")));
}

TEST(IniProfile, ReplacesAtomicallyAndKeepsModeLinksAndNoStrayFiles) {
  TempDir dir;
  const std::string real = dir.File("real.log");
  WriteText(real, "[A]\r\na=1\r\n");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real.log", dir.File("link.log").c_str()), 0);
  ASSERT_TRUE(WriteProfileString("A", "b", "2", dir.File("link.log")));
  EXPECT_EQ(ReadText(real), "[A]\r\na=1\r\nb=2\r\n");
  struct stat st {};
  ASSERT_EQ(::lstat(dir.File("link.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A dangling link gets its target created.
  ASSERT_EQ(::symlink("target.log", dir.File("dangling.log").c_str()), 0);
  ASSERT_TRUE(WriteProfileString("A", "k", "v", dir.File("dangling.log")));
  EXPECT_EQ(ReadText(dir.File("target.log")), "[A]\r\nk=v\r\n");

  // Hard links stay one file: the change is made in place.
  ASSERT_EQ(::link(real.c_str(), dir.File("hard.log").c_str()), 0);
  const ino_t inode = InodeOf(real);
  ASSERT_TRUE(WriteProfileString("A", "a", "3", dir.File("hard.log")));
  EXPECT_EQ(ReadText(real), "[A]\r\na=3\r\nb=2\r\n");
  EXPECT_EQ(InodeOf(real), inode);
  ASSERT_TRUE(WriteProfileString("A", "a", "444444", dir.File("hard.log")));  // growing in place
  ASSERT_TRUE(WriteProfileString("A", "b", nullptr, dir.File("hard.log")));   // shrinking in place
  EXPECT_EQ(ReadText(real), "[A]\r\na=444444\r\n");

  std::vector<std::string> names;
  for (const FoundFile& f : FindFiles(dir.Path(), "*")) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"dangling.log", "hard.log", "link.log", "real.log", "target.log"}));
}

// A write ended by the system before its rename leaves its temporary beside the file. The next write of
// that file removes it under the engine's lock; another file's stays, and so does the temporary of a
// writer of the same file that is still under way, which then puts its file in place.
TEST(IniProfile, ALeftoverOfAnEndedWriteGoesWithTheNextWriteOfThatFile) {
  TempDir dir;
  const std::string log = dir.File("scan.log"), other = dir.File("other.log");
  const auto leftovers = [&](const std::string& name) {
    std::vector<std::string> found;
    for (const FoundFile& f : FindFiles(dir.Path(), "*"))
      if (f.name.rfind("." + name + ".~", 0) == 0) found.push_back(f.name);
    return found;
  };
  std::string underWay;
  const int held = CreateSiblingTemp(dir.Path(), "scan.log", underWay);
  ASSERT_GE(held, 0);
  for (const std::string& file : {log, other}) {
    WriteText(file, "[A]\r\na=1\r\n");
    ASSERT_TRUE(testing_support::EndedAtTheSizeLimit(64, [&] {
      WriteProfileString("A", "b", std::string(4096, 'x').c_str(), file);
    }));
    EXPECT_EQ(ReadText(file), "[A]\r\na=1\r\n");
  }
  ASSERT_EQ(leftovers("scan.log").size(), 2u);
  ASSERT_EQ(leftovers("other.log").size(), 1u);

  ASSERT_TRUE(WriteProfileString("A", "b", "2", log));
  EXPECT_EQ(ReadText(log), "[A]\r\na=1\r\nb=2\r\n");
  EXPECT_EQ(leftovers("scan.log"), std::vector<std::string>{NameOf(underWay)});
  EXPECT_EQ(leftovers("other.log").size(), 1u);

  ASSERT_EQ(::write(held, "[A]\r\n", 5), 5);
  ASSERT_EQ(::rename(underWay.c_str(), log.c_str()), 0);
  ::close(held);
  EXPECT_EQ(ReadText(log), "[A]\r\n");
  EXPECT_TRUE(leftovers("scan.log").empty());
  // The in-place write of a file with another name (a hard link) removes its leftovers as well.
  ASSERT_EQ(::link(other.c_str(), dir.File("same.log").c_str()), 0);
  ASSERT_TRUE(WriteProfileString("A", "c", "3", other));
  EXPECT_TRUE(leftovers("other.log").empty());
}

TEST(IniProfile, ReadOnlyFilesAndFoldersAreRespected) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  // Read-only even for root: no write bit at all.
  const std::string locked = dir.File("locked.log");
  WriteText(locked, "[A]\r\na=1\r\n");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  EXPECT_FALSE(WriteProfileString("A", "a", "2", locked));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(ReadText(locked), "[A]\r\na=1\r\n");

  // A folder we may not write into: a writable file in it is changed in place, a new one cannot be made.
  const std::string folder = dir.File("readonly");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string file = folder + "/scan.log";
  WriteText(file, "[A]\r\na=1\r\n");
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  EXPECT_TRUE(RunUnprivileged([&] {
    return WriteProfileString("A", "a", "22", file) && WriteProfileString("A", "b", "3", file) &&
           !WriteProfileString("A", "a", "1", folder + "/new.log") &&
           ReadProfileString(file, "A", "a", "") == "22";
  }));
  EXPECT_EQ(ReadText(file), "[A]\r\na=22\r\nb=3\r\n");
  EXPECT_FALSE(PathExists(folder + "/new.log"));
  EXPECT_EQ(FindFiles(folder, "*").size(), 1u);
  ::chmod(folder.c_str(), 0755);
}

TEST(IniProfile, FullDiskKeepsTheOldFile) {
  testing_support::SmallDisk disk("64k");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string& mnt = disk.Path();
  const std::string file = mnt + "/scan.log", hard = mnt + "/hard.log";
  const std::string before = "[A]\r\na=1\r\n";
  WriteText(file, before);
  WriteText(mnt + "/filler", std::string(64 << 10, 'x'));  // takes what is left
  const std::string big(8192, 'v');
  platform::SetLastWriteError(0);
  EXPECT_FALSE(WriteProfileString("A", "b", big.c_str(), file));  // replaced by rename
  EXPECT_EQ(ReadText(file), before);
  // The failure lines of log writes name the disk's reason.
  EXPECT_EQ(platform::LastWriteError(), ENOSPC);
  ASSERT_EQ(::link(file.c_str(), hard.c_str()), 0);
  EXPECT_FALSE(WriteProfileString("A", "b", big.c_str(), hard));  // rewritten in place
  EXPECT_EQ(ReadText(file), before);
  EXPECT_EQ(FindFiles(mnt, "*").size(), 3u) << "a temporary file was left";
}

TEST(IniProfile, PythonConfigParserReadsWhatWeWrite) {
  PK_REQUIRE_PYTHON("configparser", "json");
  TempDir dir;
  const std::string file = dir.File("scan.log");
  WriteText(file, "[System]\r\nScanner=Tarvolt 1272\r\n");
  const char* writes[][3] = {
      {"Acquisition", "Number of Files", "901"},
      {"Acquisition", "Source Voltage (kV)", "60"},
      {"Acquisition", "Filename Prefix", "rat_knee_"},
      {"Reconstruction", "Result File Type", "TIF"},
      {"Acquisition", "Image Pixel Size (um)", "8.999870"},
      {"System", "Scanner", "Tarvolt 1273"},
      {"Reconstruction", "Dataset Origin", "C:\\Data\\rat knee\\"},
      {"Reconstruction", "Empty", ""},
      {"Acquisition", "Study Date and Time", "Jan 01, 2026  10:00:00"},
      {"Reconstruction", "Equation", "a=b+1"},
  };
  for (const auto& w : writes) ASSERT_TRUE(WriteProfileString(w[0], w[1], w[2], file)) << w[1];
  ASSERT_TRUE(WriteProfileString("Acquisition", "Filename Prefix", nullptr, file));

  // Both sides list "section<TAB>key<TAB>value" lines, sorted.
  const auto result = testing_support::RunPython(
      "import configparser, sys\n"
      "p = configparser.RawConfigParser(strict=False, interpolation=None)\n"
      "p.optionxform = str\n"
      "p.read(sys.argv[1], encoding='latin-1')\n"
      "lines = sorted(s + '\\t' + k + '\\t' + v for s in p.sections() for k, v in p.items(s))\n"
      "sys.stdout.write(''.join(l + '\\n' for l in lines))\n",
      {file});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> ours;
  for (const std::string& section : ProfileSectionNames(file))
    for (const std::string& key : ProfileKeyNames(file, section.c_str()))
      ours.push_back(section + "\t" + key + "\t" + ReadProfileString(file, section.c_str(), key.c_str(), "?"));
  std::sort(ours.begin(), ours.end());
  std::string expected;
  for (const std::string& line : ours) expected += line + "\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(ours.size(), 9u);
  EXPECT_EQ(ProfileSectionNames(file), (std::vector<std::string>{"System", "Acquisition", "Reconstruction"}));
}

TEST(IniProfile, TwoProcessesWritingLoseNothing) {
  TempDir dir;
  const std::string file = dir.File("shared.log");
  constexpr int kKeys = 1000;
  EXPECT_TRUE(testing_support::RunInChildProcesses(2, [&](int p) {
    bool ok = true;
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "P" + std::to_string(p) + "_" + std::to_string(i);
      ok = WriteProfileString(p == 0 ? "First" : "Second", key.c_str(), std::to_string(i).c_str(), file) && ok;
    }
    return ok;
  }));
  EXPECT_EQ(ProfileKeyNames(file, "First").size(), size_t{kKeys});
  EXPECT_EQ(ProfileKeyNames(file, "Second").size(), size_t{kKeys});
  for (int i = 0; i < kKeys; i += 97) {
    EXPECT_EQ(GetProfileInt("First", ("P0_" + std::to_string(i)).c_str(), -1, file), i);
    EXPECT_EQ(GetProfileInt("Second", ("P1_" + std::to_string(i)).c_str(), -1, file), i);
  }
}

namespace {

// Reads through the parsed-file cache with every file cached at once, as files older than the settle
// time are.
class IniProfileCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_cache::Clear();
    ini_cache::SetSettleTime(std::chrono::nanoseconds(0));
  }
  void TearDown() override {
    ini_cache::SetSettleTime(ini_cache::kDefaultSettleTime);
    ini_cache::Clear();
  }
};

// Overwrites the file's bytes in place (same inode, same size) and puts its modification time back, as
// a copy that keeps time stamps does.
void RewriteInPlaceKeepingTimes(const std::string& path, const std::string& text) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

}  // namespace

TEST_F(IniProfileCache, EveryKindOfChangeIsSeenAtTheNextCall) {
  struct Change {
    const char* name;
    std::function<void(const std::string& path, const TempDir& dir)> apply;
    const char* expected;
  };
  const Change changes[] = {
      {"our own write", [](const std::string& p, const TempDir&) { WriteProfileString("S", "k", "new", p); }, "new"},
      {"in place, same size and modification time",
       [](const std::string& p, const TempDir&) { RewriteInPlaceKeepingTimes(p, "[S]\r\nk=BBB\r\n"); }, "BBB"},
      {"renamed over with the same size and times",
       [](const std::string& p, const TempDir& dir) {
         const std::string other = dir.File("other.ini");
         WriteText(other, "[S]\r\nk=CCC\r\n");
         struct stat old {};
         ::stat(p.c_str(), &old);
         const struct timespec times[2] = {old.st_atim, old.st_mtim};
         ::utimensat(AT_FDCWD, other.c_str(), times, 0);
         ::rename(other.c_str(), p.c_str());
       },
       "CCC"},
      {"appended to", [](const std::string& p, const TempDir&) { WriteText(p, "[S]\r\nk=longer value\r\n"); },
       "longer value"},
      {"deleted", [](const std::string& p, const TempDir&) { ::unlink(p.c_str()); }, "default"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    TempDir dir;
    const std::string path = dir.File("scan.log");
    WriteText(path, "[S]\r\nk=AAA\r\n");
    ASSERT_EQ(ReadProfileString(path, "S", "k", "default"), "AAA");
    ASSERT_EQ(ReadProfileString(path, "S", "k", "default"), "AAA");
    // Past the time stamps' granularity, so that the change gets a change time of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    change.apply(path, dir);
    EXPECT_EQ(ReadProfileString(path, "S", "k", "default"), change.expected);
    EXPECT_EQ(ProfileKeyNames(path, "S").size(), std::strcmp(change.expected, "default") ? 1u : 0u);
  }
}

TEST(IniProfile, AFileChangedTwiceWithinOneTimeStampIsReadAgain) {
  // Both changes may fall into one tick of the file system's clock, with the same size: only the settle
  // time tells them apart.
  ini_cache::Clear();
  TempDir dir;
  const std::string path = dir.File("scan.log");
  for (int round = 0; round < 20; ++round) {
    const std::string first = "[S]\r\nk=" + std::to_string(1000 + round) + "\r\n";
    const std::string second = "[S]\r\nk=" + std::to_string(5000 + round) + "\r\n";
    WriteText(path, first);
    ASSERT_EQ(ReadProfileString(path, "S", "k", ""), first.substr(7, 4));
    RewriteInPlaceKeepingTimes(path, second);
    ASSERT_EQ(ReadProfileString(path, "S", "k", ""), second.substr(7, 4)) << "round " << round;
  }
}
