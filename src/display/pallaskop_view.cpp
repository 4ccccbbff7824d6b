// The view's window: the scrolled canvas the panes sit on, its background, pane visibility, the
// routing of the panes' messages, the mouse on the background and the interrupt of long cuts.
#include "display/pallaskop_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include "display/view_messages.h"
#include "document/pallaskop_doc.h"

// The canvas the panes are children of: iWindowW x iWindowH, painted in the 3D-face colour.
class ViewCanvas : public QWidget {
 public:
  explicit ViewCanvas(CPallaskopView* view) : QWidget(view), view_(view) { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    view_->PaintBackground(painter, event->rect());
  }

 private:
  CPallaskopView* view_;
};

namespace {

QCursor DrawnCursor(bool grabbing) {
  // A hand of 16 x 16 pixels: open for hand mode, closed while a drag scrolls.
  static const char* const kOpen[16] = {
      "      XX        ", "   XX.XXX       ", "  X..X..X.X     ", "  X..X..X..X    ", "   X..X..X.X X  ",
      "   X..X..X.XX.X ", " XX.X.......X..X", "X..XX..........X", "X...X.........X ", " X............X ",
      "  X...........X ", "  X..........X  ", "   X.........X  ", "    X.......X   ", "     X......X   ",
      "     X......X   "};
  static const char* const kClosed[16] = {
      "                ", "                ", "                ", "    XX XX XX    ", "   X..X..X..XX  ",
      "   X........X.X ", "    X.........X ", "   XX.........X ", "  X...........X ", "  X...........X ",
      "  X..........X  ", "   X.........X  ", "    X.......X   ", "     X......X   ", "     X......X   ",
      "                "};
  const char* const* rows = grabbing ? kClosed : kOpen;
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (rows[y][x] == 'X') image.setPixel(x, y, qRgba(0, 0, 0, 255));
      else if (rows[y][x] == '.') image.setPixel(x, y, qRgba(255, 255, 255, 255));
  return QCursor(QPixmap::fromImage(image), 8, 8);
}

}  // namespace

CPallaskopView::CPallaskopView(CPallaskopDoc* doc, IViewFrame* frame, QWidget* parent)
    : QScrollArea(parent),
      doc_(doc),
      frame_(frame),
      canvas_(new ViewCanvas(this)),
      hHandCursor(DrawnCursor(false)),
      hGrabCursor(DrawnCursor(true)),
      paneClassCursor_(std::make_shared<std::optional<QCursor>>()) {
  setWidget(canvas_);
  setWidgetResizable(false);
  setFrameShape(QFrame::NoFrame);
  canvas_->resize(1, 1);
  for (CImageWinEx* pane : {&paneTra, &paneCor, &paneSag, &pane2D, &paneInfo}) {
    pane->setParent(canvas_);
    pane->SetOwner(this);
    pane->SetHandTarget(viewport());
    pane->SetSharedClassCursor(paneClassCursor_);
    // Every pane holds the 8-bit samples it shows, from the first image on: the 2D loader fills the 2D
    // pane's source before the panes are reset, and its read-outs convert that source into the value unit.
    pane->Model().bKeep8BitSource = 1;
    pane->hide();
  }
  ConnectMessages();
  qApp->installEventFilter(this);
  if (doc_) doc_->Subscribe(this);
}

CPallaskopView::~CPallaskopView() {
  if (doc_) doc_->Unsubscribe(this);
  qApp->removeEventFilter(this);
}

