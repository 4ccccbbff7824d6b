// "Save ..." of the 3D registration pane with the real frame, view and document on the 64^3 tifffile
// pair: the options dialog driven through its controls, the saved series read back by tifffile (target
// through the transform, reference as loaded, the difference as numpy computes it from both), tiffinfo's
// bit depth, a series over a source refused before anything changes, and the after-saving action only
// after a whole save.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QTimer>

#include <cstring>

#include "document/document_services.h"
#include "platform/ini_profile.h"
#include "platform/paths.h"
#include "reg3d_pane_fixture.h"
#include "registration/coreg_save_dlg.h"

namespace {

class LaunchRecorder : public IShellServices {
 public:
  std::vector<std::pair<int32_t, std::string>>* launches;
  explicit LaunchRecorder(std::vector<std::pair<int32_t, std::string>>* to) : launches(to) {}
  int32_t LaunchProgram(CPallaskopDoc&, std::string&, int32_t index, const std::string&, const std::string& path,
                        const std::string&) override {
    launches->push_back({index, path});
    return 0;
  }
};

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& f : platform::FindFiles(folder, "*")) names.push_back(f.name);
  return names;
}

// Reads the saved series; prints the counts, how many slices differ from the reference as loaded and from
// numpy's difference of the saved pair, the largest distance of the target to the shifted source, and dtype.
constexpr const char* kCheck = R"(
import glob, os, sys
import numpy as np
import tifffile
out, src = sys.argv[1], sys.argv[2]
def series(pattern):
    files = [f for f in sorted(glob.glob(os.path.join(out, pattern))) if f[-8:-4].isdigit()]  # not the side images
    return np.array([tifffile.imread(f) for f in files])
T, R, D = series('tar_Tar*.tif'), series('ref_Ref*.tif'), series('tar_Diff*.tif')
ref = np.array([tifffile.imread(os.path.join(src, 'ref%04d.tif' % k)) for k in range(64)])
tar = np.array([tifffile.imread(os.path.join(src, 'tar%04d.tif' % k)) for k in range(64)])
print('counts', len(T), len(R), len(D), T.dtype, D.dtype)
print('reference', int(np.count_nonzero(R != ref)))
want = np.clip(T.astype(np.int64) - R.astype(np.int64) + 32768, 0, 65535)
print('difference', int(np.count_nonzero(D != want)))
# The target moved back by the transform lies on the reference.
inner = (slice(4, 60), slice(4, 60), slice(4, 60))
print('misfit', int(np.abs(T.astype(np.int64) - R.astype(np.int64))[inner].max()))
)";

class CoRegSaveTest : public Reg3DPaneTest {
 protected:
  std::vector<std::pair<int32_t, std::string>> launches;

  void SetUp() override {
    Reg3DPaneTest::SetUp();
    doc.Services().shell = std::make_unique<LaunchRecorder>(&launches);
  }

  // Clicks "Save ..." and lets `drive` work the options dialog while it is open.
  void Save(const std::function<void(CSaveCoRegVolume&)>& drive) {
    dlg->saveDialogRunner = [&](CSaveCoRegVolume& dialog) {
      QTimer::singleShot(0, [&] { drive(dialog); });
      return dialog.exec();
    };
    QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdSave)), Qt::LeftButton);
    QApplication::processEvents();
  }

  static void Pick(CSaveCoRegVolume& d, int id, int index) {
    auto* box = static_cast<QComboBox*>(d.Control(id));
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  static void Ok(CSaveCoRegVolume& d) {
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }
};

