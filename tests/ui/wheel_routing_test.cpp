// The mouse wheel scrolls the window under the cursor, not the one with the keyboard focus. The program
// installs nothing for this: Qt hands a wheel event that reaches a top-level window to the widget at the
// event's position. The test delivers the events the way the window system does, to the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace {

QScrollArea* TallArea(QWidget* parent) {
  auto* area = new QScrollArea(parent);
  auto* content = new QWidget;
  content->setFixedSize(100, 4000);
  area->setWidget(content);
  area->setFocusPolicy(Qt::StrongFocus);
  return area;
}

// One notch turned towards the user at `point` (window coordinates), as the window system hands it over:
// spontaneous, to the top-level window.
void TurnWheelAt(QWidget& window, QPoint point) {
  QWindow* handle = window.windowHandle();
  ASSERT_NE(handle, nullptr);
  QWheelEvent event(QPointF(point), QPointF(window.mapToGlobal(point)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // sendEvent would mark the event as the program's own, which Qt does not pass on to parents.
  QSpontaneKeyEvent::setSpontaneous(&event);
  QCoreApplication::instance()->notify(handle, &event);
}

TEST(WheelRouting, TheWindowUnderTheCursorScrollsNotTheOneWithTheFocus) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  QScrollArea* left = TallArea(&window);
  QScrollArea* right = TallArea(&window);
  layout->addWidget(left);
  layout->addWidget(right);
  window.resize(400, 300);
  window.show();
  QApplication::setActiveWindow(&window);
  QCoreApplication::processEvents();  // lays the window out
  ASSERT_GT(right->verticalScrollBar()->maximum(), 0);

  struct Case {
    QScrollArea* focused;
    QScrollArea* underCursor;
    QScrollArea* other;
  } const cases[] = {{left, right, left}, {right, left, right}};
  for (const Case& c : cases) {
    left->verticalScrollBar()->setValue(0);
    right->verticalScrollBar()->setValue(0);
    c.focused->setFocus();
    TurnWheelAt(window, c.underCursor->geometry().center());
    EXPECT_GT(c.underCursor->verticalScrollBar()->value(), 0) << "the area under the cursor scrolls";
    EXPECT_EQ(c.other->verticalScrollBar()->value(), 0) << "the focused area stays";
    EXPECT_TRUE(c.focused->hasFocus()) << "the wheel does not move the focus";
  }
}

}  // namespace
