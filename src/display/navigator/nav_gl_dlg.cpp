/*
 * Builds the 3D navigation dialog from the dialog units of its font: an orientation group of
 * preset and undo buttons, background and save buttons, and a hidden place holder whose rectangle
 * the CImgGLwin navigator takes. Each button is found again through its numeric id, which is
 * stored as its object name. A resize goes through the free layout function, which moves the save
 * and background buttons and the navigator; when that function returns nothing, the navigator is
 * only clipped to the pane. The button handlers act on the navigator and redraw it, and a chosen
 * background colour also goes into the attached document's preferences.
 */
#include "display/navigator/nav_gl_dlg.h"

#include <algorithm>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include "display/model/navigator_geometry.h"
#include "display/navigator/img_gl_win.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/qt/prompt_service.h"
#include "ui/dialog_units.h"
#include "ui/point_font.h"

namespace {

// IRect keeps right and bottom one past the last pixel (left + width), so a QRect 50 wide at x 10
// becomes 10..60 and converts back to a width of 50.
IRect ToIRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
QRect ToQRect(const IRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

CNavGLdlg::CNavGLdlg(QWidget* parent, bool withoutGL) : QWidget(parent) {
  // Every position and size below is in dialog units of this font, converted by DialogUnits.
  setFont(PointFont("MS Shell Dlg", 8));
  const DialogUnits du(font());
  resize(du.X(291), du.Y(190));
  orientation_ = new QGroupBox("Orientation", this);
  orientation_->setGeometry(du.Rect(1, 1, 58, 81));
  AddButton(kIdDefault, "Default", 5, 14, &CNavGLdlg::OnDefault);
  AddButton(kIdPreset1, "Preset 1", 5, 30, &CNavGLdlg::OnPreset1);
  AddButton(kIdPreset2, "Preset 2", 5, 46, &CNavGLdlg::OnPreset2);
  AddButton(kIdUndo, "Undo", 5, 62, &CNavGLdlg::OnUndo);
  AddButton(kIdBackground, "Background...", 5, 156, &CNavGLdlg::OnBackground);
  AddButton(kIdSaveAs, "Save as ...", 5, 172, &CNavGLdlg::OnSaveAs);
  placeholder_ = new QLabel("    Place holder for OpenGL window", this);
  placeholder_->setObjectName(QString::number(kIdPlaceholder));
  placeholder_->setGeometry(du.Rect(74, 4, 203, 185));
  OnInitDialog(withoutGL);
}

CNavGLdlg::~CNavGLdlg() = default;

QPushButton* CNavGLdlg::AddButton(int32_t id, const char* caption, int x, int y, void (CNavGLdlg::*handler)()) {
  const DialogUnits du(font());
  auto* button = new QPushButton(caption, this);
  button->setObjectName(QString::number(id));
  button->setGeometry(du.Rect(x, y, 50, 14));
  button->setFocusPolicy(Qt::TabFocus);
  // The clicked signal calls the member handler through its pointer, with the dialog as context,
  // so the connection ends when the dialog is destroyed.
  connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
  return button;
}

// Null when no child push button carries that id as its object name.
QPushButton* CNavGLdlg::Button(int32_t id) const { return findChild<QPushButton*>(QString::number(id)); }

// The navigator takes the place holder's rectangle and the default focus.
void CNavGLdlg::OnInitDialog(bool withoutGL) {
  // The rectangle is read before the place holder is hidden and given to the navigator's window,
  // so the navigator sits where the place holder was.
  const QRect place = placeholder_->geometry();
  placeholder_->hide();
  navigator_ = new CImgGLwin(nullptr, withoutGL);
  navigator_->EnableOffscreen();
  navigator_->CreateNavigatorWindow(place, this, kIdNavigator);
  navigator_->show();
  setFocusProxy(navigator_);
  // At construction document_ is still null, so this only clears the navigator's target; the
  // background comes from a document attached later.
  AttachDocument(document_, nullptr);
}

void CNavGLdlg::AttachDocument(CPallaskopDoc* document, QObject* view) {
  document_ = document;
  navigator_->SetTarget(view);
  // The colour chosen with "Background..." before is the document's preference: the navigator shows it.
  if (document_) navigator_->SetBackground(uint32_t(document_->Prefs().iGLBackground));
}

void CNavGLdlg::LayoutNavGLControls(int32_t cx, int32_t cy) {
  QPushButton* save = Button(kIdSaveAs);
  QPushButton* background = Button(kIdBackground);
  const auto layout = ::LayoutNavGLControls(cx, cy, ToIRect(Button(kIdDefault)->geometry()),
                                            ToIRect(save->geometry()), ToIRect(background->geometry()));
  if (!layout) {
    // Too small for the controls to move: the scene still keeps within what is shown of the pane, so that
    // none of it is drawn past the pane's edges.
    const QRect place = placeholder_->geometry();
    // For example, a place holder whose right edge is 400 in a pane 300 wide ends at 294; a result
    // under 16 pixels either way leaves the navigator where it was.
    const QRect shown(place.topLeft(), QPoint(std::min(place.right(), cx - 6), std::min(place.bottom(), cy - 6)));
    if (shown.width() >= 16 && shown.height() >= 16) navigator_->setGeometry(shown);
    return;
  }
  save->setGeometry(ToQRect(layout->saveButton));
  background->setGeometry(ToQRect(layout->backgroundButton));
  navigator_->setGeometry(ToQRect(layout->navigator));
  update();
}

void CNavGLdlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutNavGLControls(event->size().width(), event->size().height());
}

void CNavGLdlg::Preset(int preset) {
  navigator_->ApplyPreset(preset);
  navigator_->Redraw();
}

void CNavGLdlg::OnDefault() { Preset(kPresetDefault); }
void CNavGLdlg::OnPreset1() { Preset(kPreset1); }
void CNavGLdlg::OnPreset2() { Preset(kPreset2); }

void CNavGLdlg::OnUndo() {
  CBallController& ball = navigator_->Ball();
  // The previous orientation comes back, normalised, as the current one, and EndDrag follows just
  // as after a right-button drag.
  ball.currentQuat = unitquaternion(ball.previousQuat);
  ball.EndDrag();
  navigator_->Redraw();
}

void CNavGLdlg::OnBackground() {
  platform::ColorRequest request;
  request.initial = navigator_->Background();
  const std::optional<platform::ColorRef> chosen = platform::ChooseColor(request, this);
  if (!chosen) return;
  navigator_->SetBackground(*chosen);
  navigator_->Redraw();
  // The colour is kept in the preferences only when there is a document, and AttachDocument gives
  // it back to the navigator later.
  if (document_) document_->EditPrefs([&](Preferences& p) { p.iGLBackground = int32_t(*chosen); });
}

void CNavGLdlg::OnSaveAs() {
  platform::FileDialogRequest request;
  request.save = true;
  request.title = "Save the 3D navigation image as a color BMP file";
  request.defaultExtension = "bmp";
  request.filter = "(24-bit)BMP (*.bmp)|*.bmp||";
  request.confirmOverwrite = true;
  std::string path;
  // The dialog is asked again while it answers OK with no path; any other answer leaves path
  // empty, and nothing is saved.
  for (;;) {
    const platform::FileDialogResult result = platform::ChooseFile(request, this);
    if (result.answer != platform::kIdOk) break;
    if (!result.paths.empty() && !result.paths.front().empty()) {
      path = result.paths.front();
      break;
    }
  }
  if (!path.empty()) {
    std::string messages;
    if (!navigator_->SaveScene(path.c_str(), messages)) {
      // A message of fewer than three characters is replaced by one that names the path.
      if (messages.size() < 3) messages = platform::FormatC("Failed saving image to %s", path.c_str());
      platform::MessageBox(messages, "Error!", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, this);
    }
  }
  // The navigator is redrawn in every case, also after a cancel or a failed save.
  navigator_->Redraw();
}
