// CDlgRecentFile, "Recently viewed images": the recent-files list as two columns (file name and
// location) with a last row "Other ... ". RecentFilesChoice is its logic: the rows it shows and what a
// chosen row gives back.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QTreeWidget;

struct RecentFileRow {
  std::string name;
  std::string location;
};

class RecentFilesChoice {
 public:
  explicit RecentFilesChoice(std::vector<std::string> entries) : entries_(std::move(entries)) {}

  // One row per entry and the row "Other ... "; none at all without entries.
  std::vector<RecentFileRow> Rows() const;
  // Takes the row (-1: none). An entry row of more than 4 characters gives the path and the digit
  // count (its last character; below 4 or not a digit gives 0); any other row leaves the path empty.
  void Choose(int row);

  std::string selectedPath;
  uint8_t digits = 0;

 private:
  std::vector<std::string> entries_;
};

class CDlgRecentFile : public QDialog {
 public:
  CDlgRecentFile(RecentFilesChoice& choice, QWidget* parent = nullptr);

  QTreeWidget* list = nullptr;  // control 1209

 protected:
  void accept() override;

 private:
  RecentFilesChoice& choice_;
};
