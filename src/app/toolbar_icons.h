// The toolbar's 32 x 32 images, drawn for this program by name.
#pragma once

#include <QIcon>

// The image of a toolbar command ("open", "animation", "load_3d", ...); an empty icon for an unknown name.
QIcon ToolbarIcon(const char* name);
