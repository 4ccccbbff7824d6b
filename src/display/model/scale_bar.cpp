/*
 * Picks a scale bar length with one significant digit near a target on-screen length and labels it
 * in a unit chosen by its decimal exponent. ComputeScaleBar works in micrometres, and
 * PlaceInfoScaleBar calls it with targets shrinking by 0.8 until the bar fits.
 */
#include "display/model/scale_bar.h"
#include "platform/numbers.h"

#include <cmath>
#include <cstdio>

namespace {

// Adds 0.5 then truncates, rounding positive halves up.
int64_t RoundHalfUp(double v) { return static_cast<int64_t>(v + 0.5); }

// Example: exponent 2 and 500 gives "500 um"; exponent 3 and 2000 gives "2 mm".
std::string Label(int32_t exponent, double l) {
  char text[64];
  if (exponent < -6)
    platform::FormatCInto(text, sizeof text, "%.3f pm", l * 1e6);
  else if (exponent <= -4)
    platform::FormatCInto(text, sizeof text, "%lld pm", static_cast<long long>(RoundHalfUp(l * 1e6)));
  else if (exponent <= -1)
    platform::FormatCInto(text, sizeof text, "%lld nm", static_cast<long long>(RoundHalfUp(l * 1000)));
  else if (exponent <= 2)
    platform::FormatCInto(text, sizeof text, "%lld um", static_cast<long long>(RoundHalfUp(l)));
  else if (exponent <= 5)
    platform::FormatCInto(text, sizeof text, "%lld mm", static_cast<long long>(RoundHalfUp(l * 0.001)));
  else if (exponent <= 8)
    platform::FormatCInto(text, sizeof text, "%lld m", static_cast<long long>(RoundHalfUp(l * 1e-6)));
  else
    platform::FormatCInto(text, sizeof text, "%lld km", static_cast<long long>(RoundHalfUp(l * 1e-9)));
  return text;
}

}  // namespace

ScaleBar ComputeScaleBar(double pixelSize, double zoom, double target) {
  ScaleBar bar;
  if (!(pixelSize > 0) || !(zoom > 0) || !(target > 0)) return bar;
  const double u = pixelSize / zoom;  // micrometres per screen pixel
  const double l0 = target * u;
  if (!std::isfinite(l0) || !(l0 > 0)) return bar;
  // Example: l0 734 gives n 2 and m 7.34, so the bar stands for 7 * 100 = 700 micrometres.
  int32_t n = static_cast<int32_t>(std::floor(std::log10(l0)));
  double m = l0 / std::pow(10.0, n);
  if (m >= 10) {  // log10 rounding at exact powers
    m /= 10;
    ++n;
  } else if (m < 1) {
    m *= 10;
    --n;
  }
  // Rounding m can reach 10, as in m 9.6, giving 10 * 10^n.
  bar.micrometres = std::trunc(m + 0.5) * std::pow(10.0, n);
  bar.pixels = static_cast<int32_t>(bar.micrometres / u + 0.5);
  bar.label = Label(n, bar.micrometres);
  return bar;
}

PlacedScaleBar PlaceInfoScaleBar(double pixelSize, double zoom, double target, int32_t x0, int32_t right) {
  PlacedScaleBar out;
  // Below one pixel of target no bar can fit: stop there instead of shrinking toward 0 for ever.
  for (double t = target; t >= 1; t *= 0.8) {
    const ScaleBar bar = ComputeScaleBar(pixelSize, zoom, t);
    // A bar of zero pixels cannot grow as the target shrinks, so the search ends.
    if (bar.pixels <= 0) return out;
    if (x0 + bar.pixels + 5 < right) {
      out.placed = true;
      out.bar = bar;
      // Centred in the free space: x0 10, right 110 and 50 pixels give 10 + 45 / 2 = 32.
      out.x0 = x0 + (right - x0 - bar.pixels - 5) / 2;
      return out;
    }
  }
  return out;
}
