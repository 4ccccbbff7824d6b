/*
 * Puts the scale bar inside a status-bar pane and paints it. The widget starts hidden;
 * CreateInStatusPane moves it once into the pane's widget through a layout, FitToStatusPane
 * re-lays it out and repaints, and paintEvent draws from fZoom and fPixelSize.
 */
#include "app/pane_static.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/status_scale_bar.h"

CPaneStatic::CPaneStatic(std::function<QWidget*(int)> statusPane, QWidget* parent)
    : QWidget(parent), statusPane_(std::move(statusPane)) {
  hide();
}

void CPaneStatic::CreateInStatusPane(int pane, const std::string& text) {
  if (bCreated) return;
  QWidget* host = statusPane_ ? statusPane_(pane) : nullptr;
  // With no pane widget, bCreated stays 0, so a later call can try again.
  if (!host) return;
  sText = text;
  setParent(host);
  setObjectName(QStringLiteral("ScaleBarPane"));
  auto* layout = new QHBoxLayout(host);
  layout->setContentsMargins(1, 1, 1, 0);
  layout->setSpacing(0);
  layout->addWidget(this);
  show();
  bCreated = 1;
  iPane = pane;
}

void CPaneStatic::FitToStatusPane() {
  if (!bCreated) return;
  if (QWidget* host = parentWidget(); host && host->layout()) host->layout()->activate();
  update();
}

void CPaneStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int l = 0, t = 0, r = width(), b = height();
  p.fillRect(QRect(l, t, r - l, b - t), palette().color(QPalette::Base));
  // The fill comes first, so a hidden bar still clears earlier drawing.
  if (bShown != 1) return;
  const StatusScaleBar bar = ComputeStatusScaleBar(fZoom, fPixelSize);
  if (!bar.drawn) return;
  // Ticks are half the height tall, bottom 2 px up: height 20 gives ticks from y=18 to y=8,
  // starting at x=2.
  const int h = (b - t) / 2, x0 = l + 2, y0 = b - 2, e = bar.pixels;
  // Square caps close the corners of the bracket.
  p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap));
  p.drawLine(x0, y0, x0, y0 - h);
  p.drawLine(x0, y0, x0 + e, y0);
  p.drawLine(x0 + e, y0, x0 + e, y0 - h);
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(8);
  p.setFont(font);
  p.setPen(QPen(Qt::black, 1));
  p.setBackgroundMode(Qt::TransparentMode);
  // The label is centred between the ticks and ends 5 px above the bottom, over the bar line.
  p.drawText(QRect(QPoint(l + 4, t + 1), QPoint(l + e - 1, b - 5)), Qt::AlignCenter | Qt::TextSingleLine,
             QString::fromStdString(bar.label));
}
