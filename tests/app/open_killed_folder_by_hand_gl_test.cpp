// Actions > Open... as a person uses it, every step a click or keys on the X server: the menu, its item,
// the file's path typed into Qt's file dialog and its Open button. The file is the first image of a
// folder where the program's export over an earlier series was ended by the system half way through
// putting its files in place (killed_export.h): the window shows the earlier series whole, no box.
#include <QApplication>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/open_dialog.h"
#include "killed_export.h"
#include "platform/prompts.h"
#include "qt_drive.h"
#include "qt_wait.h"
#include "x_input.h"

namespace {

constexpr int32_t kOpenCommand = 57601;

// The middle of `rect` of `widget` clicked on the X server.
bool ClickAt(QWidget& widget, const QRect& rect) {
  const QPoint at = widget.mapToGlobal(rect.center());
  return testing_support::Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
}

// The menu's item of `command` clicked once the menu is up.
void ClickItem(QMenu& menu, int32_t command) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  for (QAction* action : menu.actions())
    if (action->data().toInt() == command) {
      ClickAt(menu, menu.actionGeometry(action));
      return;
    }
  menu.close();  // another menu: the test goes on and fails on what the window shows
}

// In the shown file dialog: a click in its file-name field, `path` typed over what it proposes, the
// completion list that comes up for it sent away with Escape, and a click on Open, after a picture of
// the screen named `screenshot`.
void TypeAndOpen(QFileDialog& dialog, const std::string& path, const std::string& screenshot) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_TRUE(edit && buttons && edit->completer()) << "not Qt's own file dialog";
  ASSERT_TRUE(testing_support::ClickOnScreen(*edit));
  ASSERT_TRUE(testing_support::Xdotool({"key", "--clearmodifiers", "ctrl+a"}));
  ASSERT_TRUE(testing_support::Xdotool({"type", "--delay", "2", path}));
  const QString file = QString::fromStdString(path);
  ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return edit->text() == file; }, 60000))
      << "typed: " << edit->text().toStdString();
  // The list comes up once the dialog has read the typed file's folder (while the typing went on, or
  // after it); a click elsewhere while it is up only closes it.
  QWidget* completions = edit->completer()->popup();
  ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return completions->isVisible(); }, 60000))
      << "no completion list for " << path;
  ASSERT_TRUE(testing_support::Xdotool({"key", "Escape"}));
  ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return !completions->isVisible(); }, 60000));
  QPushButton* open = buttons->button(QDialogButtonBox::Open);
  ASSERT_TRUE(open && open->isEnabled());
  QApplication::processEvents();  // the typed name painted for the picture
  testing_support::ClickOnScreen(*open, screenshot);
}

// The menus, the file dialog and the boxes of one open, shown as to a person and answered by the X
// server's clicks and keys: Actions > Open..., `file` typed into the dialog, every box closed with its
// text kept.
class Person {
 public:
  explicit Person(const std::string& file)
      : menus([](QMenu& shown) { ClickItem(shown, kOpenCommand); }),
        chooser([file](COpenDialog& dialog) {
          TypeAndOpen(dialog, file, "open_killed_folder_chooser.png");
          if (::testing::Test::HasFatalFailure()) dialog.reject();  // the test fails rather than waits
        }),
        boxes_([this](QMessageBox& box) {
          told.push_back(box.text().toStdString());
          box.done(QMessageBox::Ok);
        }) {
    platform::ForceInteractivePrompts(true);
  }
  ~Person() { platform::ForceInteractivePrompts(false); }

  testing_support::WhenShown<QMenu> menus;
  testing_support::WhenShown<COpenDialog> chooser;
  std::vector<std::string> told;

 private:
  testing_support::WhenShown<QMessageBox> boxes_;
};

class OpenKilledFolderByHand : public killed_export::KilledExport {};

TEST_F(OpenKilledFolderByHand, ActionsOpenShowsTheEarlierSeriesWholeWithoutABox) {
  if (RunAsChild()) return;
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_TOOL("xdotool");
  PK_REQUIRE_TOOL("strace");
  const testing_support::TempDir output;
  const killed_export::Killed killed = KillExportHalfWay(output.Path());
  ASSERT_FALSE(HasFailure());
  const std::string named = output.File("out0000.tif");
  // On show before: the small series, whose images grow bright the other way round.
  ASSERT_NO_FATAL_FAILURE(Show(Small()));

  Person person(named);
  QMenuBar* bar = frame.menuBar();
  QAction* actions = nullptr;
  for (QAction* top : bar->actions())
    if (top->text() == QStringLiteral("&Actions")) actions = top;
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  ASSERT_TRUE(ClickAt(*bar, bar->actionGeometry(actions)));
  const bool opened = testing_support::ProcessEventsUntil([&] {
    return person.chooser.Acted() == 1 && !QApplication::activeModalWidget() && doc.Dataset().sFileName == named &&
           doc.Busy().ReadingFlag.load() == 0;
  }, 120000);
  QApplication::processEvents();
  frame.screen()->grabWindow(0).save(QString::fromStdString(testing_support::ScreenshotPath("open_killed_folder_shown.png")));
  ASSERT_TRUE(opened) << "menus shown " << person.menus.Acted() << ", dialogs " << person.chooser.Acted()
                      << ", open: " << doc.Dataset().sFileName;
  EXPECT_EQ(person.told, std::vector<std::string>{});
  EXPECT_EQ(doc.Dataset().ViewingMode, kView2D);
  EXPECT_EQ(doc.Dataset().dsInfoOrig.iTotalSeq, killed_export::kEarlierImages);
  EXPECT_EQ(killed_export::ShownValues(Pane2D()), killed_export::FirstImageOf(killed_export::BigSample));
  EXPECT_EQ(killed_export::Visible(output.Path()), killed.earlier);
  EXPECT_EQ(killed_export::Hidden(output.Path()), std::vector<std::string>{});
}

}  // namespace
