// The 3D navigator's background across a restart: a colour chosen with "Background..." in one run of the
// program is the colour the navigator draws in the next.
#include <QPushButton>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/pallaskop_app.h"
#include "app/version_check.h"
#include "dataset/settings.h"
#include "dataset/version.h"
#include "display/navigator/img_gl_win.h"
#include "display/navigator/nav_gl_bar.h"
#include "display/navigator/nav_gl_dlg.h"
#include "document/pallaskop_doc.h"
#include "platform/qt/prompt_service.h"
#include "test_support.h"

namespace {

// The program started without arguments, through the whole start-up.
struct Program {
  Program() {
    argv.push_back(name.data());
    app = std::make_unique<CPallaskopApp>(argc, argv.data());
  }
  CImgGLwin* Navigator() const {
    auto* bar = qobject_cast<CNavGLBar*>(app->MainFrame()->Bar(FramePane::kNavigation3D));
    return bar ? bar->Dialog()->Navigator() : nullptr;
  }
  std::string name = "Pallaskop";
  std::vector<char*> argv;
  int argc = 1;
  std::unique_ptr<CPallaskopApp> app;
};

TEST(NavigatorBackground, TheColourChosenInOneRunIsTheBackgroundOfTheNext) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  testing_support::PrivateTempFolder tmp;
  // The version of this run is the last one launched: no welcome page.
  VersionInfo version{};
  ReadVersionInfo(&version, nullptr, 3);
  WriteRegString("Pallaskop", kLastLaunchSection, kLastLaunchValue, version.versionText);
  constexpr uint32_t kChosen = 0x2080C0;  // RGB(192, 128, 32)
  {
    Program first;
    ASSERT_TRUE(first.app->InitInstance());
    CImgGLwin* navigator = first.Navigator();
    ASSERT_NE(navigator, nullptr);
    ASSERT_NE(navigator->Background(), kChosen);
    platform::PromptScript script;
    script.AnswerColor(kChosen);
    auto* bar = qobject_cast<CNavGLBar*>(first.app->MainFrame()->Bar(FramePane::kNavigation3D));
    bar->Dialog()->Button(CNavGLdlg::kIdBackground)->click();
    ASSERT_EQ(script.Asked().size(), 1u);
    first.app->ExitInstance();
  }
  Program second;
  ASSERT_TRUE(second.app->InitInstance());
  CImgGLwin* navigator = second.Navigator();
  ASSERT_NE(navigator, nullptr);
  EXPECT_EQ(navigator->Background(), kChosen);
  const QImage scene = navigator->GrabScene();
  ASSERT_FALSE(scene.isNull());
  EXPECT_EQ(scene.pixel(1, 1), qRgb(192, 128, 32)) << "the scene is drawn on the stored colour";
  second.app->ExitInstance();
}

}  // namespace
