// Which samples the view's panes hold, for the document's mapping of them into the value unit.
#pragma once

#include "document/pallaskop_doc.h"

// The three views of a volume in memory hold its bytes whatever the files held: for wider data, the
// display window's bytes (the volume was filled through it).
inline bool ViewsHoldMemoryVolume(const CPallaskopDoc& doc) {
  const DatasetState& d = doc.Dataset();
  return d.ViewingMode != kView2D && d.bVolumeInRam && d.pVolume && !d.pVolume->IsEmpty();
}
