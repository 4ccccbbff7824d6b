// The engine's default writers: the export's oblique-slice writer and its log.
#include "voi_export/exports.h"
#include "voi_export/voi_reslice.h"

// Copies each VoiSlabWrite field into an ObliqueExport and runs SaveDatasetFromVolume. The
// out-pointers (lastIndex, firstIndexOut, firstFileName, side, numbers, needsVolume, readFailure)
// pass through unchanged, so the export writes its results straight into the caller's variables.
VoiSlabWriter DefaultSlabWriter() {
  return [](CPallaskopDoc& doc, std::string& messages, const VoiSlabWrite& w) {
    ObliqueExport e;
    e.frame = *w.frame;
    e.boxSize = w.size;
    e.boxOrigin = w.origin;
    e.stem = w.stem;
    e.format = w.format;
    e.volume8 = w.volume8;
    e.volume16 = w.volume16;
    e.orientation = SaveOrientation(w.orientation);
    e.firstIndex = w.firstIndex;
    e.progress = w.progress;
    e.lastIndexOut = w.lastIndex;
    e.firstIndexOut = w.firstIndexOut;
    // ObliqueExport takes the border and the range by pointer. These locals live until
    // SaveDatasetFromVolume returns, and a pointer left null means "not given".
    Vector3 border;
    if (w.border) {
      border = *w.border;
      e.border = &border;
    }
    std::pair<float, float> range;
    if (w.outputRange) {
      // The integer grey range is converted to float, e.g. {0, 4095} becomes {0.0f, 4095.0f}.
      range = {float(w.outputRange->first), float(w.outputRange->second)};
      e.outputRange = &range;
    }
    e.firstFile = w.firstFileName;
    e.side = w.side;
    e.numbersOut = w.numbers;
    e.planeFiles = w.planeFiles;
    e.needsVolume = w.needsVolume;
    e.readFailure = w.readFailure;
    return SaveDatasetFromVolume(doc, messages, e);
  };
}

VoiLogWriter DefaultLogWriter() {
  return [](CPallaskopDoc& doc, const VoiLogWrite& log, std::string& message) {
    // ExportLogValues keeps its own defaults for the range and HU fields when the job gives none.
    ExportLogValues values;
    if (log.range) {
      values.newMinimum = log.range->first;
      values.newMaximum = log.range->second;
    }
    if (log.hu) {
      values.huSlope = log.hu->first;
      values.huIntercept = log.hu->second;
    }
    values.files = log.files;
    values.rangeScaled = log.rangeScaled;
    return SaveLogCS(doc, log.stem, log.description, message, values, log.sourceLog);
  };
}
