// The common matrix of the registration: one voxel grid for both sides, sized for the memory; reading
// every channel into it, the display ranges, the view buffers and moving a volume to pages and back.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "dataset/file_names.h"
#include "platform/numbers.h"
#include "registration/model/reg3d_session.h"

namespace reg3d {

namespace {

// Bytes per voxel of an element kind: 1, 2, 3 (colour) or 4 (float).
int32_t KindBytes(int32_t kind) { return kind >= 1 && kind <= 4 ? kind : 0; }

// Rounds up to a multiple of 4: 13 gives 16 and 16 stays 16.
int64_t RoundUp4(int64_t v) { return (v + 3) / 4 * 4; }
// Integer ceiling for positive b: 10 and 4 give 3.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Replaces the reference's pixel size by a whole multiple or fraction of the target's when the two
// are within 1% of such a ratio.
void SnapPixelSize(float target, float& reference) {
  if (!(target > 0 && reference > 0)) return;
  const double r = std::max(target, reference) / double(std::min(target, reference));
  // Only a ratio at or just above a whole number snaps. Target 1.0 with reference 0.333 gives r ≈
  // 3.003, so the reference becomes 1/3; r = 2.995 is left alone.
  if (r - std::trunc(r) >= 0.01) return;
  // A smaller reference becomes the target divided by the whole ratio, and a larger one becomes a
  // whole multiple of it.
  reference = target > reference ? float(target / std::trunc(double(target) / reference))
                                 : float(std::trunc(double(reference) / target) * target);
}

}  // namespace

// Takes 90% of the reported free memory, so 1000 gives 900. An unknown or zero amount gives no
// budget, and ConfigureCommonMatrix then fails.
std::optional<uint64_t> CommonMatrixBudget(std::optional<uint64_t> available) {
  if (!available || *available == 0) return std::nullopt;
  return uint64_t(double(*available) * 0.9);
}

// Picks a whole factor n that divides each dimension by ceiling, with the width rounded up to 4.
// The goal is a volume whose voxels times N bytes lie near P³ and within the budget. For 1024³, N
// 1 and P 256, n starts at 4; the size equals M exactly, so the walk stops and the result is {4,
// 256, 256, 256}.
std::optional<Downsizing> ChooseDownsizing(int32_t width, int32_t height, int32_t depth, int64_t N,
                                           int32_t P, uint64_t budget) {
  if (width < 1 || height < 1 || depth < 1 || N < 1 || P < 1) return std::nullopt;
  // The unrounded width serves only to fix which side of the target the start lies on.
  auto size = [&](int64_t n, bool roundWidth) {
    const int64_t w = roundWidth ? RoundUp4(CeilDiv(width, n)) : CeilDiv(width, n);
    return double(w) * double(CeilDiv(height, n)) * double(CeilDiv(depth, n)) * double(N);
  };
  auto result = [&](int64_t n) {
    return Downsizing{int32_t(n), int32_t(RoundUp4(CeilDiv(width, n))), int32_t(CeilDiv(height, n)),
                      int32_t(CeilDiv(depth, n))};
  };
  double M = double(P) * P * P;
  // The target of P³ bytes is lowered to budget/N when the budget cannot hold it.
  if (double(N) * M > double(budget)) M = double(budget) / double(N);
  int64_t n = std::max<int64_t>(1, int64_t(double(width) / P + 0.5));
  // When the whole volume is under 1.5 times the target, it is kept at full resolution.
  if (M * 1.5 > double(width) * height * depth * double(N)) {
    n = 1;
  } else {
    const bool below = size(n, false) < M;
    const int64_t largest = std::max({width, height, depth});
    for (;;) {
      const double s = size(n, true);
      // The walk stops once the rounded size has crossed to the other side of M from the start.
      if ((s < M) != below) break;
      if (s < M) {
        // It shrinks n only while the size is under 0.6 M, and never below 2. It grows n only
        // while the size is over 1.6 M, and never beyond the largest dimension.
        if (s < 0.6 * M && n > 2) --n;
        else break;
      } else if (s > 1.6 * M && n < largest) {
        ++n;
      } else {
        break;
      }
    }
  }
  // Whatever the walk found, volumes beyond the budget are never taken.
  const int64_t largest = std::max({width, height, depth});
  while (size(n, true) > double(budget) && n < largest) ++n;
  // Even n equal to the largest dimension can exceed the budget; then there is no result.
  if (size(n, true) > double(budget)) return std::nullopt;
  return result(n);
}

// Expects 256 bins. The total leaves out bin 0. From the highest non-empty bin it walks down,
// adding counts, until they exceed 0.1% of the total; the last bin before that becomes the display
// maximum.
void ApplyAutoRange(const float* h, int32_t elementKind, ChannelDisplay& display) {
  double sum = 0;
  for (int b = 1; b < 256; ++b) sum += h[b];
  int t = 0;
  for (int b = 255; b >= 0; --b)
    if (h[b] > 0) {
      t = b;
      break;
    }
  const double threshold = 0.001 * sum;
  int lowest = t;
  double held = 0;
  for (int b = t; b >= 2; --b) {
    held += h[b];
    // If the top bin alone exceeds the threshold, lowest stays at that bin; the walk never goes
    // below bin 2.
    if (held > threshold) break;
    lowest = b;
  }
  const int64_t full = elementKind == 2 ? 65535 : 255;
  display.autoMin = 0;
  if (lowest < 255) {
    // Scales the bin to the kind's full range: bin 200 gives 199 for 8-bit and 51199 for 16-bit.
    display.autoMax = display.displayMax = int32_t(full * lowest / 256);
  } else {
    // Here only autoMax changes; displayMax keeps its old value.
    display.autoMax = int32_t(full);
  }
}

// Returns 1 once the common grid and every channel's block are set, else 0. Both sides need a
// first file name of at least 4 characters, a descriptor at least 4 wide, and a non-zero state.
int32_t Reg3DSession::ConfigureCommonMatrix(bool useTarget, std::optional<uint64_t> budget) {
  RegSideData& t = side[kTarget];
  RegSideData& r = side[kReference];
  for (const RegSideData* d : {&t, &r})
    if (d->files[0].size() < 4 || !d->dscp || d->dscp->width < 4 || d->dscp->height < 1 || d->dscp->NrSlice < 1 ||
        d->state == 0)
      return 0;
  CopyOptions(false);
  common = std::make_unique<ImgDscp>();
  ImgDscp& c = *common;
  c.elementKind = 0;
  // S supplies the grid's pixel size; O is only fitted into it.
  ImgDscp& S = useTarget ? *t.dscp : *r.dscp;
  ImgDscp& O = useTarget ? *r.dscp : *t.dscp;
  if (!budget) return 0;

  // The snap writes the reference descriptors in place, before either side's sizes are checked as
  // defined.
  SnapPixelSize(t.dscp->pixelSizeX, r.dscp->pixelSizeX);
  SnapPixelSize(t.dscp->pixelSizeY, r.dscp->pixelSizeY);
  SnapPixelSize(t.dscp->pixelSizeZ, r.dscp->pixelSizeZ);
  if (!PixelSizeDefined(S.pixelSizeX) || !PixelSizeDefined(S.pixelSizeY) || !PixelSizeDefined(O.pixelSizeX) ||
      !PixelSizeDefined(O.pixelSizeY) || !PixelSizeDefined(S.pixelSizeZ) || !PixelSizeDefined(O.pixelSizeZ))
    return 0;

  // Converts O's size into S pixels. For S 512 at 0.5 and O 300 at 1.0, other is 600, which
  // differs from 512 by more than 4, so 600 is kept. Within 4 pixels, S's size is used.
  auto extent = [](int32_t sSize, int32_t oSize, float sPx, float oPx) {
    const int64_t other = int64_t(double(oSize) * oPx / sPx + 0.5);
    return std::llabs(other - sSize) <= 4 ? int64_t(sSize) : std::max<int64_t>(other, sSize);
  };
  const int64_t width = RoundUp4(extent(S.width, O.width, S.pixelSizeX, O.pixelSizeX));
  const int64_t height = extent(S.height, O.height, S.pixelSizeY, O.pixelSizeY);
  c.pixelSizeX = S.pixelSizeX;
  c.pixelSizeY = S.pixelSizeY;
  c.pixelSizeZ = S.pixelSizeX;
  const float zmin = std::min(S.zStart, O.zStart);
  const float zmax = std::max(float(S.NrSlice) * S.pixelSizeZ + S.zStart, float(O.NrSlice) * O.pixelSizeZ + O.zStart);
  // Depth spans both z ranges. S starting at 0 with 100 slices of 1.0 ends at 100; O starting at
  // -10 with 50 slices of 2.0 ends at 90. That gives 110 slices at a z pixel of 1.0.
  const int64_t depth = int64_t((zmax - zmin) / c.pixelSizeZ + 0.5);
  if (width > INT32_MAX || height > INT32_MAX || depth < 1 || depth > INT32_MAX) return 0;
  c.width = int32_t(width);
  c.height = int32_t(height);
  c.NrSlice = int32_t(depth);
  c.centreX = float(c.width) / 2;
  c.centreY = float(c.height) / 2;
  c.zStart = zmin;

  int64_t N = 0;
  for (const RegSideData* d : {&t, &r}) {
    const int32_t bytes = d->dscp->elementKind;
    // N sums the bytes per voxel of every channel on both sides; kinds above 3 count as 1, and so
    // does kind 0.
    N += int64_t(d->Count()) * (bytes > 3 ? 1 : std::max(bytes, 1));
  }
  const auto down = ChooseDownsizing(c.width, c.height, c.NrSlice, N, options.previewDimension, *budget);
  if (!down) return 0;

  for (RegSideData* d : {&t, &r}) {
    const ImgDscp& src = *d->dscp;
    for (int k = 0; k < kMaxChannels; ++k) {
      RegChannel* ch = d->Channel(k);
      // Slots with a file name of 3 or fewer characters are left unallocated.
      if (!ch || d->files[k].size() <= 3) continue;
      FreeRegVolume(*ch);
      Image3D& image = ch->image;
      ImgDscp& v = image.dscp;
      image.pImgDscpGlobal = d->dscp.get();
      v = ImgDscp{};
      v.elementKind = src.elementKind;
      v.rangeMax = src.rangeMax;
      v.rangeMin = src.rangeMin;
      v.width = down->width;
      v.height = down->height;
      v.NrSlice = down->depth;
      v.rowBytes = down->width * KindBytes(src.elementKind);
      v.pixelSizeX = float(down->n) * c.pixelSizeX;
      v.pixelSizeY = float(down->n) * c.pixelSizeY;
      v.pixelSizeZ = v.pixelSizeX;
      v.centreX = float(v.width) / 2;
      v.centreY = float(v.height) / 2;
      v.zStart = c.zStart;
      // The offsets, in source pixels, put the loaded grid's centre on the source centre.
      v.offsetX = (src.pixelSizeX * src.centreX - float(v.width / 2) * v.pixelSizeX) / src.pixelSizeX;
      v.offsetY = (src.pixelSizeY * src.centreY - float(v.height / 2) * v.pixelSizeY) / src.pixelSizeY;
      v.offsetZ = c.zStart / c.pixelSizeZ;
      const uint64_t bytes = uint64_t(v.rowBytes) * uint64_t(v.height) * uint64_t(v.NrSlice);
      ch->memory = platform::OwnedBlock(size_t(bytes));
      // A failed block returns 0 and leaves channels already allocated in place.
      if (!ch->memory) return 0;
      image.pMemory = ch->memory.Data();
    }
  }
  // The shift bound of a record picked up now is that of the loaded volumes.
  volDims = {down->width, down->height, down->depth};
  return 1;
}

void Reg3DSession::UndoLoad() {
  for (RegSideData& d : side) {
    // Setting state back to the channel count drops the 100+ marker that LoadPreviewVolumes sets.
    d.state = d.Count();
    for (auto& ch : d.channels)
      if (ch) {
        FreeRegVolume(*ch);
        ch->image.pImgDscpGlobal = nullptr;
      }
  }
  FreeViewBuffers();
  common.reset();
  commonMatrix = false;
}

// Loads target then reference into the blocks that ConfigureCommonMatrix made, skipping channels
// without one. The first failure appends a reason and returns 0, leaving states set by earlier
// sides.
int32_t Reg3DSession::LoadPreviewVolumes(std::string& messages) {
  if (!document_) return 0;
  try {
    for (int s : {kTarget, kReference}) {
      RegSideData& d = side[s];
      if (!d.dscp) return 0;
      PixelScaleRecord scale;
      // Resolution is 1000 over the pixel size, rounded, so 0.5 gives 2000.
      scale.resolutionX = int32_t(1000.0 / d.dscp->pixelSizeX + 0.5);
      scale.resolutionY = int32_t(1000.0 / d.dscp->pixelSizeY + 0.5);
      // Only the target is flipped: bit 1 for X, bit 2 for Y.
      const int32_t flip = s == kTarget ? (flipX ? 1 : 0) | (flipY ? 2 : 0) : 0;
      const int count = d.Count();
      int loaded = 0;
      for (int k = 0; k < kMaxChannels; ++k) {
        RegChannel* ch = d.Channel(k);
        if (!ch || !ch->image.pMemory) continue;
        std::string reason;
        if (!document_->LoadFromDisk(d.files[k], d.dsInfo, ch->image, reason, flip, scale, rgbToGrey,
                                     fixedGeometry)) {
          messages += platform::FormatC("\n   Failed to load for preview for %s: \n  Possible reason: %s ", d.files[k].c_str(),
                             reason.c_str());
          return 0;
        }
        ++loaded;
      }
      // 100 plus the number of channels loaded, capped at the channel count, marks the side as
      // loaded.
      d.state = 100 + std::min(loaded, count);
    }
  } catch (const std::exception&) {
    messages += "\nException caught. ";
    return 0;
  }
  commonMatrix = BothLoaded();
  return commonMatrix ? 1 : 0;
}

void Reg3DSession::AutoRangeAll() {
  for (RegSideData& d : side)
    for (auto& ch : d.channels) {
      if (!ch || !ch->image.pHistogram) continue;
      const int kind = ch->image.dscp.elementKind;
      // Only 8- and 16-bit channels that have a histogram get an automatic range.
      if (kind == 1 || kind == 2) ApplyAutoRange(ch->image.pHistogram.get(), kind, ch->display);
    }
}

bool Reg3DSession::AllocateViewBuffers() {
  try {
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < kMaxChannels; ++k) {
        auto& buffers = viewBuffers[s][k];
        // Every slot is emptied first, so missing channels end with empty buffers.
        for (auto& b : buffers) b.clear();
        const RegChannel* ch = side[s].Channel(k);
        if (!ch) continue;
        const ImgDscp& v = ch->image.dscp;
        const size_t e = size_t(KindBytes(v.elementKind));
        // A 256×256×100 16-bit volume gives 131072 bytes for XY and 51200 each for XZ and ZY.
        buffers[kViewXY].assign(size_t(v.width) * v.height * e, 0);
        buffers[kViewXZ].assign(size_t(v.width) * v.NrSlice * e, 0);
        buffers[kViewZY].assign(size_t(v.NrSlice) * v.height * e, 0);
      }
  } catch (const std::bad_alloc&) {
    // A failed allocation frees all buffers, not just the one that failed.
    FreeViewBuffers();
    return false;
  }
  return true;
}

