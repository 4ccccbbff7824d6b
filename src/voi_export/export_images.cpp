/*
 * Turns the open document into what an export writes. VolumeSource decides once, in its
 * constructor, whether to read the shown pages (8 or 16 bits per pixel) or the single-channel
 * 8-bit buffer, then copies transaxial, coronal or sagittal images out of it into images the
 * caller has already sized. The free functions read the display window, calibration and palette
 * from the document, and look up each format's row in the output-format table to pick a writer. A
 * VolumeSource keeps only pointers into the document's volume, so that volume must stay loaded
 * while it is used.
 */
#include "voi_export/export_images.h"

#include <algorithm>
#include <cstring>

#include "document/pallaskop_doc.h"
#include "formats/colour_map.h"
#include "formats/display_bitmap.h"
#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "formats/tiff.h"

// An RGB volume, pages of any other pixel width, and a missing, empty or multi-channel buffer all
// leave bits_ at 0, so Valid() is false. Pages win over the memory buffer, and the buffer path
// always reads 8 bits.
VolumeSource::VolumeSource(CPallaskopDoc& doc) {
  if (doc.Dataset().bRgbVolume) return;
  if (MemManager* pages = doc.ShownVolumePages()) {
    if (pages->BytesPerPixel() != 1 && pages->BytesPerPixel() != 2) return;
    pages_ = pages;
    bits_ = pages->BytesPerPixel() * 8;
    width_ = pages->Size().cx;
    height_ = pages->Size().cy;
    slices_ = pages->PageCount();
    return;
  }
  const VolumeBuffer* volume = doc.Dataset().pVolume.get();
  if (!volume || volume->IsEmpty() || volume->m_channels != 1) return;
  memory_ = volume;
  bits_ = 8;
  width_ = volume->m_width;
  height_ = volume->m_height;
  slices_ = volume->m_depth;
}

// Each overload refuses an image of the other sample width, so an 8-bit image is never filled from
// 16-bit pages or the reverse.
bool VolumeSource::Fetch(SaveOrientation o, int32_t k, CImg8& image) const {
  return bits_ == 8 && FetchAs(o, k, image);
}

bool VolumeSource::Fetch(SaveOrientation o, int32_t k, CImg16& image) const {
  return bits_ == 16 && FetchAs(o, k, image);
}

template <typename T>
bool VolumeSource::FetchAs(SaveOrientation o, int32_t k, CImg<T, float>& image) const {
  // The target's size, not the volume's, sets how many rows and columns are copied.
  if (image.IsEmpty()) return false;
  // Row y of slice z, or null when it cannot be read (the caller writes zeros).
  const auto copyRow = [&](T* out, const T* row, int32_t count) {
    if (row)
      std::memcpy(out, row, size_t(count) * sizeof(T));
    else
      std::fill(out, out + count, T{});
  };
  if (memory_) {
    // A row past the buffer's height or depth comes back null and is written as zeros.
    const auto row = [&](int32_t y, int32_t z) -> const T* {
      return y < memory_->m_height && z < memory_->m_depth ? memory_->Row<const T>(y, z) : nullptr;
    };
    switch (o) {
      case kSaveTransaxial:
        for (int32_t y = 0; y < image.m_height; ++y) copyRow(image.Row(y), row(y, k), image.m_width);
        return true;
      // Coronal: image row z is row k of slice z. For example, k = 10 stacks row 10 of slices 0,
      // 1, 2 and so on as the image's rows.
      case kSaveCoronal:
        for (int32_t z = 0; z < image.m_height; ++z) copyRow(image.Row(z), row(k, z), image.m_width);
        return true;
      // Sagittal: pixel (y, z) is element k of row y of slice z. It is copied one pixel at a time
      // because that column is not contiguous.
      case kSaveSagittal:
        for (int32_t z = 0; z < image.m_height; ++z)
          for (int32_t y = 0; y < image.m_width; ++y) {
            const T* r = row(y, z);
            image.Row(z)[y] = r ? r[k] : T{};
          }
        return true;
    }
    return false;
  }
  MemPage page;
  // plane() picks the 8- or 16-bit plane of the mapped page at compile time to match T.
  const auto plane = [&]() -> CImg<T, float>& {
    if constexpr (sizeof(T) == 1)
      return page.m_plane8;
    else
      return page.m_plane16;
  };
  switch (o) {
    case kSaveTransaxial:
      // Any slice that cannot be mapped fails the whole fetch.
      if (!page.AttachPage(pages_, k, 1, 0, 0)) return false;
      for (int32_t y = 0; y < image.m_height; ++y) copyRow(image.Row(y), plane().Row(y), image.m_width);
      return true;
    case kSaveCoronal:
      for (int32_t z = 0; z < image.m_height; ++z) {
        // Coronal maps slice z with row k selected, and then copies the plane's row 0.
        if (!page.AttachPage(pages_, z, 1, k, 1)) return false;
        copyRow(image.Row(z), plane().Row(0), image.m_width);
      }
      return true;
    case kSaveSagittal:
      for (int32_t z = 0; z < image.m_height; ++z) {
        if (!page.AttachPage(pages_, z, 1, 0, 0)) return false;
        for (int32_t y = 0; y < image.m_width; ++y) image.Row(z)[y] = plane().Row(y)[k];
      }
      return true;
  }
  return false;
}

