// The registration volume records live with the volume code (imaging/image3d.h), so that the
// toolkit-free registration model and the rotated cutter use them without the document.
#pragma once

#include "imaging/image3d.h"
