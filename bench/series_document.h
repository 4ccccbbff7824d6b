// The document as the open routine leaves it for a series of 16-bit TIFF files of size x size pixels
// (the benchmarks that drive a document's loaders describe it so instead of opening it).
#pragma once

#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "tiff_series.h"

inline void DescribeTiffSeries(CPallaskopDoc& doc, const TiffSeries& series, int size) {
  doc.sFileName = series.FileOf(0);
  doc.nSeqDigits = 4;
  doc.iSeqFirst = 0;
  doc.iSeqStep = 1;
  doc.iSeqCount = series.Count();
  doc.iSrcWidth = doc.iSrcHeight = size;
  doc.imgInfo.biWidth = doc.imgInfo.biHeight = size;
  doc.imgInfo.biBitCount = 16;
  doc.iFileTypeOrig = doc.iFileType = kFileTif;
  doc.dsInfoOrig.iDatasetType = 10;
  doc.dsInfoOrig.iTotalSeq = series.Count();
  doc.dsInfoOrig.iSeqStep = 1;
  doc.dsInfoOrig.nBins = doc.dsInfoOrig.nFrames = 1;
  doc.SetWorkerCount(4);
}