// Copies the view's window bounds, colour range, colour map type and gamma, in that order.
DisplayWindow ExportWindowOf(const CPallaskopDoc& doc) {
  const auto& v = doc.View();
  return {v.fWindowLow, v.fWindowHigh, v.iColorLow, v.iColorHigh, v.iColorType, v.iGamma};
}

Calibration ExportCalibrationOf(const CPallaskopDoc& doc, int sourceBits) {
  const auto& d = doc.Dataset();
  Calibration c;
  c.datasetType = d.dsInfoOrig.iDatasetType;
  c.sourceBits = d.imgInfo.biBitCount;
  // Set only when the viewing mode is at least kView3D and the caller's source is 8-bit.
  c.eightBitInMemory = d.ViewingMode >= kView3D && sourceBits == 8;
  c.huSlope = d.recRecord.huSlope;
  c.huIntercept = d.recRecord.huIntercept;
  c.inversion = d.recRecord.valueInversion;
  c.csMinimum = d.recRecord.conversionMinimum;
  c.csMaximum = d.recRecord.conversionMaximum;
  c.noMinMaxScaling = d.recRecord.noMinMaxScaling != 0;
  return c;
}

std::vector<RgbQuad> ExportPalette(const CPallaskopDoc& doc, bool noPalette) {
  std::vector<RgbQuad> palette(256);
  const auto& d = doc.Dataset();
  // With noPalette the dataset's palette is cut to 256 entries and padded with zero entries. A
  // dataset without a palette gets an identity grey ramp.
  if (noPalette) {
    if (d.pPalette && d.nPaletteEntries > 0) {
      palette.assign(d.pPalette.get(), d.pPalette.get() + std::min(d.nPaletteEntries, 256));
      palette.resize(256);
      return palette;
    }
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return palette;
  }
  const auto& v = doc.View();
  const DisplayWindow window{0, 255, 0, 255, v.iColorType, v.iGamma};
  // A copy of the colour map over the full window: the panes' own tables stay as they are.
  CDib dib;
  // When gamma acts, the table built here is not used, so the gamma passed then does not matter.
  dib.Create({1, 1}, 8, v.iColorType, 0, 255, -1, -1, GammaActs(window) ? 50 : v.iGamma, 0, nullptr);
  // Falls back to a grey ramp when gamma acts or the table is missing or short. The inverse gamma
  // map reverses the ramp, so its entry 0 is grey 255.
  if (GammaActs(window) || !dib.ColorTable() || dib.GetPaletteSize() < 256) {
    const bool inverted = v.iColorType == kColorMapGammaInverse;
    for (int i = 0; i < 256; ++i) {
      const uint8_t g = uint8_t(inverted ? 255 - i : i);
      palette[size_t(i)] = {g, g, g, 0};
    }
    return palette;
  }
  std::copy(dib.ColorTable(), dib.ColorTable() + 256, palette.begin());
  return palette;
}

