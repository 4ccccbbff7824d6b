// The display bytes of a pane's own source image: SetImageData, ApplyContrast, the comparison image and
// the smoothing of the displayed image.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display/model/display_window.h"
#include "display/model/image_pane_model.h"
#include "display/model/row_bands.h"
#include "platform/float_convert.h"

namespace {

using display_window::Cut;

// Moves the image so that pixel (x, y) takes the value at (x + sx, y + sy); pixels from outside become 0.
// Colour pixels move whole (bytesPerPixel bytes per pixel).
void ShiftImage(CImg8& image, int32_t sx, int32_t sy, int32_t bytesPerPixel) {
  const int32_t W = image.m_width, H = image.m_height;
  const int64_t bytes = int64_t{sx} * bytesPerPixel;
  if (bytes <= -W || bytes >= W || sy <= -H || sy >= H) return;
  // From here sx counts bytes: a shift of 2 pixels on an RGB image moves 6 bytes.
  sx = static_cast<int32_t>(bytes);
  const int32_t n = W - std::abs(sx);
  const int32_t from = sx > 0 ? sx : 0, to = sx > 0 ? 0 : -sx;
  // Rows are visited in the order that reads every source row before it is overwritten.
  for (int32_t k = 0; k < H; ++k) {
    // With sy > 0 each row reads a row below it, visited later, so going top down reads every
    // source before it is overwritten; sy <= 0 goes bottom up for the same reason.
    const int32_t y = sy > 0 ? k : H - 1 - k;
    uint8_t* row = image.m_rows[y];
    const int32_t ys = y + sy;
    if (ys < 0 || ys >= H) {
      std::memset(row, 0, size_t(W));
      continue;
    }
    // memmove because source and target rows are the same row when sy is 0.
    std::memmove(row + to, image.m_rows[ys] + from, size_t(n));
    // Moving left (sx > 0) leaves the last W - n bytes without a source, moving right the first
    // ones; both are zeroed.
    std::memset(sx > 0 ? row + n : row, 0, size_t(W - n));
  }
}

// out[x] = lut[in[x]] over n pixels. Sixteen-bit rows go eight pixels at a time: two 8-byte loads and
// one 8-byte store instead of eight of each.
template <class T>
void LookUpRow(const T* in, uint8_t* out, int32_t n, const uint8_t* lut) {
  int32_t x = 0;
  if constexpr (sizeof(T) == 2) {
    for (; x + 8 <= n; x += 8) {
      uint64_t a, b;
      std::memcpy(&a, in + x, 8);
      // The second load starts four 16-bit samples on, so a and b cover eight samples. The shifts
      // take sample k from bits 16k, which is the memory order on a little-endian machine.
      std::memcpy(&b, in + x + 4, 8);
      uint64_t bytes = 0;
      for (int k = 0; k < 4; ++k) {
        bytes |= uint64_t{lut[(a >> (16 * k)) & 0xFFFF]} << (8 * k);
        bytes |= uint64_t{lut[(b >> (16 * k)) & 0xFFFF]} << (8 * k + 32);
      }
      std::memcpy(out + x, &bytes, 8);
    }
  }
  // Finishes the n % 8 pixels left over, and every pixel of 8-bit rows, which never take the
  // grouped path.
  for (; x < n; ++x) out[x] = lut[in[x]];
}

// Every row of a large image in row bands (row_bands.h): a look-up costs a few cycles a pixel, far
// from what memory could deliver.
template <class Row>
void ForEachRow(const CImg8& out, Row row) {
  const int32_t bands = row_bands::BandCount(out.m_height, out.m_width);
  row_bands::ForRowBands(out.m_height, bands, [&](int32_t, int32_t first, int32_t end) {
    for (int32_t r = first; r < end; ++r) row(r);
  });
}

template <class T>
void LookUpRows(const CImg<T, float>& source, CImg8& out, const uint8_t* table) {
  ForEachRow(out, [&](int32_t r) { LookUpRow(source.m_rows[r], out.m_rows[r], out.m_width, table); });
}

}  // namespace

