// Sampling a pane's profile line into its curves: the values along the line between two image pixels,
// averaged over the band of the profile's half-width, from the held source (or the display bytes).
#pragma once

#include "display/model/image_pane_model.h"

class CCurve;

// Into `curve`, or the pane's bound profile curve when null; false when there is nothing to sample.
bool UpdatePaneProfile(ImagePaneModel& pane, IPoint p0, IPoint p1, CCurve* curve);
// The range of the values the pane's profile takes, low end first: a held source's whole sample range
// through the pane's value mapping, else the range of display bytes.
void ProfileValueRange(const ImagePaneModel& pane, float& low, float& high);
