// The prompt service on Qt: the real message box and file chooser (the scripts are tested in
// tests/platform/prompts_test.cpp).
#include "platform/qt/prompt_service.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using platform::MsgButtons;
using platform::MsgIcon;

// The real message box, driven by a timer: the title, text, icon and default button the user sees.
TEST(PromptService, InteractiveMessageBoxShowsTheRequestAndMapsTheClickedButton) {
  platform::ForceInteractivePrompts(true);
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString defaultText;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
    box->button(QMessageBox::No)->click();
  });
  const int answer = platform::MessageBox("Do you really want to cancel?", "Attention", MsgButtons::kYesNo,
                                          MsgIcon::kWarning, 2);
  platform::ForceInteractivePrompts(false);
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
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // Whatever refuses the name is recorded and closed, and the chooser cancelled, so the test ends.
    QTimer::singleShot(200, [&, dialog] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        refusal = box->text();
        box->close();
      }
      if (dialog->isVisible()) dialog->reject();
    });
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr) << "not Qt's own chooser";
    edit->setText(typed);
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  });
  platform::FileDialogRequest request;
  request.title = "Select destination folder";
  request.initialFolder = folder.toStdString();
  request.mustExist = false;
  const platform::FileDialogResult chosen = platform::ChooseFile(request);
  platform::ForceInteractivePrompts(false);
  EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
  ASSERT_EQ(chosen.answer, platform::kIdOk);
  ASSERT_EQ(chosen.paths.size(), 1u);
  EXPECT_EQ(QString::fromStdString(chosen.paths[0]), QDir(folder).filePath(typed));
}

}  // namespace
