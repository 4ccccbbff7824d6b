// The document as the open routine leaves it for a series of 16-bit TIFF files of size x size pixels
// (the benchmarks that drive a document's loaders describe it so instead of opening it).
#pragma once

#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "tiff_series.h"

inline void DescribeTiffSeries(CPallaskopDoc& doc, const TiffSeries& series, int size) {
  DatasetState& d = MutableDataset(doc);
  d.sFileName = series.FileOf(0);
  d.nSeqDigits = 4;
  d.iSeqFirst = 0;
  d.iSeqStep = 1;
  d.iSeqCount = series.Count();
  d.iSrcWidth = d.iSrcHeight = size;
  d.imgInfo.biWidth = d.imgInfo.biHeight = size;
  d.imgInfo.biBitCount = 16;
  d.iFileTypeOrig = d.iFileType = kFileTif;
  d.dsInfoOrig.iDatasetType = 10;
  d.dsInfoOrig.iTotalSeq = series.Count();
  d.dsInfoOrig.iSeqStep = 1;
  d.dsInfoOrig.nBins = d.dsInfoOrig.nFrames = 1;
  doc.SetWorkerCount(4);
}
