/*
 * Shows the four-row value prompt. CAskValueDlg holds the prompt's fields, converts them to and
 * from platform::ValuePromptRequest, and shows an AskValueWindow over a copy of itself. DoModal
 * sends its request through platform::AskValues with RunWindow as the way to show it, and takes
 * values and checks back only on OK. AskValueWindow places its controls from dialog-unit
 * templates, fills them from the data, hides unused rows and boxes, and then lets
 * CompactAskValueLayout close the gaps. Focus is placed the first time the window becomes visible,
 * and accept writes the edits and boxes back into the data.
 */
#include "ui/ask_value_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/qt/modal_dialog.h"
#include "platform/qt/prompt_service.h"
#include "platform/qt/qt_conversions.h"
#include "ui/dialog_units.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

using platform::ToIRect;
using platform::ToQRect;

// Template positions (dialog units) of the four rows and boxes.
struct RowTemplate {
  int labelX, labelY, labelW;
  int captionY;
  int valueX, valueW;
};
constexpr RowTemplate kRows[4] = {
    {59, 30, 182, 45, 130, 111},
    {60, 65, 181, 80, 129, 112},
    {59, 100, 182, 115, 130, 111},
    {59, 135, 182, 150, 130, 111},
};
constexpr int kCheckY[4] = {168, 181, 194, 207};

// Nonzero int flags become true, and FromRequest maps them back to 1 or 0.
platform::ValuePromptRequest ToRequest(const CAskValueDlg& d) {
  platform::ValuePromptRequest r;
  r.caption = d.Caption();
  r.message = d.sMessage;
  for (size_t i = 0; i < 4; ++i) {
    r.showValue[i] = d.bShowValue[i] != 0;
    r.label[i] = d.sLabel[i];
    r.value[i] = d.sValue[i];
    r.showCheck[i] = d.bShowCheck[i] != 0;
    r.checkText[i] = d.sCheckText[i];
    r.check[i] = d.iCheck[i];
  }
  r.exclusive12 = d.bExclusive12 != 0;
  r.hideCancel = d.bHideCancel != 0;
  r.focus = d.iFocus;
  return r;
}

}  // namespace

CAskValueDlg::CAskValueDlg(QWidget* parent) : parent_(parent) {}

CAskValueDlg CAskValueDlg::FromRequest(const platform::ValuePromptRequest& r, QWidget* parent) {
  CAskValueDlg d(parent);
  d.sCaption = r.caption;
  d.sMessage = r.message;
  for (size_t i = 0; i < 4; ++i) {
    d.bShowValue[i] = r.showValue[i] ? 1 : 0;
    d.sLabel[i] = r.label[i];
    d.sValue[i] = r.value[i];
    d.bShowCheck[i] = r.showCheck[i] ? 1 : 0;
    d.sCheckText[i] = r.checkText[i];
    d.iCheck[i] = r.check[i];
  }
  d.bExclusive12 = r.exclusive12 ? 1 : 0;
  d.bHideCancel = r.hideCancel ? 1 : 0;
  d.iFocus = r.focus;
  return d;
}

// A caption of one character or none falls back to the template caption. For example, "A" gives
// kTemplateCaption.
std::string CAskValueDlg::Caption() const { return sCaption.size() > 1 ? sCaption : kTemplateCaption; }

std::unique_ptr<AskValueWindow> CAskValueDlg::MakeWindow(QWidget* parent) {
  return std::make_unique<AskValueWindow>(*this, parent);
}

int CAskValueDlg::RunWindow(platform::ValuePromptRequest& answer) const {
  // The dialog edits a copy; AskValues hands the values back only on OK.
  CAskValueDlg copy = *this;
  const std::unique_ptr<AskValueWindow> window = copy.MakeWindow(parent_);
  // On Cancel, `answer` is not touched.
  if (platform::ExecDialog(*window) != QDialog::Accepted) return platform::kIdCancel;
  answer.value = copy.sValue;
  answer.check = copy.iCheck;
  return platform::kIdOk;
}

