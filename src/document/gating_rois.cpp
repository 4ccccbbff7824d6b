/*
 * Resets a gating ROI list by assigning it a value-initialised one.
 */
#include "document/gating_rois.h"

void FreeGatingRoiList(GatingRoiList& list) { list = GatingRoiList{}; }
