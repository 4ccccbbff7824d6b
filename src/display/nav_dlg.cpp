/*
 * Builds the image-control dialog's widgets from the template and turns their Qt signals, slider
 * events and window messages into NavPaneLogic calls. It also implements NavDialogControls over
 * those widgets, looked up by control id. The constructor creates the services and the logic
 * before the controls, so every connected lambda finds logic_, and it runs OnInitDialog last.
 * Attaching a document subscribes the dialog to that document's events and lends it the colour
 * bar. The document's busy, display and point events then come back into the logic. SetServices
 * rebuilds the logic around new services and keeps the document and the busy state.
 */
#include "display/nav_dlg.h"

#include "document/pallaskop_doc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QWheelEvent>

#include "display/image_win_ex.h"
#include "display/nav_layout.h"
#include "display/view_messages.h"
#include "ui/color_scale.h"
#include "ui/dialog_units.h"
#include "ui/notify_messages.h"
#include "ui/point_font.h"

namespace {

// IRect has exclusive right and bottom edges, while QRect has a size. For example, {10,20,50,40}
// becomes position (10,20) with size 40x20, and ToIRect turns it back.
QRect ToQRect(const IRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
IRect ToIRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// These are in list-index order. OnColorMapChange receives the selected index, not the text.
constexpr const char* kColourMaps[7] = {"Original", "Grey", "Color 1", "Color 2", "Black body", "Binary", "Gamma"};

// Template height of a drop-down list is that of its open list; the closed list is one line.
constexpr int32_t kClosedListHeight = 12;

// The keys whose release ends a keyboard scroll. The filter reports kScrollEndScroll only for
// these.
bool IsNavigationKey(int key) {
  return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right ||
         key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End;
}

// Actions that have no track-bar code give -1, and the caller drops them. Thumb position and end
// of scroll have no QSlider action, so they are sent on release instead.
int32_t ScrollCodeOf(int action) {
  switch (action) {
    case QSlider::SliderSingleStepSub: return kScrollLineUp;
    case QSlider::SliderSingleStepAdd: return kScrollLineDown;
    case QSlider::SliderPageStepSub: return kScrollPageUp;
    case QSlider::SliderPageStepAdd: return kScrollPageDown;
    case QSlider::SliderMove: return kScrollThumbTrack;
    case QSlider::SliderToMinimum: return kScrollTop;
    case QSlider::SliderToMaximum: return kScrollBottom;
    default: return -1;
  }
}

}  // namespace

// Services and logic exist before CreateControls and ConnectControls, so the lambdas can use
// logic_. OnInitDialog runs only once every control exists.
CNavDlg::CNavDlg(QWidget* parent) : QWidget(parent) {
  services_ = std::make_unique<NavPaneServices>();
  logic_ = std::make_unique<NavPaneLogic>(*this, *services_);
  setFont(PointFont("MS Shell Dlg", 8));
  CreateControls();
  ConnectControls();
  logic_->OnInitDialog();
}

// Detaching unsubscribes from the current document and takes the colour bar back before the
// widgets are destroyed.
CNavDlg::~CNavDlg() { AttachDocument(nullptr); }

void CNavDlg::CreateControls() {
  const DialogUnits du(font());
  // The dialog-unit sizes are converted with the font set in the constructor, so that font must be
  // set before this runs.
  resize(du.X(kNavDialogWidth), du.Y(kNavDialogHeight));
  for (int32_t i = 0; i < kNavTemplateCount; ++i) {
    const NavTemplateItem& item = kNavTemplate[i];
    QWidget* control = nullptr;
    int32_t height = item.height;
    switch (item.id) {
      case kNavGroupColour: control = new QGroupBox(" Color/ Data range ", this); break;
      case kNavGroupPosition: control = new QGroupBox("  Position  ", this); break;
      case kNavColourBar: control = colourBar_ = new CColorScale(this); break;
      case kNavInverse: control = new QCheckBox("Inverse", this); break;
      case kNavSmooth: control = new QCheckBox("Smooth", this); break;
      case kNavColourList: {
        auto* list = new QComboBox(this);
        for (const char* entry : kColourMaps) list->addItem(QString::fromLatin1(entry));
        control = list;
        // The template's 102 units are the height of the open list; the widget itself gets the
        // height of one closed line.
        height = kClosedListHeight;
        break;
      }
      case kNavRange: control = new QPushButton("Range...", this); break;
      case kNavCreateSpr: control = new QPushButton("Create SPR shadow image", this); break;
      case kNavButtonT: case kNavButtonX: case kNavButtonY: case kNavButtonZ: {
        static const std::map<int32_t, const char*> kCaptions = {
            {kNavButtonT, "T"}, {kNavButtonX, "X"}, {kNavButtonY, "Y"}, {kNavButtonZ, "Z"}};
        control = new QPushButton(QString::fromLatin1(kCaptions.at(item.id)), this);
        break;
      }
      case kNavLabelT: case kNavLabelX: case kNavLabelY: case kNavLabelZ: {
        static const std::map<int32_t, const char*> kLetters = {
            {kNavLabelT, "T"}, {kNavLabelX, "X"}, {kNavLabelY, "Y"}, {kNavLabelZ, "Z"}};
        auto* label = new QLabel(QString::fromLatin1(kLetters.at(item.id)), this);
        label->setAlignment(Qt::AlignCenter);
        control = label;
        break;
      }
      case kNavSliderT: case kNavSliderX: case kNavSliderY: case kNavSliderZ: {
        auto* slider = new QSlider(Qt::Vertical, this);
        // Inverted appearance and controls put 0 at the top, and Up or PageUp lowers the value, as
        // the logic's positions expect.
        slider->setInvertedAppearance(true);
        slider->setInvertedControls(true);
        slider->setTickPosition(QSlider::NoTicks);
        slider->setSingleStep(1);
        control = slider;
        break;
      }
      case kNavSprPane: control = spr_ = new CImageWinEx(this); break;
      // Ids without a case create no widget and stay out of controls_, so Control returns null for
      // them.
      default: continue;
    }
    // The object name carries the id. Scroll reads it back with toInt to tell the logic which
    // slider moved.
    control->setObjectName(QString::number(item.id));
    control->setGeometry(du.Rect(item.x, item.y, item.width, height));
    controls_[item.id] = control;
  }
  // The button starts hidden. Raising it keeps it above the SPR pane, whose template rectangle
  // (3,212, 95x91) covers the button's rectangle (3,215, 98x14).
  Show(kNavCreateSpr, false);
  // The SPR pane lies over the button's place; the button is shown only without an SPR image.
  controls_[kNavCreateSpr]->raise();
}

void CNavDlg::ConnectControls() {
  // Both the inverse box and the list send the whole choice, the current index and the check
  // state, so either control alone is enough to update the colour map.
  auto* list = static_cast<QComboBox*>(controls_[kNavColourList]);
  auto* inverse = static_cast<QCheckBox*>(controls_[kNavInverse]);
  const auto colourChanged = [this, list, inverse] { logic_->OnColorMapChange(list->currentIndex(), inverse->isChecked()); };
  connect(inverse, &QCheckBox::clicked, this, colourChanged);
  // activated and clicked fire only on user action, so the logic's own SelectEntry and SetCheck
  // calls do not echo back into it.
  connect(list, qOverload<int>(&QComboBox::activated), this, colourChanged);
  auto* smooth = static_cast<QCheckBox*>(controls_[kNavSmooth]);
  connect(smooth, &QCheckBox::clicked, this, [this](bool checked) { logic_->OnSmooth(checked); });
  connect(static_cast<QPushButton*>(controls_[kNavRange]), &QPushButton::clicked, this, [this] { logic_->OnRange(); });
  connect(static_cast<QPushButton*>(controls_[kNavCreateSpr]), &QPushButton::clicked, this,
          [this] { logic_->OnCreateSprImage(); });
  // Each button is paired with the axis number QuickNavigate expects; the init-capture copies the
  // axis into each lambda.
  const std::pair<int32_t, int32_t> buttons[4] = {
      {kNavButtonZ, kNavAxisZ}, {kNavButtonY, kNavAxisY}, {kNavButtonX, kNavAxisX}, {kNavButtonT, kNavAxisT}};
  for (const auto& [id, axis] : buttons)
    connect(static_cast<QPushButton*>(controls_[id]), &QPushButton::clicked, this,
            [this, axis = axis] { logic_->QuickNavigate(axis); });
  for (int32_t id : {kNavSliderT, kNavSliderX, kNavSliderY, kNavSliderZ}) ConnectSlider(Slider(id));

  // The colour bar reports to its notify window, which SetBarNotifyToDialog makes this dialog.
  // Both parameters are narrowed through Int32Of before reaching the logic.
  platform::ConnectWindowMessage(this, CColorScale::MsgUpdateColorScale(), [this](platform::WParam w, platform::LParam l) {
    logic_->OnUpdateColorScale(Int32Of(w), Int32Of(l));
    return platform::LResult(0);
  });
  platform::ConnectWindowMessage(this, CColorScale::MsgChangeColorScale(), [this](platform::WParam w, platform::LParam) {
    logic_->OnChangeColorScale(Int32Of(w));
    return platform::LResult(0);
  });
  // With this dialog as the pane's owner, its UpdateImageView message is received here, and wParam
  // is taken as the clicked row.
  spr_->SetOwner(this);
  platform::ConnectWindowMessage(this, view_messages::UpdateImageView(), [this](platform::WParam row, platform::LParam) {
    logic_->OnSprImageClick(Int32Of(row));
    return platform::LResult(0);
  });
}

void CNavDlg::ConnectSlider(QSlider* slider) {
  // The filter supplies what actionTriggered does not: the end of scroll after navigation keys,
  // and one-step wheel handling.
  slider->installEventFilter(this);
  connect(slider, &QSlider::actionTriggered, this, [this, slider](int action) {
    const int32_t code = ScrollCodeOf(action);
    if (code >= 0) Scroll(slider, code);
  });
  // A release reports the final thumb position and then the end of the scroll, in that order.
  connect(slider, &QSlider::sliderReleased, this, [this, slider] {
    Scroll(slider, kScrollThumbPosition);
    Scroll(slider, kScrollEndScroll);
  });
}

void CNavDlg::Scroll(QSlider* slider, int32_t code) {
  // If handling the code took focus away from a slider that had it, focus is given back, so
  // keyboard scrolling can go on.
  const bool hadFocus = slider->hasFocus();
  // sliderPosition is used because during actionTriggered it already holds the action's result
  // while value may not yet.
  logic_->OnVScroll(slider->objectName().toInt(), code, slider->sliderPosition());
  if (hadFocus && !slider->hasFocus()) slider->setFocus(Qt::OtherFocusReason);
}

bool CNavDlg::eventFilter(QObject* watched, QEvent* event) {
  auto* slider = qobject_cast<QSlider*>(watched);
  if (!slider) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeat releases are skipped, so a held key ends the scroll once, on its real release.
    if (!key->isAutoRepeat() && IsNavigationKey(key->key())) Scroll(slider, kScrollEndScroll);
  } else if (event->type() == QEvent::Wheel) {
    // One step per notch, reported as a line step and the end of scrolling.
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    // Wheel events are always consumed, so Qt's own wheel scrolling never runs. A disabled slider
    // or a purely horizontal wheel does nothing.
    if (delta == 0 || !slider->isEnabled()) return true;
    // A positive delta, away from the user, moves one position toward the top. At 5 in 0..9 it
    // goes to 4; at 0 the clamp keeps it at 0.
    const bool away = delta > 0;
    // The value is set first, so the Scroll calls below report the new position.
    slider->setValue(std::clamp(slider->sliderPosition() + (away ? -1 : 1), slider->minimum(), slider->maximum()));
    Scroll(slider, away ? kScrollLineUp : kScrollLineDown);
    Scroll(slider, kScrollEndScroll);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void CNavDlg::AttachDocument(CPallaskopDoc* doc) {
  // The old document is read from the logic, so this must run before logic_->SetDocument. A null
  // doc only detaches.
  if (CPallaskopDoc* old = logic_->Document()) {
    old->Unsubscribe(this);
    old->SetImageControlColourBar(nullptr);
  }
  if (doc) {
    doc->Subscribe(this);
    doc->SetImageControlColourBar(colourBar_);
  }
  // Services and logic both receive the document, since the default services forward to it.
  services_->SetDocument(doc);
  logic_->SetDocument(doc);
}

// While the views are cut the position controls wait; after a move they show the document's point.
void CNavDlg::BusyChanged(bool busy) { LockNavControls(busy); }

// The pane reads its ranges and positions, its range label or only repaints, as the document asks.
void CNavDlg::DisplayChanged(int32_t what) {
  // what is a bit set, so one call may refresh the controls, format the label and repaint.
  if (what & kDisplayControls) RefreshFromDocument();
  if (what & kDisplayRangeLabel) FormatRangeLabel();
  if (what & kDisplayImageControl) update();
}

// Both flags are ignored, and the sliders are always set. The bin is -1 when the dataset has at
// most one bin. This runs as a subscriber, so the logic holds the sending document.
void CNavDlg::PointMoved(bool, bool) {
  const CPallaskopDoc* doc = logic_->Document();
  UpdatePositionControls(true, doc->View().iPoiX, doc->View().iPoiY, doc->View().iPoiZ,
                         doc->Dataset().nBinsTotal > 1 ? doc->View().iCurFrame : -1);
}

// The document and the busy state are read from the old logic before it is replaced.
// AttachDocument then resubscribes the same document, and a busy lock is reapplied because a new
// logic starts unlocked.
void CNavDlg::SetServices(std::unique_ptr<NavPaneServices> services) {
  CPallaskopDoc* doc = logic_->Document();
  const bool busy = logic_->Busy();
  // Null services fall back to the default ones over the document.
  services_ = services ? std::move(services) : std::make_unique<NavPaneServices>();
  // NavPaneLogic holds its services by reference, so a new one is built over the new services.
  logic_ = std::make_unique<NavPaneLogic>(*this, *services_);
  AttachDocument(doc);
  if (busy) logic_->LockNavControls(true);
}

// ---- layout ----------------------------------------------------------------------------------------

void CNavDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutNavControls(event->size().width(), event->size().height());
}

// The pure layout receives every control's current geometry. It returns only the controls that
// move, or nothing, in which case nothing is touched.
void CNavDlg::LayoutNavControls(int32_t cx, int32_t cy) {
  std::map<int32_t, IRect> current;
  for (const auto& [id, control] : controls_) current[id] = ToIRect(control->geometry());
  const auto moved = ::LayoutNavControls(cx, cy, current);
  if (!moved) return;
  // Every id in the result came from current, which was built from controls_, so at finds it.
  for (const auto& [id, rect] : *moved) controls_.at(id)->setGeometry(ToQRect(rect));
  update();
}

// ---- NavDialogControls ----------------------------------------------------------------------------

QWidget* CNavDlg::Control(int32_t id) const {
  // Unknown ids give null, and every setter below then does nothing.
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

QSlider* CNavDlg::Slider(int32_t id) const { return qobject_cast<QSlider*>(Control(id)); }

void CNavDlg::Show(int32_t id, bool show) {
  if (QWidget* control = Control(id)) control->setVisible(show);
}

void CNavDlg::Enable(int32_t id, bool enable) {
  if (QWidget* control = Control(id)) control->setEnabled(enable);
}

// Buttons, including the check boxes, are tried first, then labels; other widgets ignore the text.
void CNavDlg::SetText(int32_t id, const std::string& text) {
  if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setText(QString::fromStdString(text));
  else if (auto* label = qobject_cast<QLabel*>(Control(id))) label->setText(QString::fromStdString(text));
}

void CNavDlg::SetCheck(int32_t id, bool checked) {
  if (auto* box = qobject_cast<QAbstractButton*>(Control(id))) box->setChecked(checked);
}

void CNavDlg::SelectEntry(int32_t id, int32_t index) {
  if (auto* list = qobject_cast<QComboBox*>(Control(id))) list->setCurrentIndex(index);
}

void CNavDlg::SetRange(int32_t id, int32_t low, int32_t high) {
  if (QSlider* slider = Slider(id)) {
    // Blocking signals keeps range and value changes made by the logic from emitting valueChanged
    // or rangeChanged.
    const QSignalBlocker block(slider);
    // A high below low is raised to low, so (0, -1) leaves the single position 0.
    slider->setRange(low, std::max(low, high));
  }
}

void CNavDlg::SetPos(int32_t id, int32_t position) {
  if (QSlider* slider = Slider(id)) {
    const QSignalBlocker block(slider);
    slider->setValue(position);
  }
}

int32_t CNavDlg::Pos(int32_t id) const {
  const QSlider* slider = Slider(id);
  // A missing slider reads as 0.
  return slider ? slider->value() : 0;
}

int CNavDlg::SetColorMap(ColorScaleType type, int32_t low, int32_t high, int32_t gamma) {
  return colourBar_->SetColorMap(type, low, high, false, gamma);
}

ColorScaleType CNavDlg::BarType() const { return colourBar_->CurrentType(); }
int32_t CNavDlg::BarLow() const { return colourBar_->nLow; }
int32_t CNavDlg::BarHigh() const { return colourBar_->nHigh; }

void CNavDlg::SetBarKeepRange(bool keep) { colourBar_->bKeepRange = keep ? 1 : 0; }
void CNavDlg::SetBarNotifyToDialog() { colourBar_->hNotifyWnd = this; }

void CNavDlg::SetBarPalette(int32_t count, const RgbQuad* entries) {
  // The palette goes into the bar's bitmap, and update schedules a repaint to show it.
  colourBar_->dibBar.SetPalette(count, entries);
  colourBar_->update();
}

ImagePaneModel& CNavDlg::SprPane() { return spr_->Model(); }

void CNavDlg::RedrawSpr(bool now) {
  // repaint draws immediately; update only queues a paint.
  if (now) spr_->repaint();
  else spr_->update();
}

void CNavDlg::LockSprInput(bool unlock) { spr_->LockMouseInput(unlock, false, true, true, true); }
