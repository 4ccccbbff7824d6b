/*
 * Builds a side projection from the images of a series as they are saved, only when the output
 * format reads back as written. The first Add fixes the projection's depth and size through a
 * once-flag, so concurrent writer threads create it only once. Any later image that differs sets
 * an atomic spoilt flag, after which Projection returns null. WritePageSlice writes one 16-bit
 * page slice to TIFF straight from its page rows and feeds those same rows to the projection.
 */
#include "voi_export/model/written_side_image.h"

#include "formats/tiff.h"
#include "voi_export/model/export_rules.h"

WrittenSideImage::WrittenSideImage(int32_t format, int32_t highest)
    : on_(OutputFormatOf(format) && OutputFormatOf(format)->readsBackAsWritten), highest_(highest) {}

void WrittenSideImage::Add(int32_t n, const uint8_t* rows, int32_t bytes, int32_t width, int32_t height,
                           int64_t stride) {
  if (!on_ || !rows) return;
  // The first image to arrive, from whichever thread, fixes the projection's depth and size.
  std::call_once(made_, [&] { projection_ = SideProjection(bytes, width, height, highest_); });
  if (bytes != projection_.Bytes() || width != projection_.ImageWidth() || height != projection_.ImageHeight()) {
    // Once spoilt, the flag never clears; the image that spoilt it is not projected.
    spoilt_.store(true);
    return;
  }
  // Rows are addressed by byte stride, so padded rows work: row y starts at rows + y x stride.
  projection_.Project(n, [&](int32_t y) { return rows + y * stride; });
}

SideProjection* WrittenSideImage::Projection() {
  return on_ && !spoilt_.load() && projection_.Valid() ? &projection_ : nullptr;
}

bool WritePageSlice(MemManager& pages, int32_t z, const std::string& path, float pixelX, float pixelY,
                    const MakerBlock* maker, WrittenSideImage& side, int32_t number) {
  MemPage page;
  // Only 2-byte pages are written. The slice is attached as one plane and must not come back
  // empty.
  if (pages.BytesPerPixel() != 2 || !page.AttachPage(&pages, z, 1, 0, 0) || page.m_plane16.IsEmpty()) return false;
  const CImg16& plane = page.m_plane16;
  const auto* rows = reinterpret_cast<const uint8_t*>(plane.Row(0));
  int32_t err = 0;
  if (!WriteTiff(path.c_str(), rows, 2, plane.m_width, plane.m_height, pixelX, pixelY, 0, nullptr, maker, nullptr,
                 &err, nullptr, false, plane.m_stride))
    return false;
  // Only images whose file was written reach the projection.
  side.Add(number, rows, 2, plane.m_width, plane.m_height, plane.m_stride);
  return true;
}
