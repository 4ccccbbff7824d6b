/*
 * Builds and drives the modeless progress window. Create lays out the text line, bar, separator
 * and Stop button in dialog units. The window's Escape, close and Stop all go to OnStop, which
 * only raises the atomic cancel flag that PumpMessages hands back to the running operation. The
 * destroyed handler and DestroyWindow both null the control pointers and end the long-operation
 * scope, so the object still works after the parent deletes the window, and most later calls
 * return early once it is gone. The destructor settles the owner's taskbar entry and releases its
 * progress object.
 */
#include "ui/sim_prog_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <functional>

#include "platform/qt/prompt_service.h"
#include "platform/qt/qt_conversions.h"
#include "ui/dialog_units.h"
#include "ui/progress_rules.h"

namespace {

// The screen rectangle of a window, or of a child widget.
QRect ScreenRect(const QWidget* widget) {
  // A child's geometry is relative to its parent, so its origin is mapped to the screen instead.
  if (widget->isWindow()) return widget->frameGeometry();
  return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Whether `owner` is `window` or one of its parents.
bool Owns(const QWidget* owner, const QWidget* window) {
  for (const QWidget* w = window; w; w = w->parentWidget())
    if (w == owner) return true;
  return false;
}

}  // namespace

// The dialog window: Escape, closing and Stop all go to the owner's OnStop; it never closes itself.
class ProgressWindow : public QDialog {
 public:
  ProgressWindow(QWidget* parent, std::function<void()> onStop)
      : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), onStop_(std::move(onStop)) {}

  // QDialog routes Escape to reject(); overriding it keeps the dialog open and leaves the decision
  // to OnStop.
  void reject() override { onStop_(); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Ignoring the event keeps the window open; OnStop only sets the cancel flag.
    event->ignore();
    onStop_();
  }

 private:
  std::function<void()> onStop_;
};

// The parent argument is not used; the window is made over the parent given to Create.
CSimProgDlg::CSimProgDlg(QWidget*) {}

CSimProgDlg::~CSimProgDlg() {
  if (pOwnerFrame) {
    if (pOwnerFrame->pTaskbarList) {
      // The bar's last value decides the flash; with the controls already gone it counts as 0,
      // which never flashes.
      const int position = ctlProgress ? ctlProgress->value() : 0;
      if (FlashAtEndOfRun(bCancelled.load(), position))
        pOwnerFrame->pTaskbarList->Flash(pOwnerFrame->TaskbarWindow());
      pOwnerFrame->pTaskbarList->SetState(pOwnerFrame->TaskbarWindow(), platform::TaskbarProgress::State::kNoProgress);
    }
    // The progress object belongs to the owner but is released here; StartProgress or
    // SetProgressPercent makes a new one for the next run.
    pOwnerFrame->pTaskbarList.reset();
  }
  // Also gives activation back to the earlier window if the progress window had it.
  DestroyWindow();
}

bool CSimProgDlg::Create(int templateId, QWidget* parent) {
  // The flag is cleared before anything else, so even a failed Create leaves it at 0.
  bCancelled.exchange(0);
  // A second Create replaces the old window instead of adding another one.
  DestroyWindow();
  // Only kTemplateId is known; any other id leaves the object without a window.
  if (templateId != kTemplateId) return false;

  // The callback captures this; the destructor deletes the window through DestroyWindow before the
  // object goes.
  auto* window = new ProgressWindow(parent, [this] { OnStop(); });
  window->setWindowTitle(QStringLiteral(" Please wait ... "));
  const DialogUnits du(window->font());
  // Sized from the window's font in dialog units, 236 x 68, and fixed so that the user cannot
  // resize it.
  window->setFixedSize(du.X(236), du.Y(68));
  ctlText = new QLineEdit(window);
  ctlText->setReadOnly(true);
  ctlText->setGeometry(du.Rect(7, 6, 222, 12));
  ctlProgress = new QProgressBar(window);
  ctlProgress->setRange(0, 100);
  ctlProgress->setValue(0);
  ctlProgress->setTextVisible(false);
  ctlProgress->setGeometry(du.Rect(7, 21, 222, 9));
  auto* line = new QFrame(window);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(du.X(7), du.Y(39), du.X(222), 2);
  ctlStop = new QPushButton(QStringLiteral("Stop"), window);
  // Not auto-default, so Stop does not take the default-button role that Enter would press.
  ctlStop->setAutoDefault(false);
  ctlStop->setGeometry(du.Rect(179, 46, 50, 14));
  QObject::connect(ctlStop, &QPushButton::clicked, window, [this] { OnStop(); });
  // The parent may destroy the window before this object: forget the controls with it.
  QObject::connect(window, &QObject::destroyed, [this] {
    // window_ needs no clearing here, because as a QPointer it already reads null.
    ctlText = nullptr;
    ctlProgress = nullptr;
    ctlStop = nullptr;
    busy_.reset();
  });
  window_ = window;
  placedOver_ = parent;
  // The scope lasts exactly as long as the window: DestroyWindow and the destroyed handler both
  // reset it.
  busy_ = std::make_unique<platform::LongOperationScope>();
  StayOverModalDialog();
  OnInitDialog();
  return true;
}

