// The captions of the frame's pane bars, for the logs of the recording hosts and frames (the document's
// tests see no subsystem's pane table).
#pragma once

#include <string>

#include "document/document_host.h"

inline std::string FramePaneName(FramePane pane) {
  switch (pane) {
    case FramePane::kImageControl: return "Image control";
    case FramePane::kProfile: return "Profile";
    case FramePane::kNavigation3D: return "3D navigation";
    case FramePane::kDistance3D: return "3D dist";
    case FramePane::kRegistration2D: return "2D registration";
    case FramePane::kRegistration3D: return "3D registration";
    case FramePane::kMultiVoi: return "Multiple Volumes Of Interest ";
    case FramePane::kGatingSort: return "Image-based sorting";
  }
  return "bar " + std::to_string(BarId(pane));
}

inline constexpr FramePane kAllFramePanes[8] = {FramePane::kImageControl,    FramePane::kNavigation3D,
                                                FramePane::kProfile,         FramePane::kRegistration2D,
                                                FramePane::kRegistration3D,  FramePane::kDistance3D,
                                                FramePane::kMultiVoi,        FramePane::kGatingSort};
