/*
 * Checks PaneTable's Add and Find. Adding an entry whose id is already present replaces that entry
 * where it stands instead of appending. Find returns null for an id that was never added.
 */
#include "ui/pane_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lists the captions in the table's order, so both replacement and position show in one
// comparison.
std::vector<std::string> Captions(const PaneTable& table) {
  std::vector<std::string> captions;
  for (const PaneEntry& entry : table.Entries()) captions.push_back(entry.caption);
  return captions;
}

// A later issue's pane replaces its placeholder in place: same id, same position among the bars.
TEST(PaneTable, AnEntryOfAKnownIdReplacesThatEntryInPlace) {
  PaneTable table;
  table.Add({10, "first", {1, 2}, PaneDock::kFloating, nullptr});
  table.Add({11, "second", {3, 4}, PaneDock::kLeftRight, nullptr});
  // Id 10 again: the new caption and size take the first slot, and "second" stays second.
  table.Add({10, "first, built", {5, 6}, PaneDock::kFloating, nullptr});
  EXPECT_EQ(Captions(table), (std::vector<std::string>{"first, built", "second"}));
  ASSERT_NE(table.Find(10), nullptr);
  EXPECT_EQ(table.Find(10)->floatSize.cx, 5);
  EXPECT_EQ(table.Find(11)->dock, PaneDock::kLeftRight);
  EXPECT_EQ(table.Find(12), nullptr);
}

}  // namespace
