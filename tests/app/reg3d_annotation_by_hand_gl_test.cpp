// The annotation settings in the 3D registration, answered as a person answers them: "Annotation pane"
// and OK clicked on the X server. The information pane then shows on the screen the annotation's grey
// with the two datasets' texts and legend beside the registration views.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/annotation_dlg.h"
#include "information_pane_colours.h"
#include "qt_drive.h"
#include "qt_wait.h"
#include "reg3d_pane_fixture.h"
#include "test_support.h"
#include "x_input.h"

namespace {

QPushButton* OkOf(QDialog& dialog) {
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->text() == "OK") return b;
  return nullptr;
}

TEST_F(Reg3DPaneTest, TheAnnotationPaneSwitchedOnByHandShowsBesideTheRegistrationViews) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_TOOL("xdotool");
  doc.EditPrefs([&](Preferences& p) {
    p.sSystemFolder = data.Path();
    p.sAnnotationIni = data.File("PK_Annotation.ini");
  });
  PreloadAndLoad();
  ASSERT_TRUE(dlg->ImagesLoaded());
  ASSERT_EQ(doc.Dataset().annotation.paneOn, 0);
  // The floating registration pane goes below the frame, so that the screen shows the whole view.
  QWidget* bar = frame.Bar(FramePane::kRegistration3D);
  if (bar->isWindow()) bar->move(frame.frameGeometry().right() - bar->width(), frame.frameGeometry().bottom());
  frame.repaint();

  bool checked = false, closed = false;
  testing_support::WhenShown<CAnnotationDlg> person([&](CAnnotationDlg& shown) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    QPushButton* ok = OkOf(shown);
    ASSERT_NE(ok, nullptr);
    testing_support::ClickOnScreen(*shown.chkPane);
    checked = testing_support::ProcessEventsUntil([&] { return shown.chkPane->isChecked(); }, 20000);
    testing_support::ClickOnScreen(*ok, "reg3d_annotation_dialog.png");
    closed = testing_support::ProcessEventsUntil([&] { return !shown.isVisible(); }, 20000);
  });
  ASSERT_TRUE(frame.Commands().Issue(32927));  // Options > Preferences Annotation
  ASSERT_EQ(person.Acted(), 1);
  EXPECT_TRUE(checked) << "the click did not reach \"Annotation pane\"";
  EXPECT_TRUE(closed) << "the click did not reach OK";
  EXPECT_EQ(doc.Dataset().annotation.paneOn, 1);

  CImageWinEx& info = View().paneInfo;
  ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return info.isVisible(); }, 20000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  frame.repaint();
  // What the X server shows where the pane lies.
  QScreen* screen = info.screen();
  ASSERT_NE(screen, nullptr);
  screen->grabWindow(0).save(QString::fromStdString(testing_support::ScreenshotPath("reg3d_annotation_screen.png")));
  const QPoint at = info.mapToGlobal(QPoint(0, 0));
  const QImage shown = screen->grabWindow(0, at.x(), at.y(), info.width(), info.height()).toImage();
  const PaneColours c = ColoursOf(shown, doc.Dataset().annotation);
  EXPECT_GT(c.background * 2, c.total) << "background " << c.background << " of " << c.total;
  EXPECT_GT(c.text, 20) << "no text on the screen";
  EXPECT_GT(c.other, 40 * 40) << "no legend on the screen";
}

}  // namespace
