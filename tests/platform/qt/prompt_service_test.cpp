// The prompt service on Qt: the real message box and file chooser (the scripts are tested in
// tests/platform/prompts_test.cpp).
#include "platform/qt/prompt_service.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <gtest/gtest.h>

#include "qt_drive.h"
#include "test_support.h"

namespace {

using platform::MsgButtons;
using platform::MsgIcon;

// The real message box, answered once it is shown: the title, text, icon and default button the user sees.
TEST(PromptService, InteractiveMessageBoxShowsTheRequestAndMapsTheClickedButton) {
  platform::ForceInteractivePrompts(true);
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString defaultText;
  testing_support::WhenShown<QMessageBox> user([&](QMessageBox& box) {
    title = box.windowTitle();
    text = box.text();
    icon = box.icon();
    defaultText = box.defaultButton() ? box.defaultButton()->text() : QString();
    box.button(QMessageBox::No)->click();
  });
  const int answer = platform::MessageBox("Do you really want to cancel?", "Attention", MsgButtons::kYesNo,
                                          MsgIcon::kWarning, 2);
  platform::ForceInteractivePrompts(false);
  EXPECT_EQ(user.Acted(), 1);
  EXPECT_EQ(answer, platform::kIdNo);
  EXPECT_EQ(title, "Attention");
  EXPECT_EQ(text, "Do you really want to cancel?");
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(defaultText.remove(QLatin1Char('&')), "No");
}

// An open chooser that takes a new name (a destination prefix) accepts a typed file that does not exist;
// the default one would answer with its "file not found" box and stay open.
TEST(PromptService, OpenChooserForANewNameAcceptsATypedFileThatDoesNotExist) {
  const QString folder = QDir::tempPath();
  const QString typed = QStringLiteral("no_such_prefix_");
  ASSERT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + typed));
  platform::ForceInteractivePrompts(true);
  QString refusal;
  QPointer<QFileDialog> chooser;
  // Whatever refuses the name is recorded and closed, and the chooser cancelled, so that the test ends.
  testing_support::WhenShown<QMessageBox> refused([&](QMessageBox& box) {
    refusal = box.text();
    box.close();
    if (chooser) QMetaObject::invokeMethod(chooser, "reject", Qt::QueuedConnection);
  });
  testing_support::WhenShown<QFileDialog> user([&](QFileDialog& dialog) {
    chooser = &dialog;
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) {
      ADD_FAILURE() << "not Qt's own chooser";
      dialog.reject();
      return;
    }
    edit->setText(typed);
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
  });
  platform::FileDialogRequest request;
  request.title = "Select destination folder";
  request.initialFolder = folder.toStdString();
  request.mustExist = false;
  const platform::FileDialogResult chosen = platform::ChooseFile(request);
  platform::ForceInteractivePrompts(false);
  EXPECT_EQ(user.Acted(), 1);
  EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
  ASSERT_EQ(chosen.answer, platform::kIdOk);
  ASSERT_EQ(chosen.paths.size(), 1u);
  EXPECT_EQ(QString::fromStdString(chosen.paths[0]), QDir(folder).filePath(typed));
}

// The real save chooser: a name typed without an extension gets the extension of the type the user picks
// in the list, whichever was proposed first; a typed extension stays; "*.*" falls back to the default.
TEST(PromptService, ASaveChooserAddsTheExtensionOfTheTypeChosen) {
  testing_support::TempDir dir;
  platform::FileDialogRequest request;
  request.save = true;
  request.initialFolder = dir.Path();
  request.filter = "(8-bit)BMP (*.bmp)|*.bmp|(8-bit)JPG (*.jpg)|*.jpg|(8-bit)PNG (*.png)|*.png|"
                   "(16-bit)TIFF (*.tif)|*.tif|All files (*.*)|*.*||";
  request.filterIndex = 4;
  request.defaultExtension = "tif";
  const struct {
    int pick;  // 1-based entry chosen by the user; 0 keeps the proposed one
    const char* typed;
    const char* written;
  } rows[] = {
      {0, "scan", "scan.tif"},        {1, "scan", "scan.bmp"},     {2, "scan", "scan.jpg"},
      {3, "scan", "scan.png"},        {4, "scan", "scan.tif"},     {5, "scan", "scan.tif"},
      {3, "scan.bmp", "scan.bmp"},
  };
  platform::ForceInteractivePrompts(true);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.typed) + " #" + std::to_string(row.pick));
    bool driven = false;
    testing_support::WhenShown<QFileDialog> user([&](QFileDialog& dialog) {
      auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
      auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
      if (!types || !name) {
        ADD_FAILURE() << "not Qt's own chooser";
        dialog.reject();
        return;
      }
      if (row.pick > 0) {  // as a click in the list does
        types->setCurrentIndex(row.pick - 1);
        emit types->activated(row.pick - 1);
        emit types->textActivated(types->itemText(row.pick - 1));
      }
      name->setText(QString::fromStdString(row.typed));
      driven = true;
      static_cast<QDialog&>(dialog).accept();  // the chooser's own accept, as its Save button
    });
    const platform::FileDialogResult result = platform::ChooseFile(request);
    ASSERT_TRUE(driven);
    ASSERT_EQ(result.answer, platform::kIdOk);
    ASSERT_EQ(result.paths.size(), 1u);
    EXPECT_EQ(QDir(QString::fromStdString(result.paths[0])).dirName().toStdString(), row.written);
  }
  platform::ForceInteractivePrompts(false);
}

}  // namespace