// An unknown format gives packed rows (alignment 1).
int32_t ExportRowAlignment(int32_t format) {
  const OutputFormat* row = OutputFormatOf(format);
  return row ? row->rowAlignment : 1;
}

bool FillMakerBlock(const std::optional<std::pair<int32_t, int32_t>>& range, MakerBlock& block) {
  if (!range) return false;
  // The range's first and second values become the block's bounds, with 0 as the third argument.
  block = MakeMakerBlock(range->first, range->second, 0);
  return true;
}

int32_t WriteExportImage(const std::string& path, int32_t format, const CImg8& image, float pixelX, float pixelY,
                         const std::vector<RgbQuad>& palette, const MakerBlock* maker) {
  int32_t err = 0;
  MakerBlock block{};
  if (maker) block = *maker;
  int ok = 0;
  const OutputFormat* row = OutputFormatOf(format);
  // Unknown formats, and formats whose samples are not 8-bit, give -1 before anything is written.
  // A tif row gives -1 below.
  if (!row || row->sampleBits != 8) return -1;
  switch (row->writer) {
    case ImageWriter::kBmp:
      ok = WriteBmp(path.c_str(), image.Row(0), image.m_width, image.m_height, pixelX, pixelY, 256,
                    palette.size() >= 256 ? palette.data() : nullptr, maker ? &block : nullptr, &err, 1);
      break;
    case ImageWriter::kPicture:
      // The last flag is true whenever the rows are padded, that is when the stride differs from
      // the width.
      ok = WriteGdiplusImage(path.c_str(), 100, true, image.Row(0), image.m_width, image.m_height, pixelX, pixelY,
                             maker, image.m_stride != image.m_width, &err);
      break;
    case ImageWriter::kTiff: return -1;
  }
  // A failure for which the writer set no error code is reported as -4.
  return ok ? 0 : (err != 0 ? err : -4);
}

int32_t WriteExportImage(const std::string& path, int32_t format, const CImg16& image, float pixelX, float pixelY,
                         const MakerBlock* maker, const TiffTagRecord* tags) {
  const OutputFormat* row = OutputFormatOf(format);
  // Only a 16-bit row written by the tif writer is accepted.
  if (!row || row->sampleBits != 16 || row->writer != ImageWriter::kTiff) return -1;
  int32_t err = 0;
  // Without tags a default record is used. Each optional tag is passed only when present, and the
  // offsets only at a level above 0.
  const TiffTagRecord none;
  const TiffTagRecord& t = tags ? *tags : none;
  const int ok = WriteTiff(path.c_str(), reinterpret_cast<const uint8_t*>(image.Row(0)), 2, image.m_width,
                           image.m_height, pixelX, pixelY, 0, nullptr, maker, t.level > 0 ? &t.offsets : nullptr, &err,
                           t.tagF003 ? &t.tagF003 : nullptr, false, image.m_stride, t.level,
                           t.hasExtraShift ? &t.extraShift : nullptr, t.hasF016 ? &t.tagF016 : nullptr);
  return ok ? 0 : (err != 0 ? err : -4);
}

void WriteSideImage(CPallaskopDoc& doc, WrittenSideImage& side, const std::string& startFile, uint8_t digits,
                    const std::vector<int32_t>& numbers) {
  // A projection gathered while the images were written is used directly. Otherwise the document
  // builds the side image from the files.
  if (SideProjection* projection = side.Projection())
    doc.CreateSprFile(startFile, digits, *projection, numbers);
  else
    doc.CreateSprFile(startFile, nullptr, digits);
}