void Reg3DSession::FreeViewBuffers() {
  for (auto& perSide : viewBuffers)
    for (auto& perChannel : perSide)
      for (auto& b : perChannel) std::vector<uint8_t>().swap(b);
}

// Moves a volume between one contiguous block and per-slice pages in either direction, returning 1
// when it is already in place. A failure partway leaves the source side untouched.
int32_t Reg3DSession::MoveRegVolume(RegChannel& channel, bool toMemory) {
  Image3D& image = channel.image;
  const ImgDscp& v = image.dscp;
  const int32_t e = KindBytes(v.elementKind);
  if (v.width < 1 || v.height < 1 || v.NrSlice < 1 || e == 0) return 0;
  const size_t rowBytes = size_t(v.width) * e;
  const size_t sliceBytes = rowBytes * v.height;
  if (toMemory) {
    if (image.pMemory) return 1;
    if (!channel.pages) return 0;
    platform::OwnedBlock block(sliceBytes * v.NrSlice);
    if (!block) return 0;
    for (int32_t z = 0; z < v.NrSlice; ++z) {
      MemPage page;
      if (!page.AttachPage(channel.pages.get(), z, 1, 0, 0)) return 0;
      const auto* from = static_cast<const uint8_t*>(page.View());
      for (int32_t y = 0; y < v.height; ++y)
        std::memcpy(block.Data() + z * sliceBytes + y * rowBytes, from + y * channel.pages->RowBytes(), rowBytes);
    }
    // The pages are released only after every slice has been copied.
    channel.pages->CloseMapping();
    channel.pages.reset();
    image.pPages = nullptr;
    channel.memory = std::move(block);
    image.pMemory = channel.memory.Data();
    return 1;
  }
  if (image.pPages) return 1;
  if (!image.pMemory) return 0;
  // Pages of the volume's own element size: colour rows as bytes three times as wide, floats as floats.
  const ISize pageSize = v.elementKind == 3 ? ISize{v.width * 3, v.height} : ISize{v.width, v.height};
  const int32_t pageBytesPerPixel = v.elementKind == 3 ? 1 : e;
  auto pages = std::make_unique<MemManager>();
  if (!pages->InitMemManager(v.NrSlice, pageSize, 4, pageBytesPerPixel, document_ ? document_->TempFolder() : tempDir))
    return 0;
  for (int32_t z = 0; z < v.NrSlice; ++z) {
    MemPage page;
    if (!page.AttachPage(pages.get(), z, 0, 0, 0)) return 0;
    auto* to = static_cast<uint8_t*>(page.View());
    for (int32_t y = 0; y < v.height; ++y)
      std::memcpy(to + y * pages->RowBytes(), image.pMemory + z * sliceBytes + y * rowBytes, rowBytes);
  }
  channel.pages = std::move(pages);
  image.pPages = channel.pages.get();
  channel.memory = platform::OwnedBlock();
  image.pMemory = nullptr;
  return 1;
}

