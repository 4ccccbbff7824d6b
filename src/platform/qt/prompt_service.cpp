/*
 * Implements the prompt dialogs with Qt widgets: message boxes from QMessageBox, file dialogs from
 * QFileDialog with the program's filter strings turned into Qt name filters, and folder, colour
 * and font choosers from Qt's static helpers. Conversion helpers map the program's answer ids,
 * icons and FontSpec fields onto Qt's, falling back to Ok, NoIcon or weight 400 for values they do
 * not know. QtPromptDialogs forwards each call to these helpers, and InstallQtPromptDialogs
 * registers one static instance with SetPromptDialogs.
 */
#include "platform/qt/prompt_service.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <algorithm>

#include "platform/qt/qt_conversions.h"

namespace platform {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QMessageBox::StandardButton StandardButtonOf(int answer) {
  switch (answer) {
    case kIdOk: return QMessageBox::Ok;
    case kIdCancel: return QMessageBox::Cancel;
    case kIdAbort: return QMessageBox::Abort;
    case kIdRetry: return QMessageBox::Retry;
    case kIdIgnore: return QMessageBox::Ignore;
    case kIdYes: return QMessageBox::Yes;
    case kIdNo: return QMessageBox::No;
  }
  // An unknown answer id still gets a button, shown as Ok.
  return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::kNone: return QMessageBox::NoIcon;
    case MsgIcon::kError: return QMessageBox::Critical;
    case MsgIcon::kQuestion: return QMessageBox::Question;
    case MsgIcon::kWarning: return QMessageBox::Warning;
    case MsgIcon::kInformation: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

int ShowMessageBox(const MessageBoxRequest& request, QWidget* owner) {
  QMessageBox box(owner);
  box.setWindowTitle(Q(request.title));
  // Plain text, so text containing < or & shows as written.
  box.setTextFormat(Qt::PlainText);
  box.setText(Q(request.text));
  box.setIcon(IconOf(request.icon));
  const std::vector<int> answers = ButtonAnswers(request.buttons);
  std::vector<QPushButton*> buttons;
  // Buttons are added in the order ButtonAnswers gives, so answers[i] is the id of buttons[i].
  for (int answer : answers) buttons.push_back(box.addButton(StandardButtonOf(answer)));
  // An out-of-range default falls back to the first button.
  const size_t defaultIndex =
      request.defaultButton >= 1 && static_cast<size_t>(request.defaultButton) <= buttons.size()
          ? static_cast<size_t>(request.defaultButton - 1)
          : 0;
  // For example, with three buttons defaultButton 2 picks the second button, while 0 or 4 picks
  // the first.
  box.setDefaultButton(buttons[defaultIndex]);
  const int escape = EscapeAnswer(request.buttons);
  box.setEscapeButton(buttons[static_cast<size_t>(std::find(answers.begin(), answers.end(), escape) - answers.begin())]);
  box.exec();
  // Returns the id of the clicked button, else the escape answer.
  for (size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return answers[i];
  return escape;
}

// "Bitmap files (*.bmp)" + "*.bmp;*.dib" -> "Bitmap files (*.bmp *.dib)": Qt reads the patterns from the
// last parenthesised group, so the description's own group is replaced by the real patterns.
QStringList QtNameFilters(const std::string& filter) {
  QStringList filters;
  for (const auto& [description, patterns] : ParseFileFilter(filter)) {
    QString text = Q(description).trimmed();
    if (text.endsWith(QLatin1Char(')'))) {
      const qsizetype open = text.lastIndexOf(QLatin1Char('('));
      // Only a trailing group is removed: "Images (*.png) files" does not end in ')' and keeps its
      // text whole.
      if (open >= 0) text = text.left(open).trimmed();
    }
    QString list = Q(patterns);
    // Separators become spaces and simplified() collapses runs, so "*.bmp; *.dib" gives "*.bmp
    // *.dib".
    list.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << text + QStringLiteral(" (") + list.simplified() + QLatin1Char(')');
  }
  return filters;
}

FileDialogResult ShowFileDialog(const FileDialogRequest& request, QWidget* owner) {
  QFileDialog dialog(owner, Q(request.title), Q(request.initialFolder));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving, or opening without mustExist, accepts any name; otherwise one or several existing
  // files are required.
  dialog.setFileMode(request.save || !request.mustExist
                         ? QFileDialog::AnyFile
                         : (request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
  const QStringList filters = QtNameFilters(request.filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // filterIndex is 1-based and clamped, so 0 selects the first filter and 9 with three filters
    // selects the third.
    const int index = std::clamp(request.filterIndex, 1, static_cast<int>(filters.size()));
    dialog.selectNameFilter(filters[index - 1]);
  }
  // A name typed without an extension gets that of the type chosen, whichever the user picks last.
  const auto suffixFor = [&request, filters](const QString& chosen) {
    // indexOf gives -1 for unknown filter text, so SaveExtensionOf then receives 0.
    return Q(SaveExtensionOf(request, static_cast<int>(filters.indexOf(chosen)) + 1));
  };
  if (request.save) {
    // Without filters the request's default extension is used unchanged.
    dialog.setDefaultSuffix(filters.isEmpty() ? Q(request.defaultExtension) : suffixFor(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffixFor](const QString& chosen) { dialog.setDefaultSuffix(suffixFor(chosen)); });
  } else if (!request.defaultExtension.empty()) {
    dialog.setDefaultSuffix(Q(request.defaultExtension));
  }
  if (!request.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!request.fileName.empty()) dialog.selectFile(Q(request.fileName));
  FileDialogResult result;
  // On cancel the result is returned as default-constructed, with no paths.
  if (dialog.exec() != QDialog::Accepted) return result;
  result.answer = kIdOk;
  for (const QString& path : dialog.selectedFiles()) result.paths.push_back(path.toStdString());
  // 0 when no filters were set, since indexOf then gives -1.
  result.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  return result;
}

QFont ToQFont(const FontSpec& wanted) {
  QFont font;
  if (!wanted.faceName.empty()) font.setFamily(Q(wanted.faceName));
  // The sign is ignored, so -16 and 16 both give 16 pixels; a height of 0 keeps the default size.
  if (wanted.height != 0) font.setPixelSize(wanted.height < 0 ? -wanted.height : wanted.height);
  // Weight 0 means 400; other weights are clamped to 100..900, so 50 becomes 100 and 1000 becomes
  // 900.
  font.setWeight(static_cast<QFont::Weight>(std::clamp(wanted.weight == 0 ? 400 : wanted.weight, 100, 900)));
  font.setItalic(wanted.italic);
  font.setUnderline(wanted.underline);
  font.setStrikeOut(wanted.strikeOut);
  return font;
}

FontSpec FromQFont(const QFont& font, ColorRef color) {
  FontSpec result;
  result.faceName = font.family().toStdString();
  int pixels = font.pixelSize();
  // Point-sized fonts are converted at 96 pixels per inch: 12 pt gives qRound(16.0) = 16 pixels.
  if (pixels <= 0) pixels = qRound(font.pointSizeF() * 96.0 / 72.0);
  // Stored negative; ToQFont accepts either sign.
  result.height = -pixels;
  result.weight = static_cast<int32_t>(font.weight());
  result.italic = font.italic();
  result.underline = font.underline();
  result.strikeOut = font.strikeOut();
  result.color = color;
  return result;
}

// The prompt service's dialogs on Qt.
class QtPromptDialogs : public PromptDialogs {
 public:
  bool OnUiThread() const override {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
  }

  bool CanShowDialogs(bool force) const override {
    // Needs a widget application; a bare QCoreApplication or QGuiApplication shows no dialogs.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    // force skips only the platform check, not the need for a widget application.
    if (force) return true;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
  }

  int ShowMessageBox(const MessageBoxRequest& request, QWidget* owner) override {
    return platform::ShowMessageBox(request, owner);
  }

  FileDialogResult ShowFileDialog(const FileDialogRequest& request, QWidget* owner) override {
    return platform::ShowFileDialog(request, owner);
  }

  std::optional<std::string> ShowFolderDialog(const FolderRequest& request, QWidget* owner) override {
    const QString folder = QFileDialog::getExistingDirectory(owner, Q(request.title), Q(request.initialFolder));
    // The helper returns an empty string when the user cancels.
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
  }

  std::optional<ColorRef> ShowColorDialog(const ColorRequest& request, QWidget* owner) override {
    const QColor chosen = QColorDialog::getColor(ToQColor(request.initial), owner, Q(request.title));
    // An invalid colour means the user cancelled.
    if (!chosen.isValid()) return std::nullopt;
    return ToColorRef(chosen);
  }

  std::optional<FontSpec> ShowFontDialog(const FontRequest& request, QWidget* owner) override {
    bool ok = false;
    // Qt's font chooser has no colour: the font keeps the colour it came with.
    const QFont font = QFontDialog::getFont(&ok, ToQFont(request.initial), owner, Q(request.title));
    if (!ok) return std::nullopt;
    return FromQFont(font, request.initial.color);
  }
};

}  // namespace

// Gives callers the same name filters the file dialog would use, as std::string.
std::vector<std::string> QtFileDialogFilters(const std::string& filter) {
  std::vector<std::string> filters;
  for (const QString& entry : QtNameFilters(filter)) filters.push_back(entry.toStdString());
  return filters;
}

void InstallQtPromptDialogs() {
  static QtPromptDialogs dialogs;
  SetPromptDialogs(&dialogs);
}

}  // namespace platform