int CAskValueDlg::DoModal() {
  platform::ValuePromptRequest request = ToRequest(*this);
  const int answer =
      platform::AskValues(request, [this](platform::ValuePromptRequest& edited) { return RunWindow(edited); });
  // Any result other than OK leaves sValue and iCheck unchanged and returns kIdCancel.
  if (answer != platform::kIdOk) return platform::kIdCancel;
  sValue = request.value;
  iCheck = request.check;
  return platform::kIdOk;
}

AskValueWindow::AskValueWindow(CAskValueDlg& data, QWidget* parent) : QDialog(parent), data_(data) {
  // The controls exist and are filled before the first show, so Compact sees the final visibility.
  BuildControls();
  OnInitDialog();
}

void AskValueWindow::BuildControls() {
  setWindowTitle(Q(CAskValueDlg::kTemplateCaption));
  const DialogUnits du(font());
  // The window is fixed at 250 by 249 dialog units until Compact shrinks its height.
  setFixedSize(du.X(250), du.Y(249));

  ctlMessage = new QPlainTextEdit(this);
  ctlMessage->setReadOnly(true);
  ctlMessage->setLineWrapMode(QPlainTextEdit::NoWrap);
  ctlMessage->setTabChangesFocus(true);
  ctlMessage->setGeometry(du.Rect(59, 4, 182, 23));
  for (size_t i = 0; i < 4; ++i) {
    const RowTemplate& t = kRows[i];
    ctlLabel[i] = new QLineEdit(this);
    ctlLabel[i]->setReadOnly(true);
    // The labels are read-only edits that take focus only on a click, so Tab skips them.
    ctlLabel[i]->setFocusPolicy(Qt::ClickFocus);
    ctlLabel[i]->setGeometry(du.Rect(t.labelX, t.labelY, t.labelW, 14));
    ctlNewValue[i] = new QLabel(QStringLiteral("New value:"), this);
    ctlNewValue[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ctlNewValue[i]->setGeometry(du.Rect(77, t.captionY, 47, 8));
    ctlValue[i] = new QLineEdit(this);
    ctlValue[i]->setGeometry(du.Rect(t.valueX, t.captionY, t.valueW, 14));
  }
  for (size_t i = 0; i < 4; ++i) {
    ctlCheck[i] = new QCheckBox(this);
    ctlCheck[i]->setGeometry(du.Rect(59, kCheckY[i], 182, 10));
    // The boxes stay hidden until OnInitDialog shows the ones with a show flag.
    ctlCheck[i]->hide();
    connect(ctlCheck[i], &QCheckBox::clicked, this, [this, i] { OnCheckClicked(i); });
  }
  ctlOk = new QPushButton(QStringLiteral("OK"), this);
  // OK is the default button, so Enter accepts; Cancel is kept from becoming default.
  ctlOk->setDefault(true);
  ctlOk->setGeometry(du.Rect(130, 222, 50, 14));
  ctlCancel = new QPushButton(QStringLiteral("Cancel"), this);
  ctlCancel->setAutoDefault(false);
  ctlCancel->setGeometry(du.Rect(191, 222, 50, 14));
  connect(ctlOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ctlCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void AskValueWindow::OnInitDialog() {
  // The first exchange puts every member into its control, shown or not.
  ctlMessage->setPlainText(Q(data_.sMessage));
  for (size_t i = 0; i < 4; ++i) {
    ctlLabel[i]->setText(Q(data_.sLabel[i]));
    ctlValue[i]->setText(Q(data_.sValue[i]));
    // A fresh edit has its caret at the start and nothing selected.
    ctlLabel[i]->setCursorPosition(0);
    ctlValue[i]->setCursorPosition(0);
    ctlCheck[i]->setChecked(data_.iCheck[i] != 0);
  }
  if (data_.bHideCancel) ctlCancel->hide();
  setWindowTitle(Q(data_.Caption()));
  for (size_t i = 0; i < 4; ++i) {
    const bool row = data_.bShowValue[i] != 0;
    ctlValue[i]->setVisible(row);
    ctlLabel[i]->setVisible(row);
    ctlNewValue[i]->setVisible(row);
    ctlCheck[i]->setVisible(data_.bShowCheck[i] != 0);
    // A hidden box gets no text. It still holds its checked state, which accept reads back.
    if (data_.bShowCheck[i]) {
      ctlCheck[i]->setText(Q(data_.sCheckText[i]));
      ctlCheck[i]->setChecked(data_.iCheck[i] != 0);
    }
  }
  // Compact runs after visibility is set, because the layout depends on which rows and boxes are
  // shown.
  Compact();
}

void AskValueWindow::Compact() {
  AskValueGeometry g;
  g.message = ToIRect(ctlMessage->geometry());
  for (size_t i = 0; i < 4; ++i) {
    g.valueEdit[i] = ToIRect(ctlValue[i]->geometry());
    g.checkBox[i] = ToIRect(ctlCheck[i]->geometry());
  }
  g.ok = ToIRect(ctlOk->geometry());
  g.cancel = ToIRect(ctlCancel->geometry());
  AskValueShown shown;
  for (size_t i = 0; i < 4; ++i) {
    shown.rows[i] = data_.bShowValue[i] != 0;
    shown.checks[i] = data_.bShowCheck[i] != 0;
  }
  shown.hideCancel = data_.bHideCancel != 0;
  // When the layout function reports no change, the template positions stay.
  if (!CompactAskValueLayout(g, shown)) return;
  for (size_t i = 0; i < 4; ++i) ctlCheck[i]->setGeometry(ToQRect(g.checkBox[i]));
  ctlOk->setGeometry(ToQRect(g.ok));
  ctlCancel->setGeometry(ToQRect(g.cancel));
  // Only the height shrinks; the width is kept.
  setFixedSize(width(), g.clientHeight);
  update();
}

void AskValueWindow::setVisible(bool visible) {
  QDialog::setVisible(visible);
  // Focus is placed only on the first show; later shows keep whatever focus the user left.
  if (!visible || focusPlaced_) return;
  focusPlaced_ = true;
  SetInitialFocus();
}

void AskValueWindow::SetInitialFocus() {
  // Codes 1..4 name value rows and 11..14 name check boxes. For example, 3 focuses ctlValue[2]
  // when row 3 is shown, and 12 focuses ctlCheck[1] when box 2 is shown.
  const int focus = data_.iFocus;
  // Row 1 is focused without looking at its flag; Qt gives no focus to a hidden edit anyway.
  if (focus >= 1 && focus <= 4 && (focus == 1 || data_.bShowValue[static_cast<size_t>(focus - 1)])) {
    QLineEdit* edit = ctlValue[static_cast<size_t>(focus - 1)];
    edit->setFocus(Qt::OtherFocusReason);
    // Rows 2-4 select from the end of the current selection to the end of the text; row 1 keeps its
    // selection.
    if (focus > 1) {
      // Example: with text "12.5", no selection and the caret at 0 (set during init), the
      // selection runs from 0 over 4 characters, so the whole text is selected.
      const int selectionEnd = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();
      edit->setSelection(selectionEnd, static_cast<int>(edit->text().size()) - selectionEnd);
    }
    return;
  }
  if (focus >= 11 && focus <= 14 && data_.bShowCheck[static_cast<size_t>(focus - 11)]) {
    ctlCheck[static_cast<size_t>(focus - 11)]->setFocus(Qt::OtherFocusReason);
    return;
  }
  // No control has the focus: the dialog keeps it itself (Enter still means OK).
  setFocusPolicy(Qt::StrongFocus);
  setFocus(Qt::OtherFocusReason);
}

void AskValueWindow::OnCheckClicked(size_t box) {
  // Only box 2's show flag decides whether boxes 1 and 2 exclude each other.
  if (!data_.bExclusive12 || !data_.bShowCheck[1] || box > 1) return;
  // Checking one of boxes 1 and 2 clears the other. Unchecking one leaves the other as it is.
  if (ctlCheck[box]->isChecked()) ctlCheck[1 - box]->setChecked(false);
}

void AskValueWindow::accept() {
  // The message and the labels are read-only: they come back as they went in, byte for byte.
  for (size_t i = 0; i < 4; ++i) {
    // Every row is read back, including hidden ones, which still hold their initial text.
    data_.sValue[i] = ctlValue[i]->text().toStdString();
    data_.iCheck[i] = ctlCheck[i]->isChecked() ? 1 : 0;
  }
  QDialog::accept();
}
