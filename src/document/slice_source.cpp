/*
 * Chooses where slices are cut. RamSliceSource describes the 8-bit volume in memory,
 * ViewSliceSource falls back to the bin's pages from BinPages when that source is invalid, and
 * LoadedRows caps the rows by the slices read so far.
 */
#include "document/slice_source.h"

#include <algorithm>

#include "document/pallaskop_doc.h"
#include "document/volume_storage.h"

SliceSource RamSliceSource(const CPallaskopDoc& doc) {
  SliceSource source;
  const VolumeBuffer* volume = doc.Dataset().pVolume.get();
  if (!doc.Dataset().bVolumeInRam || !volume || volume->m_rows.empty() || volume->m_rows[0] == nullptr ||
      volume->m_depth < 1)
    return source;
  source.volume = volume;
  // Any channel count other than 3 counts as one channel here, while rowLength still multiplies by
  // the stored count.
  source.channels = volume->m_channels == 3 ? 3 : 1;
  source.rowLength = volume->m_width * volume->m_channels;
  source.rows = volume->m_height;
  source.depth = volume->m_depth;
  source.bytesPerSample = 1;
  return source;
}

SliceSource ViewSliceSource(CPallaskopDoc& doc, int32_t bin) {
  SliceSource source = RamSliceSource(doc);
  if (source.IsValid()) return source;
  MemManager* pages = BinPages(doc, bin);
  if (!pages || !pages->IsOpen()) return source;
  source.pages = pages;
  source.channels = doc.Dataset().bRgbVolume ? 3 : 1;
  source.rowLength = pages->Size().cx;
  source.rows = pages->Size().cy;
  source.depth = pages->PageCount();
  source.bytesPerSample = pages->BytesPerPixel();
  return source;
}

int32_t LoadedRows(const CPallaskopDoc& doc, const SliceSource& source) {
  const int32_t loaded =
      doc.Dataset().ViewingMode == kView3DVoi ? doc.Dataset().iVoiSlicesLoaded : doc.Dataset().iSlicesLoaded;
  // A job that has read 40 slices of a 100-slice source gives 40; the result never exceeds depth.
  return std::min(loaded, source.depth);
}
