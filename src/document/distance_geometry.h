// What the 3D-distance points need of the document: how the loaded volume's voxels map to the
// full-resolution points (voi_export/model/distance_points.h), the pixel sizes and the dataset's extent.
#pragma once

#include "voi_export/model/distance_points.h"

class CPallaskopDoc;

PointGeometry DistancePointGeometry(const CPallaskopDoc& doc);
PixelScale DistancePixelScale(const CPallaskopDoc& doc);
DatasetExtent DistanceDatasetExtent(const CPallaskopDoc& doc);
