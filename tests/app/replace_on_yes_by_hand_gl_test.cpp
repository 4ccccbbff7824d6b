// "Files exist with given prefix ... Delete all of them?" answered as a person answers it: a click on the
// X server on the real box's Yes. The coronal series then fails under a file-size limit: the earlier
// series of every type stays byte for byte. Saved again with the same click, the new series replaces it
// and none of the listed earlier files stays.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../document/volume_fixtures.h"
#include "app/frame_commands.h"
#include "document/pallaskop_doc.h"
#include "file_size_limit.h"
#include "frame_session.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "qt_drive.h"
#include "qt_wait.h"
#include "test_support.h"
#include "x_input.h"

namespace {

using testing_support::ReadText;
using testing_support::WriteText;

uint16_t Noise(int x, int y, int z) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return uint16_t(h ^ (h >> 15));
}

// The boxes and the chooser of one save, answered as a person: the chooser gets `name`, the question's
// Yes is clicked on the X server, every other box is closed with its text kept.
class Person {
 public:
  Person(const std::string& name, const std::string& screenshot)
      : chooser_([name](QFileDialog& dialog) {
          auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
          if (!edit) {
            ADD_FAILURE() << "not Qt's own chooser";
            dialog.reject();
            return;
          }
          edit->setText(QString::fromStdString(name));
          static_cast<QDialog&>(dialog).accept();
        }),
        boxes_([this, screenshot](QMessageBox& box) {
          if (!box.text().startsWith("Files exist with given prefix")) {
            told.push_back(box.text().toStdString());
            box.done(QMessageBox::Ok);
            return;
          }
          question = box.text().toStdString();
          QAbstractButton* yes = box.button(QMessageBox::Yes);
          ASSERT_NE(yes, nullptr);
          ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
          testing_support::ClickOnScreen(*yes, screenshot);
          clicked = testing_support::ProcessEventsUntil([&box] { return !box.isVisible(); }, 20000);
        }) {
    platform::ForceInteractivePrompts(true);
  }
  ~Person() { platform::ForceInteractivePrompts(false); }

  std::string question;
  std::vector<std::string> told;
  bool clicked = false;

 private:
  testing_support::WhenShown<QFileDialog> chooser_;
  testing_support::WhenShown<QMessageBox> boxes_;
};

TEST(ReplaceOnYesByHand, AClickOnYesKeepsTheEarlierSeriesUntilTheNewOneIsWhole) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_TOOL("xdotool");
  testing_support::TempDir config, data;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  volume_fixtures::WriteTiffSeries(data.Path(), "cube", 40, 64, 48, 2, Noise);
  WriteText(data.File("cube.log"), "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n");
  frame_session::Session session(data.Path());
  {
    platform::PromptScript prompts;
    ASSERT_EQ(session.Open(data.File("cube0000.tif"), 1, 4), kOpenDone);
  }
  std::map<std::string, std::string> earlier;
  for (const char* name : {"out0000.bmp", "out0001.bmp", "out0000.tif", "out0001.tif", "out0002.jpg", "out0003.png",
                           "out.log", "out_spr.bmp", "out_par.txt"})
    earlier[name] = std::string("earlier ") + name;
  for (const auto& [name, bytes] : earlier) WriteText(data.File(name), bytes);
  const auto outputs = [&] {
    std::map<std::string, std::string> now;
    for (const platform::FoundFile& f : platform::FindFiles(data.Path(), "out*"))
      now[f.name] = ReadText(data.File(f.name));
    return now;
  };

  {
    Person person(data.File("out.bmp"), "");  // no picture under the limit: it would not be written
    {
      const testing_support::FileSizeLimit limit(3000);  // the log fits, an image of 64 x 40 does not
      EXPECT_TRUE(session.frame.Commands().Issue(32804));
    }
    EXPECT_TRUE(person.clicked) << "the click did not reach Yes";
    EXPECT_NE(person.question.find("\nDelete all of them?"), std::string::npos) << person.question;
    ASSERT_EQ(person.told.size(), 1u) << testing::PrintToString(person.told);
    // The first image of the series (the coronal views number from the far end), named in the output
    // folder, with the system's reason.
    EXPECT_EQ(person.told[0], "Failed saving coronal(X-Z) images\nFailed to write to " + data.File("out0047.bmp") +
                                  ". \nPossible reason: File too large. ");
  }
  EXPECT_EQ(outputs(), earlier);
  EXPECT_TRUE(platform::FindFiles(data.Path(), ".*").empty());

  {
    Person person(data.File("out.bmp"), "replace_on_yes_question.png");
    EXPECT_TRUE(session.frame.Commands().Issue(32804));
    EXPECT_TRUE(person.clicked) << "the click did not reach Yes";
    EXPECT_EQ(person.told, std::vector<std::string>{});
  }
  const auto now = outputs();
  std::string kept;
  for (const auto& [name, bytes] : now)
    if (bytes.rfind("earlier ", 0) == 0) kept += " " + name;
  EXPECT_EQ(kept, "");
  for (const char* gone : {"out0000.tif", "out0001.tif", "out0002.jpg", "out0003.png", "out_par.txt"})
    EXPECT_EQ(now.count(gone), 0u) << gone;
  EXPECT_EQ(now.count("out.log"), 1u);
  EXPECT_EQ(now.count("out0000.bmp"), 1u);
}

}  // namespace
