/*
 * Checks that the about dialog shows the version text read by ReadVersionInfo with a " 64-bit"
 * suffix, the product name in 8-point type, the legal notice and the given program folder. It also
 * checks that its pointing-hand cursor returns to an arrow on accept, and that the home-dir label
 * stays empty without a folder.
 */
#include "app/about_dlg.h"

#include <QLabel>
#include <gtest/gtest.h>

#include "dataset/version.h"

namespace {

TEST(AboutDlg, ShowsVersionProductNameAndProgramFolder) {
  VersionInfo version{};
  ASSERT_EQ(ReadVersionInfo(&version, nullptr, 4), 1);
  CAboutDlg about(std::string("/opt/pallaskop/bin"));
  EXPECT_EQ(about.windowTitle(), QStringLiteral(" About Pallaskop"));
  EXPECT_EQ(about.Version()->text(), QString::fromUtf8(version.versionText) + QStringLiteral(" 64-bit"));
  EXPECT_TRUE(about.Version()->text().startsWith(QStringLiteral("Version: ")));
  EXPECT_EQ(about.ProductName()->text(), QStringLiteral("Pallaskop"));
  EXPECT_EQ(about.ProductName()->font().pointSize(), 8);
  EXPECT_EQ(about.LegalNotice()->text(), QString::fromUtf8(version.legalCopyright));
  EXPECT_EQ(about.HomeDir()->text(), QStringLiteral("Home dir.: /opt/pallaskop/bin"));
  EXPECT_EQ(about.cursor().shape(), Qt::PointingHandCursor);
  about.show();
  // When the shot directory variable is set, a picture of the shown dialog is saved there; the
  // checks do not depend on it.
  if (const char* shot = std::getenv("PALLASKOP_SHOT_DIR")) about.grab().save(QString::fromUtf8(shot) + "/about.png");
  about.accept();
  EXPECT_EQ(about.cursor().shape(), Qt::ArrowCursor);

  CAboutDlg withoutDocument(std::nullopt);
  EXPECT_TRUE(withoutDocument.HomeDir()->text().isEmpty());
}

}  // namespace
