// A colour that stands out against a given colour, for text on colour swatches and scales.
#pragma once

#include "platform/colorref.h"

// greyOnly: light grey RGB(230, 230, 230) on dark colours (r + g + b < 385), else dark grey RGB(20, 20, 20).
// Otherwise the inverse colour; white when every inverse channel is within 20 of the colour's own (a
// middle grey would otherwise get itself back).
platform::ColorRef ContrastColor(platform::ColorRef color, bool greyOnly);