void CSimProgDlg::OnInitDialog() {
  // A hidden bar still takes values, because SetProgressPercent keeps writing to it.
  if (bHideBar) ctlProgress->hide();
  if (StopCaptionUsable(sStopCaption)) {
    ctlStop->setText(QString::fromStdString(sStopCaption));
    ctlStop->repaint();
  }
}

void CSimProgDlg::DestroyWindow() {
  // Checked before the deletion, because the pointer is null afterwards.
  const bool active = window_ && window_->isActiveWindow();
  delete window_.data();
  // Gives activation back only when the progress window had it, so closing it does not pull focus
  // from a window the user moved to.
  if (active && activeBefore_ && activeBefore_->isVisible()) activeBefore_->activateWindow();
  activeBefore_ = nullptr;
  window_ = nullptr;
  // The controls were the window's children and are deleted with it; nulling them keeps SetText
  // from touching deleted widgets.
  ctlText = nullptr;
  ctlProgress = nullptr;
  ctlStop = nullptr;
  busy_.reset();
}

QDialog* CSimProgDlg::Window() const { return window_.data(); }

void CSimProgDlg::StayOverModalDialog() {
  QWidget* modal = QApplication::activeModalWidget();
  // Nothing to do when no modal dialog is up, or when the modal dialog is this window or one of
  // its parents, because it then does not block the window.
  if (!window_ || !modal || Owns(modal, window_)) return;
  // A window's parent is its owner: the modal dialog then lets it have the input.
  const bool moved = window_->testAttribute(Qt::WA_Moved);
  const QPoint position = window_->pos();
  // setParent hides the widget, which is why ShowWindow calls this before show().
  window_->setParent(modal, window_->windowFlags());
  if (moved) window_->move(position);
}

bool CSimProgDlg::StartProgress(platform::TaskbarOwner* owner, bool showTaskbarProgress) {
  // A null owner leaves any earlier owner in place.
  if (!owner) return false;
  pOwnerFrame = owner;
  // Reuses the owner's taskbar progress when it has one; creation may fail and leave it null, and
  // then no taskbar progress is shown.
  if (!owner->pTaskbarList) owner->pTaskbarList = platform::CreateTaskbarProgress();
  if (showTaskbarProgress && owner->pTaskbarList) {
    owner->pTaskbarList->SetState(owner->TaskbarWindow(), platform::TaskbarProgress::State::kNormal);
    owner->pTaskbarList->SetValue(owner->TaskbarWindow(), 0, 100);
  }
  return true;
}

void CSimProgDlg::PlaceProgressDialog(int corner) {
  if (!window_) return;
  QWidget* parent = placedOver_.data();
  const QRect frame = window_->frameGeometry();
  const ISize size{frame.width(), frame.height()};
  // Falls back to the primary screen for a window that is not yet on one; with no screen at all
  // the screen rectangle is empty.
  QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  const IRect screenRect = screen ? platform::ToIRect(screen->availableGeometry()) : IRect{};
  IRect parentRect;
  // Both rectangles are in screen coordinates, as move() on the top-level tool window expects.
  if (parent) parentRect = platform::ToIRect(ScreenRect(parent));
  const std::optional<IPoint> position = ProgressDialogPosition(parent ? &parentRect : nullptr, screenRect, size, corner);
  if (!position) return;
  window_->move(position->x, position->y);
  window_->update();
}

