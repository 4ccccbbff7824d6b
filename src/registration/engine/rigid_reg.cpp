// Set-up of the 2D engine: image copies (optionally reduced to 8 bits), region, centres, search set-up.
#include "registration/engine/rigid_reg.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/float_convert.h"

namespace {

// Any NaN or infinity fails the whole array; both Set4XYT and InitSearch run this check before
// they store anything.
bool AllFinite(const float* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

// Copies `pixels` values of `slices` planes, slice-major in, pixel-major out when `interleave`.
template <class In, class Out, class Convert>
void CopyPlanes(const In* in, Out* out, int64_t pixels, int32_t slices, bool interleave, Convert convert) {
  // Plane k of the input begins at k × pixels. With `interleave` the output keeps the slices of
  // each pixel side by side at p × slices + k. For example, with 3 slices, pixel 2 of slice 1 goes
  // to out[7]. Without it the slice-major order is kept.
  for (int32_t k = 0; k < slices; ++k) {
    const In* plane = in + k * pixels;
    if (interleave)
      for (int64_t p = 0; p < pixels; ++p) out[p * slices + k] = convert(plane[p]);
    else
      for (int64_t p = 0; p < pixels; ++p) out[k * pixels + p] = convert(plane[p]);
  }
}

// Copies values that need no conversion: `out` is the byte block read as T, and the identity
// lambda passes each value through unchanged.
template <class T>
void CopyAs(const void* in, uint8_t* out, int64_t pixels, int32_t slices, bool interleave) {
  CopyPlanes(static_cast<const T*>(in), reinterpret_cast<T*>(out), pixels, slices, interleave, [](T v) { return v; });
}

}  // namespace

// Uses the number of processors in the affinity mask. If the call fails or reports none, it falls
// back to hardware_concurrency, which may itself be 0. The clamp then gives at least 1 and at most
// 8 threads.
int32_t DefaultCostThreads() {
  // The affinity mask, not the machine: a process kept to a few processors gains nothing from more threads.
  cpu_set_t set;
  CPU_ZERO(&set);
  int32_t processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (processors < 1) processors = static_cast<int32_t>(std::thread::hardware_concurrency());
  return std::clamp(processors, 1, 8);
}

// All-null images take the unusable path of Initialize, which releases both copies and resets
// every set-up field.
cRigidReg::~cRigidReg() { Initialize(nullptr, nullptr, 4, 0, 0, 1, 0, 0, 1, false, false); }

// Clearing the sizes as well means a later Initialize never finds a shape that matches, so it
// cannot reuse the released blocks.
void cRigidReg::ReleaseImages() {
  target_ = platform::OwnedBlock();
  reference_ = platform::OwnedBlock();
  targetSize_ = referenceSize_ = Image();
}

bool cRigidReg::Initialize(const void* target, const void* reference, int32_t bytesPerPixel, int32_t targetWidth,
                           int32_t targetHeight, int32_t targetSlices, int32_t referenceWidth,
                           int32_t referenceHeight, int32_t referenceSlices, bool convertTo8Bit, bool interleave) {
  // Only the XYT block is reset here. The XYTS block keeps whatever values it last held.
  xyt.shiftX = xyt.shiftY = xyt.rotation = xyt.rotationRange = xyt.cost = 0;
  xyt.shiftRangeX = xyt.shiftRangeY = 0;
  xyt.cancelCell = nullptr;
  xyt.running.exchange(0);
  // Reduction to 8 bits applies only to 16-bit and float input. 1-byte input is stored as it is.
  const int32_t stored = convertTo8Bit && (bytesPerPixel == 2 || bytesPerPixel == 4) ? 1 : bytesPerPixel;
  // Interleaving is recorded only when some image has more than one slice, because a single plane
  // has the same layout in both orders.
  const bool layered = interleave && (targetSlices > 1 || referenceSlices > 1);
  const Image newTarget{targetWidth, targetHeight, targetSlices};
  const Image newReference{referenceWidth, referenceHeight, referenceSlices};
  // When the stored sample size and both shapes match the existing copies, the blocks are kept.
  // CopyImages then overwrites them instead of allocating again.
  const bool sameShape = target_ && reference_ && stored == bytesPerPixel_ && newTarget.width == targetSize_.width &&
                         newTarget.height == targetSize_.height && newTarget.slices == targetSize_.slices &&
                         newReference.width == referenceSize_.width && newReference.height == referenceSize_.height &&
                         newReference.slices == referenceSize_.slices;
  if (!sameShape) ReleaseImages();
  state_ = 0;
  targetCentre_[0] = targetCentre_[1] = referenceCentre_[0] = referenceCentre_[1] = 0.0f;
  targetScale_[0] = targetScale_[1] = 1.0f;
  region_ = Region();
  mode_ = 0;
  start_.fill(0.0);
  fixed_.fill(0);
  bounds_.fill(0.0f);
  EmptyCache();

  // Any missing image, zero or negative size, or sample size other than 1, 2 or 4 makes the call
  // unusable.
  const bool usable = target != nullptr && reference != nullptr && targetWidth > 0 && targetHeight > 0 &&
                      targetSlices > 0 && referenceWidth > 0 && referenceHeight > 0 && referenceSlices > 0 &&
                      (stored == 1 || stored == 2 || stored == 4) &&
                      (bytesPerPixel == 1 || bytesPerPixel == 2 || bytesPerPixel == 4);
  // Unusable input leaves the engine without images but still returns true with state 1.
  if (!usable) {
    ReleaseImages();
    bytesPerPixel_ = 0;
    state_ = 1;
    return true;
  }
  bytesPerPixel_ = stored;
  interleaved_ = layered;
  targetSize_ = newTarget;
  referenceSize_ = newReference;
  // If a copy cannot be allocated, both blocks are dropped. state_ stays 0, so Set4XYT and
  // InitSearch then refuse.
  if (!CopyImages(target, reference, bytesPerPixel)) {
    ReleaseImages();
    return false;
  }
  // The centre is the middle of the pixel grid. For example, a width of 512 gives 255.5.
  targetCentre_[0] = static_cast<float>(targetWidth - 1) / 2.0f;
  targetCentre_[1] = static_cast<float>(targetHeight - 1) / 2.0f;
  referenceCentre_[0] = static_cast<float>(referenceWidth - 1) / 2.0f;
  referenceCentre_[1] = static_cast<float>(referenceHeight - 1) / 2.0f;
  // The default region is half the reference in each direction, centred. For example, 512 × 512
  // gives 256 × 256 at (128, 128). The slice range covers targetSlices from slice 0.
  if (!SetActiveRegion(referenceWidth / 2, referenceHeight / 2, referenceWidth / 4, referenceHeight / 4, targetSlices,
                       0))
    return false;
  state_ = 1;
  return true;
}

bool cRigidReg::CopyImages(const void* target, const void* reference, int32_t bytesPerPixel) {
  const int64_t targetPixels = int64_t{targetSize_.width} * targetSize_.height;
  const int64_t referencePixels = int64_t{referenceSize_.width} * referenceSize_.height;
  // Sizes use the stored sample size, so an 8-bit reduction allocates one byte per pixel.
  const auto bytes = [this](int64_t pixels, int32_t slices) {
    return static_cast<size_t>(pixels) * static_cast<size_t>(slices) * static_cast<size_t>(bytesPerPixel_);
  };
  if (!target_) target_ = platform::OwnedBlock(bytes(targetPixels, targetSize_.slices));
  if (!reference_) reference_ = platform::OwnedBlock(bytes(referencePixels, referenceSize_.slices));
  if (!target_ || !reference_) return false;

  // This helper serves only the converting paths: the source is read as uint16 or float and
  // written as bytes.
  const auto copy = [&](const void* in, uint8_t* out, int64_t pixels, int32_t slices, auto convert) {
    if (bytesPerPixel == 2)
      CopyPlanes(static_cast<const uint16_t*>(in), out, pixels, slices, interleaved_, convert);
    else
      CopyPlanes(static_cast<const float*>(in), out, pixels, slices, interleaved_, convert);
  };
  if (bytesPerPixel_ == bytesPerPixel) {
    const auto plain = [&](const void* in, uint8_t* out, int64_t pixels, int32_t slices) {
      if (bytesPerPixel == 1) CopyAs<uint8_t>(in, out, pixels, slices, interleaved_);
      else if (bytesPerPixel == 2) CopyAs<uint16_t>(in, out, pixels, slices, interleaved_);
      else CopyAs<float>(in, out, pixels, slices, interleaved_);
    };
    plain(target, target_.Data(), targetPixels, targetSize_.slices);
    plain(reference, reference_.Data(), referencePixels, referenceSize_.slices);
  } else if (bytesPerPixel == 2) {
    // Keeps the top 8 bits of each 16-bit value. For example, 1000 becomes 3.
    const auto highByte = [](auto v) { return static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8); };
    copy(target, target_.Data(), targetPixels, targetSize_.slices, highByte);
    copy(reference, reference_.Data(), referencePixels, referenceSize_.slices, highByte);
  } else {
    // Floats share one range over both images.
    float lo = 65535.0f, hi = -65535.0f;
    // Both images are scanned into the same lo and hi, so equal grey values map to the same byte
    // in both.
    const auto scan = [&](const void* in, int64_t count) {
      const float* v = static_cast<const float*>(in);
      for (int64_t i = 0; i < count; ++i) {
        if (v[i] < lo) lo = v[i];
        if (v[i] > hi) hi = v[i];
      }
    };
    scan(target, targetPixels * targetSize_.slices);
    scan(reference, referencePixels * referenceSize_.slices);
    // Equal extremes would make the division below zero, so the range is widened to 1.
    if (!(hi > lo)) hi = lo + 1.0f;
    const auto toByte = [lo, hi](auto v) {
      // Maps lo to 0 and hi to 256, then clamps, so hi itself lands on 255. For example, with lo 0
      // and hi 100, a value of 50 gives 128.
      const int32_t level = platform::FloatToInt<int32_t>((static_cast<float>(v) - lo) * 256.0f / (hi - lo));
      return static_cast<uint8_t>(std::clamp(level, 0, 255));
    };
    copy(target, target_.Data(), targetPixels, targetSize_.slices, toByte);
    copy(reference, reference_.Data(), referencePixels, referenceSize_.slices, toByte);
  }
  return true;
}

