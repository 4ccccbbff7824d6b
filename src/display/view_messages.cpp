/*
 * Defines one accessor per view message. The first call registers its name with the platform, and
 * a function-local static keeps the returned id, so later calls return the same id without
 * registering again.
 */
#include "display/view_messages.h"

namespace view_messages {

#define PK_VIEW_MESSAGE(function, name)                                  \
  uint32_t function() {                                                  \
    static const uint32_t id = platform::RegisterWindowMessage(name);    \
    return id;                                                           \
  }

PK_VIEW_MESSAGE(UpdateHighlightStatus, "Update_Highlight_Status")
PK_VIEW_MESSAGE(UpdateImageView, "Update_Image_View")
PK_VIEW_MESSAGE(UpdatePKImageView, "Update_PKImage_View")
PK_VIEW_MESSAGE(ShiftImageView, "Shift_Image_View")
PK_VIEW_MESSAGE(ModifyZoomAll, "Modify_Zoom_All")
PK_VIEW_MESSAGE(UpdateCurveWindow, "Update_Curve_Window")
PK_VIEW_MESSAGE(RotateImageView, "Rotate_Image_View")
PK_VIEW_MESSAGE(UpdateRoiView, "Update_ROI_View")
PK_VIEW_MESSAGE(ModifyVoiAll, "Modify_VOI_All")

#undef PK_VIEW_MESSAGE

}  // namespace view_messages
