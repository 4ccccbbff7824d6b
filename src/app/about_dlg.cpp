/*
 * Builds the About dialog as an icon beside a column of mouse-selectable labels, with an OK button
 * below. The constructor first puts template texts in the labels, then FillFromVersionBlock
 * replaces them from the version block when that block can be read. The pointing-hand cursor set
 * at construction is put back to the arrow in done, just before the dialog closes.
 */
#include "app/about_dlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "dataset/version.h"
#include "platform/numbers.h"

namespace {

// The label is created without a parent; addWidget hands it to the layout, and the layout's widget
// becomes its parent. The object name makes the label findable by name.
QLabel* AddLabel(QVBoxLayout* layout, const char* name, const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label);
  return label;
}

}  // namespace

CAboutDlg::CAboutDlg(std::optional<std::string> programFolder, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral(" About Pallaskop"));
  smallFont_ = QApplication::font();
  // Only the product name takes this font, and only once the version block has been read.
  smallFont_.setPointSize(8);

  auto* grid = new QGridLayout(this);
  auto* icon = new QLabel;
  // With no application window icon, the style's standard computer icon is shown at the same 32 by
  // 32 size.
  icon->setPixmap(QApplication::windowIcon().isNull()
                      ? style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32)
                      : QApplication::windowIcon().pixmap(32, 32));
  grid->addWidget(icon, 0, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  productName_ = AddLabel(texts, "productName", QStringLiteral("Pallaskop"));
  version_ = AddLabel(texts, "version", QStringLiteral("Version"));
  legalNotice_ = AddLabel(texts, "legalNotice", QString());
  webPage_ = AddLabel(texts, "webPage", QString());
  mailLink_ = AddLabel(texts, "mailLink", QString());
  homeDir_ = AddLabel(texts, "homeDir", QStringLiteral("Home dir: "));
  grid->addLayout(texts, 0, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  grid->addWidget(buttons, 1, 0, 1, 2);

  FillFromVersionBlock(programFolder);
  setCursor(Qt::PointingHandCursor);
}

// Without a version block the template's texts stay.
void CAboutDlg::FillFromVersionBlock(const std::optional<std::string>& programFolder) {
  VersionInfo info{};
  if (!ReadVersionInfo(&info, nullptr, 4)) return;
  version_->setText(QString::fromUtf8(info.versionText) + QStringLiteral(" 64-bit"));
  productName_->setText(QString::fromUtf8(info.productName));
  productName_->setFont(smallFont_);
  legalNotice_->setText(QString::fromUtf8(info.legalCopyright));
  // Without a program folder, the "Home dir: " template is blanked rather than kept.
  homeDir_->setText(programFolder ? QString::fromStdString(platform::FormatC("Home dir.: %s", programFolder->c_str()))
                                  : QString());
}

void CAboutDlg::done(int result) {
  setCursor(Qt::ArrowCursor);
  QDialog::done(result);
}
