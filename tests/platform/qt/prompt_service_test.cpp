// The prompt service on Qt: the real message box (the scripts are tested in tests/platform/prompts_test.cpp).
#include "platform/qt/prompt_service.h"

#include <QApplication>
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

}  // namespace