bool ImagePaneModel::SetImageData(const void* data, int32_t step, int32_t rows, int32_t count,
                                  int32_t bytesPerSample, uint16_t low, uint16_t high, bool transpose,
                                  uint8_t gamma) {
  // Only 8-bit RGB input has three bytes per pixel; 16-bit input is single-channel.
  const int32_t bpp = bytesPerSample == 1 && bRgb ? 3 : 1;
  CImg8 bitmap = BitmapRows(bpp);
  if (bitmap.IsEmpty() || data == nullptr || (bytesPerSample != 1 && bytesPerSample != 2)) return false;
  const int32_t rowBytes = int32_t(dib.GetRowBytes()), height = bitmap.m_height;
  if (count < 0 || count > rows || step < 0) return false;
  // What one row of the target can hold: 16-bit samples go into the source, bytes into the bitmap.
  const int32_t sixteen = bytesPerSample == 2;
  // 16-bit samples go into pSource16, so its width limits a row; otherwise the bitmap's padded row
  // length does.
  const int32_t capacity = sixteen && pSource16 ? pSource16->m_width : rowBytes;
  if (!transpose && (rows != height || step > capacity)) return false;
  // A transposed input has one row per bitmap column, so its rows count across a bitmap row and
  // step must equal the bitmap height.
  if (transpose && (step != height || int64_t{rows} * (sixteen ? 1 : bpp) > capacity)) return false;
  if (sixteen && pSource16 && pSource16->m_height != height) return false;

  // Transforms, the centre record and every pixel buffer are reset before copying, so bitmap rows
  // or columns beyond count stay 0.
  targetXform = LayerTransform{};
  savedXform = LayerTransform{0, 0, 0, 0, 0};
  centreRecord.fill(0);
  std::memset(dib.Pixels(), 0, dib.GetImageBytes());
  if (pSource16)
    for (int32_t r = 0; r < pSource16->m_height; ++r) std::memset(pSource16->m_rows[r], 0, size_t(pSource16->m_stride));
  else if (pSource8)
    for (int32_t r = 0; r < pSource8->m_height; ++r) std::memset(pSource8->m_rows[r], 0, size_t(pSource8->m_stride));
  // The window is stored whichever path follows; the 16-bit path stores it again through
  // ApplyContrast.
  wWindowLow = low;
  wWindowHigh = high;
  bGammaMid = gamma;

  if (sixteen) {
    if (!pSource16) return true;
    const auto* in = static_cast<const uint16_t*>(data);
    if (!transpose) {
      for (int32_t r = 0; r < count; ++r) std::memcpy(pSource16->m_rows[r], in + size_t(r) * size_t(step), size_t(step) * 2);
    } else {
      // Input sample k of row j... input row k, column j goes to target row j, column k.
      for (int32_t j = 0; j < step; ++j)
        for (int32_t k = 0; k < count; ++k) pSource16->m_rows[j][k] = in[size_t(k) * size_t(step) + size_t(j)];
    }
    // Converts the new 16-bit samples to display bytes with no rotation or shift.
    return ApplyContrast(low, high, gamma, 0, 0, 0);
  }

  const auto* in = static_cast<const uint8_t*>(data);
  uint8_t* pixels = dib.Pixels();
  if (!transpose) {
    for (int32_t r = 0; r < count; ++r)
      std::memcpy(pixels + size_t(r) * size_t(rowBytes), in + size_t(r) * size_t(step), size_t(step));
  } else {
    for (int32_t j = 0; j < step; ++j)
      for (int32_t k = 0; k < count; ++k)
        std::memcpy(pixels + size_t(j) * size_t(rowBytes) + size_t(k) * size_t(bpp),
                    in + (size_t(k) * size_t(step) + size_t(j)) * size_t(bpp), size_t(bpp));
  }
  // The bytes are copied into pSource8 as well, so a later ConvertSource can redo the bitmap from
  // them.
  if (pSource8) {
    const size_t n = size_t(std::min(pSource8->m_width, rowBytes));
    for (int32_t r = 0; r < std::min(pSource8->m_height, height); ++r)
      std::memcpy(pSource8->m_rows[r], pixels + size_t(r) * size_t(rowBytes), n);
  }
  return true;
}