void CSimProgDlg::SetProgressPercent(int percent) {
  if (!window_) return;
  // The bar clamps as the progress control does (a QProgressBar would ignore the value instead).
  ctlProgress->setValue(std::clamp(percent, 0, 100));
  // Without an owner, only the dialog's bar moves.
  if (!pOwnerFrame) return;
  // A taskbar progress that a previous run's destructor released, or that was never made, is
  // created here and started at 0 of 100.
  if (!pOwnerFrame->pTaskbarList) {
    pOwnerFrame->pTaskbarList = platform::CreateTaskbarProgress();
    if (!pOwnerFrame->pTaskbarList) return;
    pOwnerFrame->pTaskbarList->SetState(pOwnerFrame->TaskbarWindow(), platform::TaskbarProgress::State::kNormal);
    pOwnerFrame->pTaskbarList->SetValue(pOwnerFrame->TaskbarWindow(), 0, 100);
  }
  // An out-of-range value moves the clamped bar but leaves the taskbar at its last value: 150
  // shows 100 in the dialog only.
  if (percent >= 0 && percent <= 100)
    pOwnerFrame->pTaskbarList->SetValue(pOwnerFrame->TaskbarWindow(), static_cast<uint64_t>(percent), 100);
}

int CSimProgDlg::PumpMessages() {
  if (!window_) return 0;
  // This is when the Stop button, Escape or closing can be handled; the flag they set is read
  // right after.
  platform::PumpPendingMessages();
  return bCancelled.load();
}

void CSimProgDlg::OnStop() {
  if (!window_) return;
  // A second Stop after cancelling, or any Stop with bConfirmStop off, skips the question.
  if (bCancelled.load() == 0 && bConfirmStop) {
    const int answer = platform::MessageBox("Do you really want to cancel?", "Attention", platform::MsgButtons::kYesNo,
                                            platform::MsgIcon::kNone, 2, window_.data());
    // Any answer other than Yes leaves the run going.
    if (answer != platform::kIdYes) return;
  }
  bCancelled.exchange(1);
  if (ctlStop) ctlStop->setEnabled(false);
}

void CSimProgDlg::SetWindowText(const std::string& title) {
  if (window_) window_->setWindowTitle(QString::fromStdString(title));
}

void CSimProgDlg::ShowWindow() {
  if (!window_) return;
  // Checks modal dialogs again, because one may have opened after Create; it must come before
  // show() because setParent hides the window.
  StayOverModalDialog();
  // Remembered only on the first show, so repeated ShowWindow calls never make the progress window
  // its own predecessor.
  if (!window_->isVisible()) activeBefore_ = QApplication::activeWindow();
  window_->show();
  window_->activateWindow();
}

void CSimProgDlg::SetText(const std::string& text) {
  // Checks the control rather than window_, because ctlText is null once the window is gone.
  if (!ctlText) return;
  const QString shown = QString::fromStdString(text);
  ctlText->setText(shown);
  FitText(shown);
  ctlText->setCursorPosition(0);
}

void CSimProgDlg::FitText(const QString& text) {
  if (!window_ || !ctlText) return;
  // The line edit's frame and its inner margins around the text, and a little room for the cursor.
  const QMargins margins = ctlText->textMargins();
  const int frame = ctlText->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, ctlText);
  // For example, a 300-pixel text with 2-pixel margins on each side and a 1-pixel frame, plus the
  // 8 spare pixels, needs 314 pixels.
  const int needed = ctlText->fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() + 2 * frame + 8;
  int grow = needed - ctlText->width();
  if (grow <= 0) return;
  const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  // Caps the growth at the screen's width: a 500-pixel window on a 1920-pixel screen grows by at
  // most 1420.
  if (screen) grow = std::min(grow, screen->availableGeometry().width() - window_->width());
  if (grow <= 0) return;
  // Children whose right edge reaches the line's right edge span the window and widen with it.
  const int right = ctlText->geometry().right();
  for (QWidget* child : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QRect g = child->geometry();
    // Stop ends at the same right edge as the line (179 + 50 = 7 + 222 dialog units), so it is
    // tested first and moved rather than widened.
    if (child == ctlStop) g.translate(grow, 0);
    else if (g.right() >= right) g.setWidth(g.width() + grow);
    else continue;
    child->setGeometry(g);
  }
  const QRect before = window_->geometry();
  // The window's size is fixed, so it can only grow through setFixedSize.
  window_->setFixedSize(before.width() + grow, before.height());
  // It stays centred where it was placed.
  if (window_->isVisible()) window_->move(window_->pos().x() - grow / 2, window_->pos().y());
}
