// The registered messages panes and the navigator send to the view (or to a dialog that hosts a pane).
#pragma once

#include <cstdint>

#include "platform/qt/window_messages.h"

namespace view_messages {

uint32_t UpdateHighlightStatus();
uint32_t UpdateImageView();
uint32_t UpdatePKImageView();
uint32_t ShiftImageView();
uint32_t ModifyZoomAll();
uint32_t UpdateCurveWindow();
uint32_t RotateImageView();
uint32_t UpdateRoiView();
uint32_t ModifyVoiAll();

}  // namespace view_messages
