/*
 * Changes status-bar pane widths only through the callbacks in StatusPaneSizing. Each press of the
 * wider or narrower button reads the six ticks and resizes every ticked field by plus or minus 5,
 * then redraws. Reset ALL calls the frame's reset. OK and Cancel do nothing but close.
 */
#include "app/pref_layout_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "ui/template_layout.h"

// Fields are numbered 1..6 on top of indices 0..5, and the resize results are ignored. For
// example, ticks for fields 1 and 3 with delta +5 call resize(1, 5) and then resize(3, 5). The
// redraw runs once, and only if it is set.
void ResizeTickedPanes(const std::array<bool, 6>& ticked, int delta, const StatusPaneSizing& frame) {
  for (int field = 1; field <= 6; ++field)
    if (ticked[size_t(field - 1)]) frame.resize(field, delta);
  if (frame.redraw) frame.redraw();
}

CPrefLayoutDlg::CPrefLayoutDlg(StatusPaneSizing frame, QWidget* parent) : QDialog(parent), frame_(std::move(frame)) {
  setWindowTitle(QStringLiteral("Window layout"));
  const TemplateLayout t(this, 245, 184);
  t.Group(" Status bar *  ", 32, 11, 199, 134);
  chkField[0] = t.Check("Field 1 (2D/3D view)", 76, 28, 81, 10);
  chkField[1] = t.Check("Field 2 (VOI/ 3D dist)", 76, 40, 83, 10);
  chkField[2] = t.Check("Field 3 (pixel)", 76, 52, 59, 10);
  chkField[3] = t.Check("Field 4 (rotation)", 76, 64, 69, 10);
  chkField[4] = t.Check("Field 5 (zoom)", 76, 76, 61, 10);
  chkField[5] = t.Check("Field 6", 34, 154, 37, 10);
  // The sixth box stays hidden, so from the dialog it stays unticked and field 6 is never resized.
  chkField[5]->hide();
  auto flat = [&](const char* text, int y) {
    QPushButton* button = t.Button(text, 166, y, 54, 14);
    button->setFlat(true);
    return button;
  };
  connect(flat("<< + >>", 31), &QPushButton::clicked, this, &CPrefLayoutDlg::OnWider);
  connect(flat(">> - <<", 47), &QPushButton::clicked, this, &CPrefLayoutDlg::OnNarrower);
  connect(flat("Reset ALL", 63), &QPushButton::clicked, this, &CPrefLayoutDlg::OnResetAll);
  t.Label("*Status bar apeears usually at the bottom of the window. \n  It shows info such as: VOI, pixel size, etc. "
          "\n  The first and last fields are not made adjustable. ",
          35, 112, 193, 30)
      ->setWordWrap(true);
  QPushButton* ok = t.Button("OK", 128, 154, 50, 14);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(t.Button("Cancel", 182, 154, 50, 14), &QPushButton::clicked, this, &QDialog::reject);
}

std::array<bool, 6> CPrefLayoutDlg::Ticked() const {
  std::array<bool, 6> ticked{};
  for (size_t i = 0; i < 6; ++i) ticked[i] = chkField[i]->isChecked();
  return ticked;
}

void CPrefLayoutDlg::OnWider() { ResizeTickedPanes(Ticked(), +5, frame_); }
void CPrefLayoutDlg::OnNarrower() { ResizeTickedPanes(Ticked(), -5, frame_); }
// The result of reset is ignored, and no redraw is requested here.
void CPrefLayoutDlg::OnResetAll() { frame_.reset(); }
