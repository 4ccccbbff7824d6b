/*
 * Drives CSizingControlBarCF through a real QMainWindow to check how a bar keeps one remembered
 * size per state (docked left or right, docked top or bottom, and floating). It also checks that
 * the bar saves and reloads those sizes under a registry section built from its control id, draws
 * and handles its own caption strip with a close box, and reports user hides through the OnHideBar
 * hook. Most tests build a Frame, which must be shown and settled before sizes or captions are
 * read, because the bar applies its sizes only as layout events are processed. TestBar records
 * each hook call so a test can assert exactly which hides reached it.
 */
#include "ui/sizing_control_bar_cf.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <vector>

#include "dataset/settings.h"
#include "qt_wait.h"

namespace {

using testing_support::ProcessEventsUntil;

// Subclass whose only change is to record the floating flag of each OnHideBar call, in order, so a
// test can tell the hides the hook saw from those it did not.
class TestBar : public CSizingControlBarCF {
 public:
  void OnHideBar(bool floating) override { hides.push_back(floating); }
  std::vector<bool> hides;
};

// A frame with a central widget and one captioned bar hosting a small dialog with a text field.
struct Frame {
  // The default id 59456 is the one whose registry section the load test writes; tests that must
  // not share stored sizes pass another id. The dialog is set as the bar's widget before docking
  // so the first layout already sizes the bar around it.
  explicit Frame(Qt::DockWidgetArea area = Qt::LeftDockWidgetArea, int32_t id = 59456) {
    window.resize(800, 600);
    window.setCentralWidget(new QLabel("view"));
    bar = new TestBar;
    bar->CreateBar("Image control", &window, id);
    auto* dialog = new QWidget;
    field = new QLineEdit(dialog);
    (new QVBoxLayout(dialog))->addWidget(field);
    bar->setWidget(dialog);
    window.addDockWidget(area, bar);
    window.show();
    Settle();
  }
  // Several passes of the event loop let the dock layout, resize and show events that follow a
  // dock or float change reach the bar before a test reads its sizes.
  static void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  QMainWindow window;
  TestBar* bar;
  QLineEdit* field;
};

ISize SizeOf(const QWidget* w) { return {w->width(), w->height()}; }
bool Same(ISize a, ISize b) { return a.cx == b.cx && a.cy == b.cy; }

// Every state starts at 200 by 200, and the two minima differ only in width, the floating one
// being 4 wider.
TEST(SizingControlBar, FreshBarIsTwoHundredSquareInEveryState) {
  TestBar bar;
  for (const ISize& size : {bar.sizeHorz, bar.sizeVert, bar.sizeFloat}) {
    EXPECT_EQ(size.cx, 200);
    EXPECT_EQ(size.cy, 200);
  }
  EXPECT_TRUE(Same(bar.sizeMinHorz, {33, 32}));
  EXPECT_TRUE(Same(bar.sizeMinFloat, {37, 32}));
}

// A null frame makes CreateBar fail. CreateSizedBar applies its one size to both the vertical and
// the floating state and names the object SCBar-<id>, the name the saved sections are built from.
TEST(SizingControlBar, CreateBarNamesTheBarForTheFramesState) {
  QMainWindow frame;
  TestBar* bar = new TestBar;
  EXPECT_FALSE(bar->CreateBar("x", nullptr, 1));
  ASSERT_TRUE(bar->CreateSizedBar("Profile", &frame, {150, 90}, true, 59457));
  EXPECT_EQ(bar->windowTitle(), "Profile");
  EXPECT_EQ(bar->objectName(), "SCBar-59457");
  EXPECT_TRUE(Same(bar->sizeVert, {150, 90}));
  EXPECT_TRUE(Same(bar->sizeFloat, {150, 90}));
}

// The section is the prefix given to LoadBarSizes plus the object name. A stored width of 10 rises
// to the minimum 33 and a height of -4 rises to 32, while 500 passes through unchanged; the
// horizontal keys are absent, so sizeHorz stays 200 by 200.
TEST(SizingControlBar, StoredSizesBelowTheMinimaLoadAsTheMinima) {
  const char* section = "BarState-SCBar-59456";
  WriteRegInt("Pallaskop", section, "sizeVertCX", 10);
  WriteRegInt("Pallaskop", section, "sizeVertCY", 500);
  WriteRegInt("Pallaskop", section, "sizeFloatCY", -4);
  TestBar bar;
  bar.nControlId = 59456;
  bar.LoadBarSizes("BarState");
  EXPECT_EQ(bar.sizeVert.cx, 33);
  EXPECT_EQ(bar.sizeVert.cy, 500);
  EXPECT_EQ(bar.sizeFloat.cy, 32);
  EXPECT_TRUE(Same(bar.sizeHorz, {200, 200})) << "missing values keep the current sizes";
  WriteRegValue(platform::RegKey(), "Pallaskop", section, nullptr, nullptr);  // leave no values for others
}

// The inner scope destroys the first frame before the second one reads, so the values can only
// have come through the stored section and not from a live bar.
TEST(SizingControlBar, SavedSizesComeBackInASecondFrame) {
  {
    Frame first(Qt::LeftDockWidgetArea, 59470);
    first.bar->sizeHorz = {310, 120};
    first.bar->sizeVert = {180, 420};
    first.bar->sizeFloat = {260, 240};
    CSizingControlBar::SaveAllBarSizes(&first.window, "BarState");
  }
  EXPECT_EQ(ReadRegInt("Pallaskop", "BarState-SCBar-59470", "sizeHorzCY", 0), 120);
  QMainWindow second;
  TestBar* bar = new TestBar;
  bar->CreateBar("Image control", &second, 59470);
  // The bar in the second window has the same control id, 59470, and so reads the section the
  // first frame wrote.
  CSizingControlBar::LoadAllBarSizes(&second, "BarState");
  EXPECT_TRUE(Same(bar->sizeHorz, {310, 120}));
  EXPECT_TRUE(Same(bar->sizeVert, {180, 420}));
  EXPECT_TRUE(Same(bar->sizeFloat, {260, 240}));
}

// Which stored size applies depends on the dock side: left and right use sizeVert, whose cx is the
// width, and top and bottom use sizeHorz, whose cy is the height. A user resize writes back only
// into the size of the current orientation, so widening the left bar to 260 sets sizeVert.cx while
// sizeHorz.cy stays 200.
TEST(SizingControlBar, DockedSizesFollowTheFrame) {
  Frame frame;
  EXPECT_EQ(frame.bar->nDockBarId, CSizingControlBar::kDockBarLeft);
  EXPECT_FALSE(frame.bar->IsBarFloating());
  EXPECT_FALSE(frame.bar->IsDockedTopOrBottom());
  EXPECT_EQ(frame.bar->width(), 200) << "docking left applies sizeVert";

  frame.window.resizeDocks({frame.bar}, {260}, Qt::Horizontal);
  Frame::Settle();
  EXPECT_EQ(frame.bar->width(), 260);
  EXPECT_EQ(frame.bar->sizeVert.cx, 260) << "a resize is remembered for its orientation";
  EXPECT_EQ(frame.bar->sizeHorz.cy, 200);

  // Set before docking at the top so the move applies a height of 140 instead of the default 200.
  frame.bar->sizeHorz = {200, 140};
  frame.window.addDockWidget(Qt::TopDockWidgetArea, frame.bar);
  Frame::Settle();
  EXPECT_EQ(frame.bar->nDockBarId, CSizingControlBar::kDockBarTop);
  EXPECT_TRUE(frame.bar->IsDockedTopOrBottom());
  EXPECT_EQ(frame.bar->height(), 140) << "docking at the top applies sizeHorz";
  EXPECT_EQ(frame.bar->sizeVert.cx, 260);
  EXPECT_TRUE(frame.bar->features() & QDockWidget::DockWidgetVerticalTitleBar) << "caption down the left side";

  frame.window.addDockWidget(Qt::BottomDockWidgetArea, frame.bar);
  Frame::Settle();
  EXPECT_EQ(frame.bar->nDockBarId, CSizingControlBar::kDockBarBottom);
  frame.window.addDockWidget(Qt::RightDockWidgetArea, frame.bar);
  Frame::Settle();
  EXPECT_EQ(frame.bar->nDockBarId, CSizingControlBar::kDockBarRight);
  EXPECT_FALSE(frame.bar->features() & QDockWidget::DockWidgetVerticalTitleBar);
  // Docked on the right, the bar loses the vertical caption and keeps at least the 33-pixel
  // minimum width.
  EXPECT_GE(frame.bar->minimumWidth(), 33);
}

// A floating bar shows 4 pixels less each way than sizeFloat: 200 by 200 appears as 196 by 196,
// and a resize to 100 by 100 is stored back as 104 by 104. A resize below the limits is raised to
// at least 33 by 28, which is sizeMinFloat (37 by 32) less the same 4, and the stored size still
// equals the shown size plus 4.
TEST(SizingControlBar, FloatingClientSizeIsRememberedWithItsFrame) {
  Frame frame;
  frame.bar->setFloating(true);
  Frame::Settle();
  EXPECT_EQ(frame.bar->nDockBarId, CSizingControlBar::kDockBarFloat);
  EXPECT_TRUE(frame.bar->IsBarFloating());
  EXPECT_TRUE(Same(SizeOf(frame.bar), {196, 196})) << "sizeFloat less the frame";
  EXPECT_EQ(frame.bar->titleBarWidget(), nullptr) << "the window manager's frame shows the caption";
  frame.bar->resize(100, 100);
  Frame::Settle();
  EXPECT_TRUE(Same(frame.bar->sizeFloat, {104, 104}));
  frame.bar->resize(10, 5);
  Frame::Settle();
  EXPECT_GE(frame.bar->width(), 33);
  EXPECT_GE(frame.bar->height(), 28);
  EXPECT_TRUE(Same(frame.bar->sizeFloat, {frame.bar->width() + 4, frame.bar->height() + 4}));
}

// Pressing inside the close box sets bPushed and draws the box sunken, with the dark shadow on its
// top-left pixel. Only the release inside the box hides the bar, and the hook gets false because
// the bar was docked.
TEST(SizingControlBar, CloseBoxIsSunkenWhilePressedAndHidesTheBar) {
  Frame frame;
  CSCBCaption* caption = frame.bar->Caption();
  ASSERT_EQ(frame.bar->titleBarWidget(), caption);
  const QPoint box = frame.bar->CloseBoxRect().center();
  const QImage idle = caption->grab().toImage();
  QTest::mousePress(caption, Qt::LeftButton, {}, box);
  EXPECT_EQ(frame.bar->closeBox.bPushed, 1);
  const QImage pushed = caption->grab().toImage();
  const QRect r = frame.bar->CloseBoxRect();
  EXPECT_EQ(pushed.pixel(r.topLeft()), frame.bar->palette().color(QPalette::Dark).rgb()) << "sunken: shadow top-left";
  EXPECT_NE(idle.pixelColor(r.topLeft()), pushed.pixelColor(r.topLeft()));
  EXPECT_TRUE(frame.bar->isVisible());
  QTest::mouseRelease(caption, Qt::LeftButton, {}, box);
  EXPECT_FALSE(frame.bar->isVisible());
  EXPECT_EQ(frame.bar->hides, std::vector<bool>{false});
}

// Pressing the box and releasing at (20, 5), away from it, clears bPushed without hiding the bar,
// so no hook call is recorded.
TEST(SizingControlBar, ReleasingOutsideTheCloseBoxKeepsTheBar) {
  Frame frame;
  CSCBCaption* caption = frame.bar->Caption();
  QTest::mousePress(caption, Qt::LeftButton, {}, frame.bar->CloseBoxRect().center());
  QTest::mouseRelease(caption, Qt::LeftButton, {}, QPoint(20, 5));
  EXPECT_TRUE(frame.bar->isVisible());
  EXPECT_EQ(frame.bar->closeBox.bPushed, 0);
  EXPECT_TRUE(frame.bar->hides.empty());
}

// Only hides of a floating bar reach OnHideBar, each with true, and both hide() and the window's
// close count. Minimising and restoring the main window, hiding a docked bar, and switching to
// floating add nothing.
TEST(SizingControlBar, HidingAFloatingBarCallsTheHookAndMinimisingDoesNot) {
  Frame frame;
  frame.window.showMinimized();
  Frame::Settle();
  frame.window.showNormal();
  Frame::Settle();
  EXPECT_TRUE(frame.bar->hides.empty());
  frame.bar->hide();
  EXPECT_TRUE(frame.bar->hides.empty()) << "a docked bar hidden by the program";
  frame.bar->show();
  frame.bar->setFloating(true);
  Frame::Settle();
  EXPECT_TRUE(frame.bar->hides.empty()) << "floating is no hiding";
  frame.bar->hide();
  Frame::Settle();
  EXPECT_EQ(frame.bar->hides, std::vector<bool>{true});
  frame.bar->show();
  Frame::Settle();
  frame.bar->close();  // the close button of its window
  Frame::Settle();
  EXPECT_EQ(frame.bar->hides, (std::vector<bool>{true, true}));
}

// The caption redraws when the title changes and follows keyboard focus. bActive is 1 while focus
// is inside the bar's dialog and 0 while it is on the central widget, and the caption pixel
// sampled at (2, half height) is Highlight or Mid accordingly. Each wait polls the event loop
// until its condition holds or the 2000 timeout passes.
TEST(SizingControlBar, CaptionRepaintsForTitleAndFocus) {
  Frame frame;
  CSCBCaption* caption = frame.bar->Caption();
  const QImage before = caption->grab().toImage();
  frame.bar->setWindowTitle("Another caption text");
  ASSERT_TRUE(ProcessEventsUntil([&] { return caption->grab().toImage() != before; }, 2000));

  frame.window.activateWindow();
  frame.window.centralWidget()->setFocusPolicy(Qt::StrongFocus);
  frame.window.centralWidget()->setFocus();
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame.bar->bActive == 0; }, 2000));
  const QPoint inside(2, caption->height() / 2);
  const QRgb highlight = frame.bar->palette().color(QPalette::Highlight).rgb();
  EXPECT_EQ(caption->grab().toImage().pixel(inside), frame.bar->palette().color(QPalette::Mid).rgb());
  frame.field->setFocus();
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame.bar->bActive == 1; }, 2000));
  EXPECT_EQ(caption->grab().toImage().pixel(inside), highlight);
  frame.window.centralWidget()->setFocus();
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame.bar->bActive == 0; }, 2000));
}

