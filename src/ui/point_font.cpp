/*
 * Builds fonts whose pixel size comes from points at 96 pixels per inch.
 */
#include "ui/point_font.h"

#include <algorithm>
#include <cmath>

QFont PointFont(const std::string& face, double points) {
  QFont font(QString::fromStdString(face));
  // Rounded and at least 1: 9 points give 12 pixels, and 0.3 points give 1.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * 96.0 / 72.0))));
  return font;
}
