// The message sink through which a display bitmap's loader shows its messages in the program's
// message box (prompt service): the program's name as title, an OK button.
#pragma once

#include "formats/display_bitmap.h"

class QWidget;

DibMessageSink MessageBoxSink(QWidget* owner = nullptr);
