// The About box: the program's version, product name, legal notice and program folder.
#pragma once

#include <QDialog>
#include <QFont>
#include <optional>
#include <string>

class QLabel;

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  // `programFolder`: the document's program folder, or none without a document.
  explicit CAboutDlg(std::optional<std::string> programFolder, QWidget* parent = nullptr);

  QLabel* ProductName() const { return productName_; }
  QLabel* Version() const { return version_; }
  QLabel* LegalNotice() const { return legalNotice_; }
  QLabel* HomeDir() const { return homeDir_; }

  void done(int result) override;

 private:
  void FillFromVersionBlock(const std::optional<std::string>& programFolder);

  QFont smallFont_;  // the application font at 8 points
  QLabel* productName_;
  QLabel* version_;
  QLabel* legalNotice_;
  QLabel* webPage_;
  QLabel* mailLink_;
  QLabel* homeDir_;
};
