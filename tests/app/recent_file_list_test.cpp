/*
 * Checks that the recent-file list keeps at most four paths newest first, moves a re-added path to
 * the front, ignores an empty one, and round-trips through the registry values File1 to File4.
 */
#include "app/recent_file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/settings.h"

namespace {

using Files = std::vector<std::string>;

TEST(RecentFileList, NewestFirstFourAtMostAndKeptInTheRegistry) {
  // Clearing all four values makes Load start from nothing.
  for (const char* name : {"File1", "File2", "File3", "File4"}) WriteRegString("Pallaskop", "Recent File List", name, nullptr);
  RecentFileList list;
  list.Load();
  EXPECT_TRUE(list.Files().empty());
  for (const char* file : {"/d/a0001.tif", "/d/b0001.tif", "/d/c0001.tif", "/d/a0001.tif", "/d/e0001.tif", "/d/f0001.tif"})
    list.Add(file);
  list.Add("");
  // a, b, c leave c b a; the second a moves up (a c b); e and f push b out, giving f e a c.
  const Files expected = {"/d/f0001.tif", "/d/e0001.tif", "/d/a0001.tif", "/d/c0001.tif"};
  EXPECT_EQ(list.Files(), expected);
  list.Save();

  char first[64] = {};
  ReadRegString("Pallaskop", "Recent File List", "File1", "", first, 63);
  EXPECT_STREQ(first, "/d/f0001.tif");
  RecentFileList again;
  again.Load();
  EXPECT_EQ(again.Files(), expected);

  // A shorter list removes the entries it no longer has.
  RecentFileList shorter;
  shorter.Add("/d/z0001.tif");
  shorter.Save();
  again.Load();
  EXPECT_EQ(again.Files(), Files{"/d/z0001.tif"});
}

}  // namespace
