// "Screen Display ..." (32896): what the image panes show, as painted, saved as 24-bit BMP files, once
// or as a series along the animation axis. With the volume panes the captures are joined into one
// composite picture (voi_export/model/screen_composite.h) with borders in the button colour. A series
// is written beside its name and replaces an earlier series of the name as one (ExportReplacement).
#pragma once

#include <functional>
#include <string>

class CPallaskopDoc;
class CPallaskopView;
class QWidget;

// The image a registration pane shows (dimension 2 or 3): its path and, from the 3D pane, the digit
// count of its dataset; false when that pane shows none.
using RegistrationImage = std::function<bool(int dimension, std::string& path, int& digits)>;

// The frame has stopped a running animation first. `owner` parents the prompts. In the registration
// and fusion modes the pictures are named after the image that `registration` names.
void OnSaveScreenDisplay(CPallaskopDoc* doc, CPallaskopView* view, QWidget* owner,
                         const RegistrationImage& registration = {});
