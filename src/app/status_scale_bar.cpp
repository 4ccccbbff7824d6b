/*
 * Turns the zoom and the pixel size into a scale bar about 100 screen pixels long. It takes the
 * micrometres that 100 screen pixels cover and scales them by powers of ten into the range 1 to
 * under 10. It rounds that to one whole digit, scales back, and derives the bar's pixel length and
 * its label in a unit chosen by the power of ten.
 */
#include "app/status_scale_bar.h"

#include <cmath>

#include "platform/float_convert.h"
#include "platform/numbers.h"

namespace {

int32_t Whole(double value) { return platform::FloatToInt<int32_t>(value + 0.5); }

std::string Label(int32_t n, double l) {
  // The exponent picks the unit, so the label always shows the rounded length in a unit whose
  // digit count stays small. Past the pm range the value keeps three decimals instead of being
  // rounded to a whole number.
  if (n < -6) return platform::FormatC("%.3f pm", l * 1e6);
  if (n <= -4) return platform::FormatC("%d pm", Whole(l * 1e6));
  if (n <= -1) return platform::FormatC("%d nm", Whole(l * 1e3));
  if (n <= 2) return platform::FormatC("%d um", Whole(l));
  if (n <= 5) return platform::FormatC("%d mm", Whole(l * 1e-3));
  if (n <= 8) return platform::FormatC("%d m", Whole(l * 1e-6));
  return platform::FormatC("%d km", Whole(l * 1e-9));
}

}  // namespace

StatusScaleBar ComputeStatusScaleBar(double zoom, double pixelSize) {
  StatusScaleBar bar;
  // A value that is not finite (a log's "1e40" read as a float) would never leave the loops below.
  if (!std::isfinite(zoom) || !std::isfinite(pixelSize) || !(zoom > 0) || !(pixelSize > 0)) return bar;
  const double s = pixelSize / zoom;  // micrometres per screen pixel
  double c = 100 * s;
  if (!std::isfinite(c) || !(c > 0)) return bar;
  double d = 1.0;
  int32_t n = 0;
  // Example: pixelSize 5 and zoom 0.5 give s = 10 and c = 1000. Three rounds of the first loop
  // leave c = 1, n = 3 and d = 1000. That makes m = 1, 1000 micrometres, 100 pixels and the label
  // "1 mm".
  if (c >= 1) {
    for (; c >= 10; ++n) {
      c *= 0.1;
      d *= 10;
    }
  } else {
    for (; c < 1; --n) {
      c *= 10;
      d *= 0.1;
    }
  }
  // c can round up to 10 (9.6 gives 10), so the bar can be ten times d, e.g. 10 um at n = 0.
  const int32_t m = platform::FloatToInt<int32_t>(c + 0.5);
  bar.drawn = true;
  bar.exponent = n;
  bar.micrometres = m * d;
  bar.pixels = Whole(bar.micrometres / s);
  bar.label = Label(n, bar.micrometres);
  return bar;
}
