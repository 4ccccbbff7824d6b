// What the save at original resolution (reg3d::SaveOriginalResolution) is given of the document: the
// reslicing engine that writes each channel's series from its files on disk, and the document's reader
// that reads the saved images back for the combination.
#pragma once

#include <cstdint>
#include <functional>

#include "registration/model/coreg_save.h"

class CPallaskopDoc;
struct VoiResliceJob;

// The engine runs `reslice` (ResliceAndSaveVoi when empty) with the document's sequence digits set to
// the call's; a stopped call still writes the log and navigation image of the images it wrote, so that
// they can be kept as a series. Images are read with the grey conversion `rgbToGrey`. Progress and the
// moves of the volumes are left to the caller.
reg3d::OriginalResolutionHooks DocumentResliceHooks(
    CPallaskopDoc& doc, int32_t rgbToGrey, std::function<int32_t(CPallaskopDoc&, const VoiResliceJob&)> reslice = {});
