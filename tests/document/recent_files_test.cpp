/*
 * Exercises the eight-slot recent-files list kept in the settings store. Each test points
 * XDG_CONFIG_HOME at a temporary folder, writes slots through WriteRegString, and calls
 * UpdateRecentFiles or ReadRecentFiles. It then reads the store file back with a separate Python
 * parser. A stored entry is the path followed by its digit count, so "/d/b0001.bmp4" stands for
 * /d/b0001.bmp with 4 digits.
 */
#include "document/recent_files.h"

#include <gtest/gtest.h>

#include "dataset/settings.h"
#include "platform/numbers.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

// Reads the recent-files slots straight from the store file, as an independent reader of its format.
constexpr const char* kSlotsReader = R"PY(
import re, sys
path = sys.argv[1]
section, values = None, {}
for line in open(path, encoding='utf-8'):
    line = line.rstrip('\r\n')
    if line.startswith('['):
        section = line[1:-1].lower()
        continue
    if section != 'software\\tarvolt\\pallaskop\\recentfiles':
        continue
    m = re.match(r'^"((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)"$', line)
    if m:
        unescape = lambda s: re.sub(r'\\(x[0-9a-fA-F]{2}|.)',
                                    lambda e: chr(int(e.group(1)[1:], 16)) if e.group(1)[0] == 'x' else
                                    {'n': '\n', 'r': '\r', 't': '\t'}.get(e.group(1), e.group(1)), s)
        values[unescape(m.group(1))] = unescape(m.group(2))
for slot in range(1, 9):
    print(values.get('Last viewed file Nr %d' % slot, '-'))
)PY";

class RecentFilesTest : public ::testing::Test {
 protected:
  TempDir config;
  // Declared after `config`, so the folder exists before the variable points at it; the store file
  // then lives only inside this test's folder.
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};

  // Fills slots 1 to n in order and leaves the higher slots as they were.
  void Store(const std::vector<std::string>& entries) {
    for (size_t i = 0; i < entries.size(); ++i)
      WriteRegString("Pallaskop", "RecentFiles", platform::FormatC("Last viewed file Nr %d", int(i + 1)).c_str(),
                     entries[i].c_str());
  }
  // The eight slots as the store file holds them ("-" for a missing slot).
  std::vector<std::string> SlotsOnDisk() {
    const auto result = testing_support::RunPython(kSlotsReader, {config.File("Tarvolt/Pallaskop.registry")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> stored;
    size_t start = 0;
    // Python's print ends every line with a newline, so each of the eight slots is collected.
    for (size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
      stored.push_back(result.out.substr(start, end - start));
    return stored;
  }
};

using Slots = std::vector<std::string>;

TEST_F(RecentFilesTest, ADatasetInTheListKeepsItsPlace) {
  PK_REQUIRE_PYTHON("re");
  const Slots three = {"/d/b0001.bmp4", "/d/slide.tif0", "/d/a0100.tif4"};
  struct Case {
    const char* what;
    std::string path;
    int digits;
    Slots expected;
  };
  // A path matches an existing entry when the part left after cutting off the numbered tail and
  // extension is equal and the extension is equal without regard to case; a match leaves the list
  // unchanged. Otherwise the entry goes to the top, and counts below 4 are stored as 0.
  const Case cases[] = {
      {"same series", "/d/a0001.tif", 4, {"/d/b0001.bmp4", "/d/slide.tif0", "/d/a0100.tif4", "-", "-", "-", "-", "-"}},
      {"extension in another case", "/d/a0100.TIF", 4, {"/d/b0001.bmp4", "/d/slide.tif0", "/d/a0100.tif4", "-", "-",
                                                         "-", "-", "-"}},
      {"same single file", "/d/slide.tif", 0, {"/d/b0001.bmp4", "/d/slide.tif0", "/d/a0100.tif4", "-", "-", "-", "-",
                                                "-"}},
      {"same prefix, other format", "/d/a0001.bmp", 4, {"/d/a0001.bmp4", "/d/b0001.bmp4", "/d/slide.tif0",
                                                         "/d/a0100.tif4", "-", "-", "-", "-"}},
      // Linux paths differ by case: another dataset.
      {"prefix in another case", "/d/A0100.tif", 4, {"/d/A0100.tif4", "/d/b0001.bmp4", "/d/slide.tif0",
                                                     "/d/a0100.tif4", "-", "-", "-", "-"}},
      {"a count below 4 is stored as 0", "/d/c01.tif", 2, {"/d/c01.tif0", "/d/b0001.bmp4", "/d/slide.tif0",
                                                           "/d/a0100.tif4", "-", "-", "-", "-"}},
  };
  for (const Case& c : cases) {
    Store(three);
    // A null value clears slots 4 to 8, so entries added by earlier cases do not carry over.
    for (int slot = 4; slot <= 8; ++slot)
      WriteRegString("Pallaskop", "RecentFiles", platform::FormatC("Last viewed file Nr %d", slot).c_str(), nullptr);
    UpdateRecentFiles(c.path, c.digits);
    EXPECT_EQ(SlotsOnDisk(), c.expected) << c.what;
  }
}

TEST_F(RecentFilesTest, ANewDatasetGoesToTheTopAndTheNinthDropsOut) {
  PK_REQUIRE_PYTHON("re");
  Slots eight;
  for (int i = 1; i <= 8; ++i) eight.push_back(platform::FormatC("/s/set%d_0001.tif4", i));
  Store(eight);
  UpdateRecentFiles("/s/new0001.tif", 4);
  Slots expected = {"/s/new0001.tif4"};
  // The new entry takes slot 1, and the old slots 1 to 7 move down one place, which drops the
  // eighth.
  expected.insert(expected.end(), eight.begin(), eight.begin() + 7);
  EXPECT_EQ(SlotsOnDisk(), expected);
  EXPECT_EQ(ReadRecentFiles(kRecentFileSlots), expected);
  // Entries shorter than the part a comparison cuts off match nothing; the list ends at a gap.
  Store({"ab", "/x0001.tif4"});
  WriteRegString("Pallaskop", "RecentFiles", "Last viewed file Nr 3", nullptr);
  // Slot 3 is empty, so reading stops there even if later slots hold values.
  EXPECT_EQ(ReadRecentFiles(kRecentFileSlots), (Slots{"ab", "/x0001.tif4"}));
  // "/x0002.tif" matches "/x0001.tif4" once the number is cut off, so the list stays as it is.
  // "ab" is too short to match.
  UpdateRecentFiles("/x0002.tif", 4);
  EXPECT_EQ(ReadRecentFiles(kRecentFileSlots), (Slots{"ab", "/x0001.tif4"}));
  // "/y0002.tif" matches no entry, so it goes to the top and the others shift down.
  UpdateRecentFiles("/y0002.tif", 4);
  EXPECT_EQ(SlotsOnDisk(), (Slots{"/y0002.tif4", "ab", "/x0001.tif4", "-", "-", "-", "-", "-"}));
}

}  // namespace