TEST_F(CoRegSaveTest, TargetReferenceAndDifferenceInTheOriginalRange) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  PreloadAndLoad();
  ASSERT_TRUE(dlg->Session().commonMatrix) << StateText();
  // The target is the reference moved by (3, 2, 1) voxels in the volumes' rows (counted upwards); this
  // transform moves it back.
  dlg->Session().regTransform = RegTransform{-3, -2, -1, 0, 0, 0, 1, 1, 1};
  doc.EditPrefs([](Preferences& p) { p.iAfterSaveAction = 1; });
  Save([&](CSaveCoRegVolume& d) {
    EXPECT_EQ(static_cast<QComboBox*>(d.Control(kIdSaveResolution))->currentIndex(), 0);
    static_cast<QCheckBox*>(d.Control(kIdSaveReference))->click();
    Pick(d, kIdCombination, 1);
    Pick(d, kIdSaveRange, 1);
    EXPECT_TRUE(d.Control(kIdCombinationBasis)->isVisible());
    d.grab().save(QString::fromStdString(testing_support::ScreenshotPath("coreg_save_dlg.png")));
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);  // "TIFF will be used instead"
    Ok(d);
  });
  const std::string out = data.File("Registration");
  EXPECT_EQ(StateText(), "Save target reference difference images:  done.");
  EXPECT_TRUE(platform::IsFile(out + "/tar_Tar0000.tif"));
  EXPECT_TRUE(platform::IsFile(out + "/tar_Tar.log"));
  EXPECT_TRUE(platform::IsFile(out + "/tar_Diff.log"));
  const auto r = testing_support::RunPython(kCheck, {out, data.Path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("counts 64 64 64 uint16 uint16"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("reference 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("difference 0\n"), std::string::npos) << r.out;
  int misfit = 99999;
  std::sscanf(r.out.c_str() + r.out.find("misfit"), "misfit %d", &misfit);
  EXPECT_LE(misfit, 1) << r.out;
  if (testing_support::ToolAvailable("tiffinfo")) {
    const auto info = testing_support::RunTool({"tiffinfo", out + "/tar_Tar0010.tif"});
    EXPECT_NE(info.out.find("Bits/Sample: 16"), std::string::npos) << info.out;
  }
  // The preferences keep the choices; "reopen here" becomes another instance, on the first target file.
  EXPECT_EQ(doc.Prefs().iRegSaveOptions[2], 1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].first, 2);
  EXPECT_EQ(launches[0].second, out + "/tar_Tar0000.tif");
}

TEST_F(CoRegSaveTest, ASeriesOverASourceDeletesNothingAndAStopOpensNothing) {
  PreloadAndLoad();
  ASSERT_TRUE(dlg->Session().commonMatrix) << StateText();
  doc.EditPrefs([](Preferences& p) { p.iAfterSaveAction = 3; });
  // The output folder is the sources' own folder and the target's series would be "tar_Tar": a
  // reference of that name lies there.
  const std::string planted = data.File("tar_Tar0000.tif");
  testing_support::WriteText(planted, "x");
  dlg->Session().side[reg3d::kReference].files[1] = planted;
  dlg->Session().side[reg3d::kReference].state = 102;
  const auto before = Listing(data.Path());
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    Save([&](CSaveCoRegVolume& d) {
      auto* folder = static_cast<QLineEdit*>(d.Control(kIdSaveFolder));
      folder->setText(QString::fromStdString(data.Path() + "/"));
      Ok(d);
    });
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_NE(script.Asked()[0].message.text.find("\"tar_Tar\""), std::string::npos);
  }
  // Only the proposed "Registration" folder is new (the dialog's folder is made when it opens).
  auto after = Listing(data.Path());
  std::erase(after, std::string("Registration"));
  EXPECT_EQ(after, before);
  EXPECT_EQ(testing_support::ReadText(planted), "x");
  dlg->Session().side[reg3d::kReference].files[1].clear();
  dlg->Session().side[reg3d::kReference].state = 101;

  // The folder the dialog chose is kept; a save stopped from the progress window opens nothing.
  EXPECT_EQ(dlg->Session().lastSaveFolder, data.Path() + "/");
  const std::string out = data.File("stopped");
  platform::MakeFolder(out, 0777);
  QTimer stopper;
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      for (QPushButton* button : w->findChildren<QPushButton*>())
        if (w->isVisible() && button->text() == "Stop") button->click();
  });
  stopper.start(1);
  Save([&](CSaveCoRegVolume& d) {
    static_cast<QLineEdit*>(d.Control(kIdSaveFolder))->setText(QString::fromStdString(out));
    Ok(d);
  });
  stopper.stop();
  EXPECT_EQ(StateText(), "User cancel. ");
  EXPECT_TRUE(launches.empty());
  EXPECT_LT(Listing(out).size(), 64u);
}

TEST_F(CoRegSaveTest, AStoppedTrue3DRunKeepsAndSavesTheTransformFromBefore) {
  PreloadAndLoad();
  ASSERT_TRUE(dlg->Session().commonMatrix) << StateText();
  const RegTransform before{-3, -2, -1, 2, 0, 0, 1, 1, 1};
  dlg->Session().regTransform = before;
  dlg->Session().options.strategy = 1;
  int passes = 0;
  QTimer stopper;
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    for (QPushButton* b : frame.findChildren<QPushButton*>())
      if (b->text() == "Stop" && b->isVisible() && b->isEnabled() && ++passes == 2) b->click();
  });
  stopper.start(0);
  QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdRegisterAll)), Qt::LeftButton);
  stopper.stop();
  ASSERT_GE(passes, 2);
  EXPECT_EQ(StateText(), "User cancel. ");
  EXPECT_EQ(std::memcmp(&dlg->Session().regTransform, &before, sizeof before), 0);

  std::string messages;
  ASSERT_TRUE(dlg->KeepRegistrationRecord(messages, 1, 0, false)) << messages;
  EXPECT_EQ(platform::ReadProfileString(data.File("tar.log"), "Co-registration", "Rigid transformation parameters", "")
                .substr(0, 32),
            "-29.999999, -20.000000, -10.0000");
  Save([&](CSaveCoRegVolume& d) { Ok(d); });
  EXPECT_EQ(StateText(), "Save target image:  done.");
  const std::string description = platform::ReadProfileString(data.File("Registration/tar_Tar.log"), "Image conversion",
                                                              "Conversion description", "");
  EXPECT_NE(description.find("Transform: -29.999999, -20.000000, -10.000000, 2.000000, 0.000000, 0.000000."),
            std::string::npos)
      << description;
}

}  // namespace