// The region is measured in reference pixels. Its far edges are checked in 64 bits so that a large
// x0 + width cannot overflow.
bool cRigidReg::SetActiveRegion(int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t slices,
                                int32_t firstSlice) {
  if (!target_ || !reference_) return false;
  if (width < 1 || height < 1 || x0 < 0 || y0 < 0) return false;
  if (int64_t{x0} + width > referenceSize_.width || int64_t{y0} + height > referenceSize_.height) return false;
  // The cached cost belongs to the old region, so it is emptied.
  EmptyCache();
  region_.width = width;
  region_.height = height;
  region_.x0 = x0;
  region_.y0 = y0;
  // The slice range is taken only for a multi-slice target and only if it fits inside the
  // reference stack. Otherwise the earlier slices stay as they were and the call still returns
  // true.
  if (targetSize_.slices >= 2 && slices >= 1 && firstSlice >= 0 &&
      int64_t{firstSlice} + slices <= referenceSize_.slices) {
    region_.slices = slices;
    region_.firstSlice = firstSlice;
  }
  return true;
}

// Needs an initialised engine. All six values must be finite, or nothing changes. Success sets
// state 2.
bool cRigidReg::Set4XYT(float targetCentreX, float targetCentreY, float referenceCentreX, float referenceCentreY,
                        float scaleX, float scaleY) {
  if (state_ == 0) return false;
  const float values[6] = {targetCentreX, targetCentreY, referenceCentreX, referenceCentreY, scaleX, scaleY};
  if (!AllFinite(values, 6)) return false;
  targetCentre_[0] = targetCentreX;
  targetCentre_[1] = targetCentreY;
  referenceCentre_[0] = referenceCentreX;
  referenceCentre_[1] = referenceCentreY;
  targetScale_[0] = scaleX;
  targetScale_[1] = scaleY;
  EmptyCache();
  state_ = 2;
  return true;
}

// Every record is validated before anything is stored, so a rejected call leaves the previous
// set-up whole.
bool cRigidReg::InitSearch(uint8_t mode, const double* start, const uint8_t* fixed, const float* bounds) {
  if (state_ == 0) return false;
  if (start != nullptr)
    for (int32_t k = 0; k < kParameterCount; ++k)
      if (!std::isfinite(start[k])) return false;
  if (bounds != nullptr && !AllFinite(bounds, 2 * kParameterCount)) return false;
  mode_ = mode;
  // A null start keeps the previous start values. A null flag record makes every parameter free.
  if (start != nullptr) std::copy(start, start + kParameterCount, start_.begin());
  if (fixed != nullptr) std::copy(fixed, fixed + kParameterCount, fixed_.begin());
  else fixed_.fill(0);
  if (bounds != nullptr) std::copy(bounds, bounds + 2 * kParameterCount, bounds_.begin());
  EmptyCache();
  return true;
}