// A double click on the caption floats the bar. A floating bar has no caption strip, so the test
// sends its double clicks directly: one at (5, 5) inside the pane leaves the bar floating, and one
// at (1, 1) on the bar's own frame docks it back on the left with its caption restored.
TEST(SizingControlBar, DoubleClickingTheCaptionFloatsAndDocksAgain) {
  Frame frame;
  QTest::mouseDClick(frame.bar->Caption(), Qt::LeftButton, {}, QPoint(20, 5));
  Frame::Settle();
  EXPECT_TRUE(frame.bar->isFloating());
  EXPECT_EQ(frame.bar->nDockBarId, CSizingControlBar::kDockBarFloat);
  // A floating bar has no strip: a double click on its frame around the pane docks it again; one inside
  // the pane is the pane's.
  const auto doubleClick = [&](QWidget* on, QPointF at) {
    QMouseEvent click(QEvent::MouseButtonDblClick, at, on->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(on, &click);
    Frame::Settle();
  };
  doubleClick(frame.bar->widget(), QPointF(5, 5));
  EXPECT_TRUE(frame.bar->isFloating());
  doubleClick(frame.bar, QPointF(1, 1));
  Frame::Settle();
  EXPECT_FALSE(frame.bar->isFloating());
  EXPECT_EQ(frame.bar->nDockBarId, CSizingControlBar::kDockBarLeft);
  EXPECT_EQ(frame.bar->titleBarWidget(), frame.bar->Caption());
  EXPECT_TRUE(frame.bar->hides.empty()) << "floating and docking hide nothing";
}

// The caption takes Tahoma where it is installed, under any case of its name, and Arial where it is not
// (as on this machine, most likely); a bar takes the choice for the fonts the machine has.
TEST(SizingControlBar, CaptionFontIsTahomaWhereInstalledElseArial) {
  const struct {
    QStringList installed;
    const char* caption;
  } cases[] = {
      {{"DejaVu Sans", "Tahoma", "Arial"}, "Tahoma"},
      {{"TAHOMA"}, "Tahoma"},
      {{"Liberation Sans", "Tahoma Bold", "Arial"}, "Arial"},
      {{}, "Arial"},
  };
  // The match is on the whole family name regardless of case, so "TAHOMA" counts and "Tahoma Bold"
  // does not.
  for (const auto& c : cases)
    EXPECT_EQ(CSizingControlBarCF::CaptionFontFamily(c.installed), c.caption) << c.installed.join(", ").toStdString();
  // The constructor makes the same choice over the fonts installed here, so this expectation
  // depends on the machine that runs the test.
  const bool tahoma = QFontDatabase::hasFamily(QStringLiteral("Tahoma"));
  EXPECT_EQ(TestBar().sCaptionFont, tahoma ? "Tahoma" : "Arial");
}

}  // namespace
