/*
 * Fills a caller's 32-bit pixel buffer from the display bitmap by nearest-pixel mapping, only over
 * the painted part of the pane. The exposed rectangle is first clipped to the image rectangle; a
 * 256-entry colour table is built for byte-per-pixel bitmaps; each painted column's source column
 * is computed once and reused for every row. Twenty-four-bit bitmaps read three bytes in blue,
 * green, red order.
 */
#include "display/model/dib_stretch.h"

#include <algorithm>
#include <vector>

void StretchBitmap(const CDib& dib, const IRect& imageRect, const IRect& exposed, uint32_t* out, int32_t stride) {
  const BitmapInfoHeader* header = dib.Header();
  const uint8_t* pixels = dib.Pixels();
  const ISize size = dib.GetDimensions();
  const int64_t rw = int64_t(imageRect.right) - imageRect.left, rh = int64_t(imageRect.bottom) - imageRect.top;
  if (!header || !pixels || size.cx <= 0 || size.cy <= 0 || rw <= 0 || rh <= 0 || !out) return;
  const int32_t left = std::max(imageRect.left, exposed.left), right = std::min(imageRect.right, exposed.right);
  const int32_t top = std::max(imageRect.top, exposed.top), bottom = std::min(imageRect.bottom, exposed.bottom);
  if (left >= right || top >= bottom) return;
  const bool rgb = header->biBitCount == 24;
  const RgbQuad* table = dib.ColorTable();
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    // Indexes past the palette, or all of them when there is no table, become greys with red,
    // green and blue equal to the index.
    const RgbQuad q = table && i < dib.GetPaletteSize() ? table[i] : RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    colours[i] = 0xFF000000u | uint32_t(q.red) << 16 | uint32_t(q.green) << 8 | q.blue;
  }
  // Source column of every painted column, computed once.
  std::vector<int32_t> columns(size_t(right - left));
  for (int32_t x = left; x < right; ++x)
    columns[size_t(x - left)] = int32_t((int64_t(x) - imageRect.left) * size.cx / rw);
  const uint32_t rowBytes = dib.GetRowBytes();
  for (int32_t y = top; y < bottom; ++y) {
    const int64_t fromTop = (int64_t(y) - imageRect.top) * size.cy / rh;
    // The row counted from the top is turned into a bottom-up row index.
    const uint8_t* row = pixels + size_t(size.cy - 1 - fromTop) * rowBytes;
    uint32_t* target = out + int64_t(y - exposed.top) * stride + (left - exposed.left);
    if (rgb) {
      for (size_t i = 0; i < columns.size(); ++i) {
        const uint8_t* p = row + size_t(columns[i]) * 3;
        target[i] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
    } else {
      for (size_t i = 0; i < columns.size(); ++i) target[i] = colours[row[columns[i]]];
    }
  }
}
