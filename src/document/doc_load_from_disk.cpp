// LoadFromDisk: a dataset into an Image3D of another size, pixel size and slice distance, without reader
// threads. The series is read block by block into an intermediate volume with integer binning
// (LoadSliceRange); each output slice is cut from it with scaling in x and y and interpolation in z.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "imaging/oblique_slice.h"
#include "imaging/paged_memory.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

// A plain status raised inside the load and caught by it.
struct LoadFailure {};

bool OffInteger(double v) { return std::fabs(v - std::round(v)) > 0.01; }

// The check texts of the descriptions, in their order; empty when the input may be loaded.
std::string CheckInput(const DatasetInfo& ds, const Image3D& image) {
  const ImgDscp* g = image.pImgDscpGlobal;
  const ImgDscp& o = image.dscp;
  if (!g) return "  Global image description in img3D is not initialized!";
  auto defined = [](const ImgDscp& d) {
    return d.width >= 1 && d.height >= 1 && d.NrSlice >= 1 && PixelSizeDefined(d.pixelSizeX) &&
           PixelSizeDefined(d.pixelSizeY) && PixelSizeDefined(d.pixelSizeZ) && ElementBytes(d.elementKind) != 0 &&
           std::isfinite(d.centreX) && std::isfinite(d.centreY) && std::isfinite(d.zStart) &&
           std::isfinite(d.offsetX) && std::isfinite(d.offsetY) && std::isfinite(d.offsetZ);
  };
  if (!defined(*g)) return "  Global image description in img3D is not properly defined!";
  if (!defined(o)) return "  Image description in img3D is not properly defined!";
  if (ds.iTotalSeq != g->NrSlice) return "  Inconsistent input (dsInfoOrig.iTotalSeq != img3D.pImgDscpGlobal->NrSlice)!";
  if (std::fabs(double(ds.iSeqStep) - double(g->pixelSizeZ) / g->pixelSizeX) > 0.1)
    return "  Inconsistent input (z-pixel is not multiple of x/y-pixel; or sequence step does not correspond to "
           "z/x-pixel ratio)!";
  if (std::fabs(g->pixelSizeX - g->pixelSizeY) > 1e-6f || std::fabs(o.pixelSizeX - o.pixelSizeY) > 1e-6f)
    return "  Non isotropical 2D pixel (global)!";
  if (image.pMemory && image.pPages) return "  Confusion, Both output arrays (in RAM and MemManager) are initialized! ";
  if (!image.pMemory && !image.pPages) return "  Output array (RAM or MemManager) is not initialized. ";
  return {};
}

// Output slice i into plane i of the memory output or page i of the paged one (rows of rowBytes).
bool StoreOutputSlice(const Image3D& image, int32_t i, const uint8_t* slice, size_t packedRow) {
  const ImgDscp& own = image.dscp;
  if (image.pMemory) {
    const size_t stride = std::max<size_t>(size_t(std::max(own.rowBytes, 0)), packedRow);
    uint8_t* plane = image.pMemory + stride * own.height * size_t(i);
    for (int32_t y = 0; y < own.height; ++y) std::memcpy(plane + stride * y, slice + packedRow * y, packedRow);
    return true;
  }
  MemPage page;
  if (!page.AttachPage(image.pPages, i, 0, 0, 0)) return false;
  const MemManager& pages = *image.pPages;
  if (pages.Size().cy < own.height || uint64_t(pages.Size().cx) * pages.BytesPerPixel() < packedRow) return false;
  for (int32_t y = 0; y < own.height; ++y)
    std::memcpy(static_cast<uint8_t*>(page.View()) + pages.RowBytes() * y, slice + packedRow * y, packedRow);
  return true;
}

// Every non-zero value counts once: 16-bit values in the bin of their high byte.
void CountHistogram(float* bins, const uint8_t* slice, size_t count, int32_t kind) {
  for (size_t k = 0; k < count; ++k) {
    if (kind == 2) {
      uint16_t v;
      std::memcpy(&v, slice + 2 * k, 2);
      if (v) bins[v >> 8] += 1;
    } else if (slice[k]) {
      bins[slice[k]] += 1;
    }
  }
}

}  // namespace