void CPallaskopView::ConnectMessages() {
  namespace vm = view_messages;
  auto bind = [this](uint32_t message, platform::LResult (CPallaskopView::*handler)(platform::WParam, platform::LParam)) {
    platform::ConnectWindowMessage(this, message,
                                   [this, handler](platform::WParam w, platform::LParam l) { return (this->*handler)(w, l); });
  };
  bind(vm::UpdateHighlightStatus(), &CPallaskopView::OnUpdateHighlightStatus);
  bind(vm::UpdateImageView(), &CPallaskopView::OnUpdateImageView);
  bind(vm::UpdatePKImageView(), &CPallaskopView::OnUpdateImageView);
  bind(vm::ShiftImageView(), &CPallaskopView::OnShiftImageView);
  bind(vm::ModifyZoomAll(), &CPallaskopView::OnModifyZoomAll);
  bind(vm::UpdateCurveWindow(), &CPallaskopView::OnUpdateCurveWindow);
  bind(vm::RotateImageView(), &CPallaskopView::OnRotateImageView);
  bind(vm::UpdateRoiView(), &CPallaskopView::OnUpdateRoiView);
  bind(vm::ModifyVoiAll(), &CPallaskopView::OnModifyVoiAll);
}

QSize CPallaskopView::ClientSize() const { return viewport()->size(); }

QPoint CPallaskopView::ScrollPosition() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CPallaskopView::ScrollTo(QPoint position) {
  horizontalScrollBar()->setValue(position.x());
  verticalScrollBar()->setValue(position.y());
}

void CPallaskopView::PaintBackground(QPainter& painter, const QRect& area) {
  painter.fillRect(area, palette().color(QPalette::Button));
  // Showing and hiding panes inside a paint is not allowed: it runs right after this one. The panes are
  // opaque children painted in the same pass as the background, so they need no paint of their own.
  QTimer::singleShot(0, this, [this] { UpdatePaneVisibility(); });
}

void CPallaskopView::UpdatePaneVisibility() {
  if (!doc_) return;
  const CPallaskopDoc& d = *doc_;
  const bool reading = d.Busy().ReadingFlag.load() != 0, loaded = d.Dataset().b3DLoaded != 0;
  const bool info = d.Dataset().annotation.paneOn == 1;
  std::array<bool, 5> shown{};  // TRA, COR, SAG, 2D, information
  switch (d.Dataset().ViewingMode) {
    case 1:
      shown = {false, false, false, d.Dataset().sFileName.size() > 3, false};
      break;
    case 2:
    case 3:
      shown = {loaded || reading, d.Prefs().bShowCoronal && loaded && !reading,
               d.Prefs().bShowSagittal && loaded && !reading, false, info && !reading};
      break;
    case 4:
    case 6: shown = {false, false, false, true, false}; break;
    case 5:
    case 7: shown = {true, d.Prefs().bShowCoronal != 0, d.Prefs().bShowSagittal != 0, false, info && !reading}; break;
    default: break;
  }
  CImageWinEx* panes[5] = {&paneTra, &paneCor, &paneSag, &pane2D, &paneInfo};
  for (int i = 0; i < 5; ++i) {
    if (panes[i]->isHidden() == shown[size_t(i)]) panes[i]->setVisible(shown[size_t(i)]);
  }
}

void CPallaskopView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  LayoutPanes();
}

void CPallaskopView::wheelEvent(QWheelEvent* event) {
  // The wheel zooms and never scrolls: toward the user (negative) in, away out.
  const int distance = event->angleDelta().y();
  event->accept();
  if (distance == 0) return;
  OnCommand(distance < 0 ? kCmdZoomIn : kCmdZoomOut);
}

bool CPallaskopView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Wheel:
      wheelEvent(static_cast<QWheelEvent*>(event));
      return true;
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton) OnLeftDown(e->position().toPoint());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton) OnLeftUp();
      return true;
    }
    case QEvent::MouseMove:
      OnMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
      return true;
    default: return QScrollArea::viewportEvent(event);
  }
}

bool CPallaskopView::eventFilter(QObject* watched, QEvent* event) {
  // While a cut pumps events, a right release or a double-click aimed at the view or a pane asks it to
  // stop; the event goes on as usual.
  if (doc_ && doc_->Jobs().WorkerBusy.load() != 0 &&
      (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)) {
    auto* e = static_cast<QMouseEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool ours = widget && (widget == this || isAncestorOf(widget));
    if (ours && (event->type() == QEvent::MouseButtonDblClick || e->button() == Qt::RightButton)) {
      doc_->StopJob();
    }
  }
  return QScrollArea::eventFilter(watched, event);
}
