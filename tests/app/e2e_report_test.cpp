/*
 * Checks that WriteE2EReport writes an E2EReport's window title, document values, status texts and
 * panes as INI sections and keys, and that it returns false when the file cannot be written; each
 * key is read back one at a time.
 */
#include "app/e2e_report.h"

#include <gtest/gtest.h>

#include "platform/ini_profile.h"
#include "test_support.h"

namespace {

// Returns "<missing>" for an absent key, so a test can tell an unwritten key from an empty value.
std::string Read(const std::string& file, const char* section, const char* key) {
  char buffer[256] = {};
  platform::GetProfileString(section, key, "<missing>", buffer, sizeof buffer, file);
  return buffer;
}

TEST(E2EReport, WritesWhatTheWindowShowsAsIni) {
  testing_support::TempDir dir;
  const std::string file = dir.File("report.ini");
  E2EReport report;
  report.title = "Pallaskop - demo_rec";
  report.viewingMode = 2;
  report.datasetType = 20;
  report.statusTexts = {"For Help, press F1", "", "x=3"};
  report.displayMin = 100.5f;
  report.displayMax = 4000;
  report.windowLow = 10;
  report.windowHigh = 240;
  // The Cor pane has empty image rectangle and size, so its section gets no ImageSize key.
  report.panes = {{"Tra", {10, 20, 266, 276}, 150, {12, 22, 264, 274}, {126, 126}}, {"Cor", {300, 20, 556, 320}, 128, {}, {}}};
  ASSERT_TRUE(WriteE2EReport(file, report));
  EXPECT_EQ(Read(file, "Window", "Title"), "Pallaskop - demo_rec");
  EXPECT_EQ(Read(file, "Document", "ViewingMode"), "2");
  EXPECT_EQ(Read(file, "Document", "DatasetType"), "20");
  EXPECT_EQ(Read(file, "Document", "DisplayMin"), "100.5");
  EXPECT_EQ(Read(file, "Document", "WindowHigh"), "240");
  // Status panes are numbered from 0, so Pane2 is the third text, "x=3".
  EXPECT_EQ(Read(file, "Status", "Pane2"), "x=3");
  EXPECT_EQ(Read(file, "Panes", "Visible"), "Tra,Cor");
  EXPECT_EQ(Read(file, "Pane Cor", "Rect"), "300,20,556,320");
  EXPECT_EQ(Read(file, "Pane Tra", "Slice"), "150");
  EXPECT_EQ(Read(file, "Pane Tra", "ImageRect"), "12,22,264,274");
  EXPECT_EQ(Read(file, "Pane Tra", "ImageSize"), "126,126");
  // A pane whose image is not known says nothing of it.
  EXPECT_EQ(Read(file, "Pane Cor", "ImageSize"), "<missing>");
  // A path under folders that do not exist makes the write return false.
  EXPECT_FALSE(WriteE2EReport(dir.File("no/such/folder/report.ini"), report));
}

}  // namespace
