/*
 * Checks the path helpers by example: splitting a path into folder, name and extension with either
 * separator, joining paths and converting separators, case-blind wildcard matching, listing files
 * that match a pattern, finding an existing file whatever the case of its name, and resolving
 * canonical paths through links and missing names. Tests that touch the disk work in their own
 * TempDir.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include "test_support.h"

using namespace platform;
using testing_support::TempDir;

TEST(Paths, SplitAcceptsBothSeparators) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\data\\scan0012.tif", "C:\\data\\", "scan0012.tif", "tif"},
      {"/data/scan0012.tif", "/data/", "scan0012.tif", "tif"},
      {"/data\\mixed/x.TIF", "/data\\mixed/", "x.TIF", "TIF"},
      {"scan0012.tif", "", "scan0012.tif", "tif"},
      {"/home/u/.hidden/scan0001", "/home/u/.hidden/", "scan0001", "hidden/scan0001"},
      {"noext", "", "noext", ""},
  };
  // The extension is whatever follows the last dot anywhere in the path, so
  // "/home/u/.hidden/scan0001" gives "hidden/scan0001"; that row pins the behaviour down.
  for (const auto& c : cases) {
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(NameOf(c.path), c.name) << c.path;
    EXPECT_EQ(ExtensionOf(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(ToInternalPath("C:\\a\\b"), "C:/a/b");
  // JoinPath leaves exactly one separator: "/a/" with "/b" drops a slash, and "/a" with "b" gains
  // one.
  EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
}

// ? takes exactly one character and * any run, the empty run included; a * in the name is plain
// text, as "*b" against "*ab" shows.
TEST(Paths, WildcardMatchIgnoresCase) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"scan????.tif", "SCAN0001.TIF", true}, {"scan????.tif", "scan001.tif", false},
      {"*.log", "Scan.LOG", true},            {"*", "", true},
      {"a*b*c", "aXbYc", true},               {"a*b*c", "aXbY", false},
      {"*~0001~*.tif", "rat~0001~0012.tif", true}, {"?", "", false},
      {"**a", "bba", true},
      {"*b", "*ab", true},                    {"a*", "a*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  // A long hopeless match stays fast (no exponential backtracking).
  EXPECT_FALSE(WildcardMatch("*a*a*a*a*a*a*a*b", std::string(5000, 'a')));
}

TEST(Paths, FindFilesAndCaseInsensitiveLookup) {
  TempDir dir;
  for (const char* n : {"SCAN0001.TIF", "scan0002.tif", "scan.log", "other.txt"})
    testing_support::WriteText(dir.File(n), "12345");
  // Both .tif spellings match, while scan.log and other.txt do not; size is the byte count, 5 for
  // "12345".
  const auto found = FindFiles(dir.Path(), "scan????.tif", true);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "SCAN0001.TIF");
  EXPECT_EQ(found[0].size, 5);
  EXPECT_EQ(found[1].name, "scan0002.tif");
  // With one argument the pattern is the last part of the path itself, and a folder that does not
  // exist gives an empty list.
  EXPECT_EQ(FindFiles(dir.File("*.LOG")).size(), 1u);
  EXPECT_EQ(FindFiles(dir.Path(), "SCAN????.tif").size(), 2u);  // a folder and a literal pattern
  EXPECT_TRUE(FindFiles(dir.File("nothing/*")).empty());

  EXPECT_EQ(FindExistingNoCase(dir.File("scan0001.tif")), dir.File("SCAN0001.TIF"));
  EXPECT_EQ(FindExistingNoCase(dir.File("SCAN.LOG")), dir.File("scan.log"));
  EXPECT_EQ(FindExistingNoCase(dir.File("missing.log")), std::nullopt);
  // An exact match wins over other spellings.
  testing_support::WriteText(dir.File("Scan.log"), "");
  EXPECT_EQ(FindExistingNoCase(dir.File("Scan.log")), dir.File("Scan.log"));
  EXPECT_EQ(FindExistingNoCase(dir.File("SCAN.LOG")), dir.File("Scan.log"));  // first in name order
}

// Both "/./" and the link resolve to the real file, a missing name keeps its spelling under the
// resolved folder, and a missing folder gives "".
TEST(Paths, CanonicalPathResolvesLinksAndMissingNames) {
  TempDir dir;
  testing_support::WriteText(dir.File("a.tif"), "");
  ASSERT_EQ(::symlink(dir.File("a.tif").c_str(), dir.File("link.tif").c_str()), 0);
  const std::string real = CanonicalPath(dir.File("a.tif"));
  EXPECT_FALSE(real.empty());
  EXPECT_EQ(CanonicalPath(dir.File("link.tif")), real);
  EXPECT_EQ(CanonicalPath(dir.Path() + "/./a.tif"), real);
  EXPECT_EQ(CanonicalPath(dir.File("new.tif")), FolderOf(real) + "new.tif");
  EXPECT_EQ(CanonicalPath(dir.File("nofolder/new.tif")), "");
}
