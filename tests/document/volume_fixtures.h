// Series on disk for the loading tests, written with the program's own TIFF writer, and the document
// set up to read them as the open routine leaves it.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dataset/file_names.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "formats/tiff.h"
#include "test_support.h"

namespace volume_fixtures {

// Sample (x, y) of slice z, bottom row first as the readers deliver it.
using SampleFn = std::function<uint16_t(int x, int y, int z)>;

struct Series {
  std::string first;  // the file the dataset was opened with
  int width = 0, height = 0, count = 0, bytes = 1;
};

// Writes `count` images "<prefix>NNNN.tif" numbered from 0 in `folder`.
inline Series WriteTiffSeries(const std::string& folder, const std::string& prefix, int count, int width, int height,
                              int bytes, const SampleFn& sample) {
  Series series{folder + "/" + prefix + "0000.tif", width, height, count, bytes};
  std::vector<uint8_t> pixels(size_t(width) * height * bytes);
  for (int z = 0; z < count; ++z) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint16_t v = sample(x, y, z);
        if (bytes == 2) std::memcpy(&pixels[(size_t(y) * width + x) * 2], &v, 2);
        else pixels[size_t(y) * width + x] = uint8_t(v);
      }
    const std::string file = folder + "/" + prefix + FormatSequenceIndex(z, 4, 0) + ".tif";
    int32_t err = 0;
    EXPECT_EQ(WriteTiff(file.c_str(), pixels.data(), bytes, width, height, 10.0f, 10.0f, 0, nullptr, nullptr,
                        nullptr, &err), 1) << file;
  }
  return series;
}

// The fields the open routine sets before a 3D load of a plain TIFF series.
inline void DescribeSeries(CPallaskopDoc& doc, const Series& series) {
  MutableDataset(doc).sFileName = series.first;
  MutableDataset(doc).nSeqDigits = 4;
  MutableDataset(doc).iSeqFirst = 0;
  MutableDataset(doc).iSeqStep = 1;
  MutableDataset(doc).iSeqCount = series.count;
  MutableDataset(doc).iSrcWidth = series.width;
  MutableDataset(doc).iSrcHeight = series.height;
  MutableDataset(doc).imgInfo.biWidth = series.width;
  MutableDataset(doc).imgInfo.biHeight = series.height;
  MutableDataset(doc).imgInfo.biBitCount = uint16_t(8 * series.bytes);
  MutableDataset(doc).iFileTypeOrig = kFileTif;
  MutableDataset(doc).iFileType = kFileTif;
  MutableDataset(doc).dsInfoOrig.iDatasetType = 10;
  MutableDataset(doc).dsInfoOrig.iFirstSeq = 0;
  MutableDataset(doc).dsInfoOrig.iSeqStep = 1;
  MutableDataset(doc).dsInfoOrig.iTotalSeq = series.count;
  MutableDataset(doc).dsInfoOrig.nBins = 1;
  MutableDataset(doc).dsInfoOrig.nFrames = 1;
}

// Every page's rows without their padding, page after page.
inline std::vector<uint8_t> PageBytes(MemManager& pages) {
  std::vector<uint8_t> out;
  const size_t row = size_t(pages.Size().cx) * pages.BytesPerPixel();
  for (int32_t p = 0; p < pages.PageCount(); ++p) {
    MemPage page;
    if (!page.AttachPage(&pages, p, 1, 0, 0)) return {};
    for (int32_t y = 0; y < pages.Size().cy; ++y) {
      const auto* start = static_cast<const uint8_t*>(page.View()) + y * pages.RowBytes();
      out.insert(out.end(), start, start + row);
    }
  }
  return out;
}

// Every row of a volume without its padding.
inline std::vector<uint8_t> VolumeBytes(const VolumeBuffer& volume, int sampleBytes = 1) {
  std::vector<uint8_t> out;
  const size_t row = size_t(volume.m_width) * volume.m_channels * sampleBytes;
  for (int32_t z = 0; z < volume.m_depth; ++z)
    for (int32_t y = 0; y < volume.m_height; ++y) {
      const uint8_t* start = volume.Row<uint8_t>(y, z);
      out.insert(out.end(), start, start + row);
    }
  return out;
}

}  // namespace volume_fixtures
