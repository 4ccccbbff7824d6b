/*
 * Copies the document's dataset geometry into the plain structures the 3D-distance points use: the
 * VOI origin, per-axis downsampling, sequence numbering and loaded size for mapping voxels to full
 * resolution, the pixel sizes with the sequence step, and the full dataset extent.
 */
#include "document/distance_geometry.h"

#include <cstdlib>

#include "document/pallaskop_doc.h"

PointGeometry DistancePointGeometry(const CPallaskopDoc& doc) {
  const DatasetState& d = doc.Dataset();
  PointGeometry g;
  g.voiMode = d.ViewingMode == kView3DVoi;
  g.voiOrigin[0] = d.iVoiOriginX, g.voiOrigin[1] = d.iVoiOriginY, g.voiOrigin[2] = d.iVoiOriginZ;
  g.downsampling[0] = d.iResizeX, g.downsampling[1] = d.iResizeY, g.downsampling[2] = d.iResizeZ;
  g.firstSequence = d.iSeqFirst, g.step = d.iSeqStep;
  g.loaded[0] = d.iVolWidth, g.loaded[1] = d.iVolHeight, g.loaded[2] = d.iNrSlice;
  return g;
}

PixelScale DistancePixelScale(const CPallaskopDoc& doc) {
  const DatasetState& d = doc.Dataset();
  return {d.fPixelSizeX, d.fPixelSizeY, d.fPixelSizeZ, d.iSeqStep};
}

DatasetExtent DistanceDatasetExtent(const CPallaskopDoc& doc) {
  const DatasetState& d = doc.Dataset();
  // The height is taken as an absolute value, so a negative header height still gives a positive
  // extent.
  return {d.imgInfo.biWidth, std::abs(d.imgInfo.biHeight), d.iSeqFirst, d.iSeqCount, d.iSeqStep};
}