bool ImagePaneModel::ConvertSource(uint16_t low, uint16_t high, uint8_t gamma) {
  if (pSource16) {
    CImg8 bitmap = BitmapRows(1);
    if (bitmap.IsEmpty() || pSource16->m_width != bitmap.m_width || pSource16->m_height != bitmap.m_height)
      return false;
    // The full range with mid gamma 50 keeps only the high byte, e.g. 0x12AB becomes 0x12.
    if (low == 0 && high == 65535 && display_window::UsableGamma(gamma) == 50) {
      ForEachRow(bitmap, [&](int32_t r) {
        for (int32_t x = 0; x < bitmap.m_width; ++x) bitmap.m_rows[r][x] = uint8_t(pSource16->m_rows[r][x] >> 8);
      });
      return true;
    }
    // Gamma 50 is linear and uses the row windowing; any other gamma goes through a table indexed
    // by the 16-bit sample.
    if (display_window::UsableGamma(gamma) == 50) {
      const vector_isa::Isa isa = vector_isa::BestIsa();
      ForEachRow(bitmap, [&](int32_t r) {
        display_window::LinearWindowRow(isa, pSource16->m_rows[r], bitmap.m_rows[r], bitmap.m_width, low, high,
                                        Cut::kTruncate);
      });
      return true;
    }
    const std::vector<uint8_t> table = display_window::WindowTable16(low, high, gamma, Cut::kTruncate);
    LookUpRows(*pSource16, bitmap, table.data());
    return true;
  }
  CImg8 bitmap = BitmapRows(bRgb ? 3 : 1);
  if (bitmap.IsEmpty() || pSource8->m_width != bitmap.m_width || pSource8->m_height != bitmap.m_height) return false;
  // RGB bytes are windowed only for a window inside 0..255 with low below high; otherwise the
  // source bytes are copied unchanged.
  if (bRgb && low < high && high <= 255) {
    const auto table = display_window::WindowTable8(low, high, 50, Cut::kRound);
    LookUpRows(*pSource8, bitmap, table.data());
  } else {
    for (int32_t r = 0; r < bitmap.m_height; ++r) std::memcpy(bitmap.m_rows[r], pSource8->m_rows[r], size_t(bitmap.m_width));
  }
  return true;
}

bool ImagePaneModel::ApplyContrast(uint16_t low, uint16_t high, uint8_t gamma, float angle, float shiftX,
                                   float shiftY) {
  if (dib.Pixels() == nullptr || (!pSource16 && !pSource8)) return false;
  try {
    // An allocation failure while building a table returns false before the stored window changes.
    if (!ConvertSource(low, high, gamma)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  wWindowLow = low;
  wWindowHigh = high;
  bGammaMid = gamma;
  CImg8 bitmap = BitmapRows(bRgb ? 3 : 1);
  // Shifts are rounded to whole pixels and applied before the rotation.
  const int32_t sx = platform::RoundToInt<int32_t>(shiftX), sy = platform::RoundToInt<int32_t>(shiftY);
  if (sx != 0 || sy != 0) ShiftImage(bitmap, sx, sy, bRgb ? 3 : 1);
  if (std::fabs(angle) > 0.001f) {
    // Rotation uses the pixel aspect Y/X, e.g. sizes 10 and 20 give 2; an X size of 1e-6 or less
    // gives 1.
    const float aspect = fPixelSizeX > 1e-6f ? fPixelSizeY / fPixelSizeX : 1.0f;
    bitmap.RotateImage(angle, 1, uint8_t(bRgb ? 3 : 1), aspect, false, nullptr, false);
  }
  // The bitmap now holds the converted source, not the comparison image that ShowReferenceImage
  // marks with 1.
  bCompareShown = 0;
  return true;
}

bool ImagePaneModel::ShowReferenceImage() {
  if (!pCompareImage || bRgb) return false;
  CImg8 bitmap = BitmapRows(1);
  if (bitmap.IsEmpty() || pCompareImage->m_width != bitmap.m_width || pCompareImage->m_height != bitmap.m_height)
    return false;
  for (int32_t r = 0; r < bitmap.m_height; ++r) std::memcpy(bitmap.m_rows[r], pCompareImage->m_rows[r], size_t(bitmap.m_width));
  bCompareShown = 1;
  return true;
}

bool ImagePaneModel::ApplyImageFilter() {
  if (bLayerMode || bRgb || dib.Pixels() == nullptr) return false;
  // The filters see whole rows, padding bytes included.
  const ISize size = dib.GetDimensions(true);
  CImg8 rows;
  if (!rows.AttachBuffer(dib.Pixels(), size, 1, nullptr, 0)) return false;
  for (int32_t pass = 0; pass < nSmoothPasses; ++pass) {
    bool ok = true;
    rows.ApplyFilter(iSmoothKernel, iSmoothSize, fSmoothThreshold, &ok);
    // A failing pass ends the loop with the passes before it already applied to the bitmap.
    if (!ok) return false;
  }
  return true;
}
