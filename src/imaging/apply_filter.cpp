// The one entry point of smoothing: kernel number, size and threshold as the user chose them.
#include "imaging/image.h"

template <class T, class U>
CImg<T, U>& CImg<T, U>::ApplyFilter(SmoothingKernel kernel, int32_t size, float threshold, bool* ok) {
  // ok starts true, so an unknown kernel or a size of 0 returns it true with the image unchanged.
  if (ok) *ok = true;
  switch (kernel) {
    case kSmoothBoxCar:
      // The size is the box-car radius: a size of 1 averages 3 x 3 pixels, not the whole image
      // border.
      if (size != 0) BoxCarFilter(size, false, false, nullptr, ok);
      break;
    case kSmoothMedian:
      if (size != 0) MedianFilter(size, size, false, nullptr, 0, ok);
      break;
    case kSmoothGauss3x3:
      // The Gaussian kernels have fixed sizes and ignore size and threshold.
      GaussFilter(kGaussCode3x3, false, nullptr, ok);
      break;
    case kSmoothGauss5x5:
      GaussFilter(kGaussCode5x5, false, nullptr, ok);
      break;
    case kSmoothSelectiveMedian:
      if (size != 0) {
        int32_t status = 0;
        SelectiveMedian(size, size, false, kMaxMedianBands, nullptr, &status, threshold, nullptr);
        // The selective median reports through a status code, and any value but 0 turns into
        // false.
        if (ok) *ok = status == 0;
      }
      break;
    default:
      break;
  }
  return *this;
}

template CImg8& CImg8::ApplyFilter(SmoothingKernel, int32_t, float, bool*);
template CImg16& CImg16::ApplyFilter(SmoothingKernel, int32_t, float, bool*);
