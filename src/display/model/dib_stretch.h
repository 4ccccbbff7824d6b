// The display bitmap stretched over the pane's image rectangle, computed only for the part of the
// pane being painted: a zoomed pane may be far larger than the screen, and a paint converts no more
// than the pixels it shows. Nearest pixel, rows turned over (the bitmap is stored bottom-up).
#pragma once

#include <cstdint>

#include "formats/display_bitmap.h"
#include "platform/rect_types.h"

// Writes 0xFFRRGGBB pixels for every pane pixel of `exposed` that lies in `imageRect` into `out`, whose
// row 0 is the exposed rectangle's top row and whose rows are `stride` pixels apart. Pixels of the
// exposed rectangle outside the image rectangle are left as they are.
void StretchBitmap(const CDib& dib, const IRect& imageRect, const IRect& exposed, uint32_t* out, int32_t stride);