int32_t CPallaskopDoc::LoadFromDisk(const std::string& fileName, const DatasetInfo* dsInfo, Image3D* image,
                                    std::string& messages, int32_t mode, int32_t histogram, int32_t flipFlags,
                                    const PixelScaleRecord* scale, int32_t rgbMode, int32_t keepCentre) {
  messages = "Failed in LoadFromDisk(): \n";
  if (!image || !dsInfo) return 0;
  const std::string refusal = CheckInput(*dsInfo, *image);
  if (!refusal.empty()) {
    messages += refusal;
    return 0;
  }
  try {
    return LoadBlocks(fileName, *dsInfo, *image, messages, mode, histogram, flipFlags, scale,
                      ResolveGreyMode(rgbMode, iRgbToGray), keepCentre);
  } catch (const LoadFailure&) {
    return 0;
  } catch (const std::exception&) {
    messages += "  Exception caught. \n";
    return 0;
  }
}

int32_t CPallaskopDoc::LoadBlocks(const std::string& fileName, const DatasetInfo& dsInfo, Image3D& image,
                                  std::string& messages, int32_t mode, int32_t histogram, int32_t flipFlags,
                                  const PixelScaleRecord* scale, int32_t greyMode, int32_t keepCentre) {
  const ImgDscp& g = *image.pImgDscpGlobal;
  ImgDscp& own = image.dscp;
  const int32_t kind = own.elementKind;

  // Scales and binning.
  const double m = double(own.pixelSizeX) / g.pixelSizeX;
  const double o = double(own.pixelSizeZ) / g.pixelSizeZ;
  const int32_t nXY = m >= 1 ? int32_t(std::lround(m)) : 1;
  const int32_t nZ = o >= 1 ? int32_t(std::lround(o)) : 1;

  // The document as the loaders read it.
  pInterfile.reset();
  pRawHeader.reset();
  int8_t digits = int8_t(nSeqDigits);
  GetFilePrefix(fileName, 0, &digits, nullptr);
  if (IsValidDigitCount(digits)) nSeqDigits = uint8_t(digits);
  std::string reasons;
  if (!ReadImageFileInfo(fileName, reasons, &imgInfo, &iSeqCount, &iSeqFirst, &iSeqStep, nullptr, nullptr, nullptr,
                         nullptr, int8_t(nSeqDigits), greyMode)) {
    messages = platform::FormatC("Failed to retrieve dataset info for %s", fileName.c_str());
    return 0;
  }

  // Value range and Hounsfield rescaling: the dataset's records where they say more.
  own.rangeMax = g.rangeMax, own.rangeMin = g.rangeMin, own.huSlope = g.huSlope, own.huIntercept = g.huIntercept;
  {
    DatasetInfo info;
    AcquisitionRecord acquisition{};
    ReconstructionRecord reconstruction{};
    std::string ignored;
    if (IdentifyDataset(fileName, &info, ignored, 1, &acquisition, &reconstruction, nullptr, int8_t(nSeqDigits), 0)) {
      if (reconstruction.huSlope > 0) own.huSlope = reconstruction.huSlope, own.huIntercept = reconstruction.huIntercept;
      if (reconstruction.conversionMaximum > reconstruction.conversionMinimum)
        own.rangeMax = reconstruction.conversionMaximum, own.rangeMin = reconstruction.conversionMinimum;
    }
  }
  if (scale) {
    if (scale->resolutionX >= 1) imgInfo.biXPelsPerMeter = scale->resolutionX;
    if (scale->resolutionY >= 1) imgInfo.biYPelsPerMeter = scale->resolutionY;
  }
  if (imgInfo.biXPelsPerMeter < 1) imgInfo.biXPelsPerMeter = imgInfo.biYPelsPerMeter > 1 ? imgInfo.biYPelsPerMeter : 1000;
  if (imgInfo.biYPelsPerMeter < 1) imgInfo.biYPelsPerMeter = imgInfo.biXPelsPerMeter > 1 ? imgInfo.biXPelsPerMeter : 1000;

  const bool narrowed = g.elementKind == 2 && kind == 1;
  fDataMin = narrowed ? float(image.rangeLow) : 0.0f;
  fDataMax = narrowed ? float(image.rangeHigh) : 65535.0f;
  if (histogram && (kind == 1 || kind == 2)) {
    if (!image.pHistogram) image.pHistogram = std::make_unique<float[]>(kHistogramBins);
    std::fill(image.pHistogram.get(), image.pHistogram.get() + kHistogramBins, 0.0f);
  }

  // The least depth of the intermediate volume. With z interpolation a block must hold the planes
  // around at least one output slice, whatever the mode, or the loop would never advance.
  const bool zInterpolate = OffInteger(o) || OffInteger(own.offsetZ);
  int32_t K = int32_t(std::ceil(o));
  if (zInterpolate) K += o > 1 ? 2 : 1;
  else if (K > 1 && o >= 1) K = 1;  // whatever the mode: integer z binning needs one plane per output slice
  const bool xyResample = OffInteger(m) || OffInteger(own.offsetX) || OffInteger(own.offsetY);
  (void)mode;

  // The intermediate region.
  const int32_t xo = own.offsetX > 0 ? int32_t(std::lround(own.offsetX)) : 0;
  const int32_t yo = own.offsetY > 0 ? int32_t(std::lround(own.offsetY)) : 0;
  int32_t width = std::min({int32_t(std::lround(own.width * m)) + (xyResample ? 2 : 0), g.width, g.width - xo});
  int32_t height = std::min({int32_t(std::lround(own.height * m)) + (xyResample ? 2 : 0), g.height, g.height - yo});
  if (xyResample || nXY > 1) width = (width + nXY - 1) / nXY, height = (height + nXY - 1) / nXY;
  if (width < 1 || height < 1) {
    messages += "\n  The region lies outside the dataset.";
    return 0;
  }

  // The depth the memory allows, sized before allocating.
  const int64_t planeBytes = int64_t(width) * height * kind;
  const platform::PhysicalMemory memory = memoryStatus();
  const double budget = std::max(0.9 * double(memory.available), double(memory.available) - 2e8);
  const int64_t needed = zInterpolate ? (int64_t(std::lround(own.NrSlice * o)) + nZ - 1) / nZ : own.NrSlice;
  int32_t depth = int32_t(std::ceil(std::min(budget, double(needed) * planeBytes) / double(planeBytes)));
  auto tooSmall = [&] {
    messages += platform::FormatC("\n  Failed to allocate minimum intermediate 3D volume of %d x %d x %d x %d (%.2fMB)",
                                  K, width, height, kind, double(K) * planeBytes / 1e6);
    messages += platform::FormatC("\n  Current available memory is: %.2f MB ", double(memory.available) / 1e6);
    return 0;
  };
  VolumeBuffer volume;
  for (;;) {
    if (depth < K) return tooSmall();
    const float ox = float(xo) / nXY, oy = float(yo) / nXY;
    const int32_t made = kind == 2 ? volume.AllocateVolume<uint16_t>(depth, width, height, 1, ox, oy, 0, 0, 0, 0, 1)
                                   : volume.AllocateVolume<uint8_t>(depth, width, height, 1, ox, oy, 0, 0, 0, 0,
                                                                    uint8_t(kind == 3 ? 3 : 1));
    if (made && !volume.IsEmpty()) break;
    depth -= std::max(depth / 20, 1);
  }
  volume.m_ratioYX = g.pixelSizeY / g.pixelSizeX;
  volume.m_ratioZX = float(nZ * double(g.pixelSizeZ) / (nXY * double(g.pixelSizeX)));
  volume.m_pixelSize = float(nXY * double(g.pixelSizeX));
  // The voxel coordinates are those of the binned dataset, so its centre is the dataset's.
  volume.m_centreX = g.centreX / nXY;
  volume.m_centreY = g.centreY / nXY;

  const auto progress = MakeProgressWindow();
  progress->Show();
  progress->SetText(platform::FormatC("Load %s", fileName.c_str()));
  progress->SetPercent(0);

  float centreX = own.centreX, centreY = own.centreY;
  if (!keepCentre) {
    if (std::fabs(double(own.width) * own.pixelSizeX - double(g.width) * g.pixelSizeX) > g.pixelSizeX)
      centreX = float((own.offsetX + g.centreX) * g.pixelSizeX / own.pixelSizeX);
    if (std::fabs(double(own.height) * own.pixelSizeY - double(g.height) * g.pixelSizeY) > g.pixelSizeY)
      centreY = float((own.offsetY + g.centreY) * g.pixelSizeY / own.pixelSizeY);
  }
  const float cutScale = float(m / nXY);
  const size_t outRow = size_t(own.width) * kind;
  std::vector<uint8_t> slice(outRow * own.height);

  for (int32_t i = 0; i < own.NrSlice;) {
    if (progress->PumpAndCancelled()) {
      messages += "\nCancelled.";
      return 0;
    }
    const int32_t a = int32_t((double(own.zStart) / own.pixelSizeZ + i) * o);
    // With z interpolation the block starts one plane early: a cut interpolates only between planes
    // that both lie inside the block, and the first plane of a block is its border.
    const int32_t start = zInterpolate ? std::max(a - 1, 0) : a;
    const bool reachesEnd = int64_t(start) + int64_t(depth) * nZ >= g.NrSlice;
    progress->SetText(platform::FormatC("Load %d slices for slice %d: %s", depth, i, platform::NameOf(fileName).c_str()));
    std::string rangeMessages;
    if (!LoadSliceRange(rangeMessages, fileName, depth, iSeqFirst + start * std::max(iSeqStep, 1), 0,
                        kind == 2 ? nullptr : &volume, kind == 2 ? &volume : nullptr, int32_t(fDataMin),
                        int32_t(fDataMax), o >= 1 && K > 1, progress.get(), flipFlags, nullptr, scale, greyMode)) {
      messages += rangeMessages;
      messages += platform::FormatC("\n   Failed to refill intermediate 3D image buffer (%d x %d x %d, starting sequence: %d).",
                                    width, height, depth, start);
      return 0;
    }
    const int32_t blockFirst = i;
    for (; i < own.NrSlice; ++i) {
      const double zLocal = (double(i) * own.pixelSizeZ + own.zStart - double(start) * g.pixelSizeZ) /
                            (nZ * double(g.pixelSizeZ));
      // The slices whose planes the block holds; the block that reaches the series' end takes the rest.
      if (!reachesEnd && (zInterpolate ? zLocal >= depth - 1 : i - blockFirst >= depth)) break;
      const float z = float(zLocal);
      const ISize size{own.width, own.height};
      const int32_t cut =
          kind == 2 ? ExtractObliqueSlice(volume, {0, 0, z}, {1, 0, 0}, {0, 1, 0},
                                          reinterpret_cast<uint16_t*>(slice.data()), &size, &centreX, &centreY,
                                          cutScale, cutScale, 1, nullptr)
                    : ExtractObliqueSlice(volume, {0, 0, z}, {1, 0, 0}, {0, 1, 0}, slice.data(), &size, &centreX,
                                          &centreY, cutScale, cutScale, 1, nullptr);
      if (!cut || !StoreOutputSlice(image, i, slice.data(), outRow)) {
        messages += platform::FormatC("\n  Failed in loading slice %d from intermediate buffer ( %d x %d x%d, starting sequence: %d) ",
                                      i, width, height, depth, start);
        return 0;
      }
      if (image.pHistogram) CountHistogram(image.pHistogram.get(), slice.data(), size_t(own.width) * own.height, kind);
    }
    if (i == blockFirst) return tooSmall();  // a block that covers no slice would be read again forever
  }
  return 1;
}