void Reg3DSession::RebuildAnnotation() {
  annotation = RegAnnotation{};
  annotation.displayMode = uint8_t(displayMode);
  annotation.channel = uint8_t(displayChannel);
  const RegTransform& x = regTransform;
  annotation.transformText =
      platform::FormatC("Shifts(pixel): %.1f, %.1f, %.1f, rotation(deg): %.1f, %.1f, %.1f", double(x.shiftX), double(x.shiftY),
             double(x.shiftZ), double(x.alpha), double(x.beta), double(x.gamma))
          .substr(0, 63);
  RegSideData& t = side[kTarget];
  RegSideData& r = side[kReference];
  if (t.acq.rotationRange > 160) {
    annotation.referenceName = GetFilePrefix(GetFileNamePart(r.files[0]), int8_t(r.digits)).substr(0, 63);
    // Pixels per metre become micrometres per pixel: 2,000,000 gives 0.5.
    if (t.bmih.biXPelsPerMeter > 0) t.acq.scaledImagePixelSize = 1000000.0f / float(t.bmih.biXPelsPerMeter);
  }
  if (r.acq.rotationRange > 160 && r.bmih.biXPelsPerMeter > 0)
    r.acq.scaledImagePixelSize = 1000000.0f / float(r.bmih.biXPelsPerMeter);
  annotation.referenceSize =
      platform::FormatC("%dx%dx%d", r.dsInfo.iTotalSeq, r.bmih.biWidth, r.bmih.biHeight).substr(0, 31);
  annotation.targetSize = platform::FormatC("%dx%dx%d", t.dsInfo.iTotalSeq, t.bmih.biWidth, t.bmih.biHeight).substr(0, 31);
}

// If either side's first channel has an automatic maximum below its full range, the attention text
// replaces the ready text. A note is then added for each side whose found count exceeds its total.
std::string Reg3DSession::LoadedStateText() const {
  std::string text = "Volumes loaded. Ready for registration.";
  for (int s : {kTarget, kReference}) {
    const RegChannel* ch = side[s].Channel(0);
    if (ch && ch->display.autoMax < ch->FullRange()) {
      text = "Volumes loaded. Attention: data range(intensity) adjusted for registration.";
      break;
    }
  }
  // A side whose series breaks off was loaded up to the break only (its pre-load said so).
  for (int s : {kTarget, kReference}) {
    const DatasetInfo& info = side[s].dsInfo;
    if (info.iTotalSeq >= 1 && info.iFoundSeq > info.iTotalSeq)
      text += platform::FormatC(" Incomplete %s: %d of %d images loaded.", s == kTarget ? "target" : "reference",
                                info.iTotalSeq, info.iFoundSeq);
  }
  return text;
}

}  // namespace reg3d
