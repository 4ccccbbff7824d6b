#include "app/main_frame.h"

#include <QApplication>
#include <gtest/gtest.h>

TEST(MainFrame, OpensWithTheProgramTitleAndCloses) {
  CMainFrame frame;
  frame.show();
  QApplication::processEvents();
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("Pallaskop"));
  EXPECT_TRUE(frame.close());
  EXPECT_FALSE(frame.isVisible());
}
