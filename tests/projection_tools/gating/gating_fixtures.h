// A small ROI list the gating tests share: 3 steps at positions 0, 90 and 180 of a 100 x 80 image.
#pragma once

#include "projection_tools/gating/gating_roi_list.h"

inline GatingRoiList ThreeStepList() {
  GatingRoiList list;
  list.NrStep = 3;
  list.NrPosition = 181;
  list.NrFrame = 1;
  list.fRotationStep = 1.0f;
  list.iIntervalLevel = 4;
  list.iImageWidth = 100;
  list.iImageHeight = 80;
  list.iRoiWidth = 20;
  list.iRoiHeight = 10;
  list.pStepX = {10, 30, 30};
  list.pStepY = {5, 25, 40};
  list.pStepPosition = {0, 90, 180};
  return list;
}
