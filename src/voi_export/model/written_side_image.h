// The navigation image of an exported series, projected from its images as they are written (by the
// writer threads or the 2D export's loop; see dataset/side_projection.h), for the formats whose files
// read back as written: tif and png.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "dataset/side_projection.h"
#include "formats/bmp.h"
#include "imaging/image.h"
#include "imaging/paged_memory.h"

class WrittenSideImage {
 public:
  // `highest`: the largest file number of the series.
  WrittenSideImage(int32_t format, int32_t highest);
  // Image `n` as written: `width` x `height` samples of `bytes` bytes, rows `stride` bytes apart from
  // `rows`. The projection is made for the size of the first image added; writer threads add images of
  // distinct numbers at once.
  void Add(int32_t n, const uint8_t* rows, int32_t bytes, int32_t width, int32_t height, int64_t stride);
  template <class T>
  void Add(int32_t n, const CImg<T, float>& image) {
    Add(n, reinterpret_cast<const uint8_t*>(image.Row(0)), int32_t(sizeof(T)), image.m_width, image.m_height,
        image.m_stride);
  }
  // The projection of every image added, when all had the first one's size and depth; else null.
  SideProjection* Projection();

 private:
  bool on_;
  int32_t highest_;
  std::once_flag made_;
  std::atomic<bool> spoilt_{false};
  SideProjection projection_;
};

// Slice `z` of 16-bit pages written as it lies in its page (a TIFF of the page's rows, no copy) to `path`,
// and added to `side` as image `number`. False when the page cannot be mapped or the file not written.
// Writer threads write distinct slices at once.
bool WritePageSlice(MemManager& pages, int32_t z, const std::string& path, float pixelX, float pixelY,
                    const MakerBlock* maker, WrittenSideImage& side, int32_t number);
