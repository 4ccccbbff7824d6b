// The mapping from stored samples to the value unit the document shows.
#pragma once

#include "document/pallaskop_doc.h"

// Attenuation (1/mm) for `ValueUnit` 1, Hounsfield units for 2, over the display window unless `full`;
// false for grey values and when the unit's mapping fails.
inline bool ValueUnitMapping(const CPallaskopDoc& doc, float* slope, float* offset, bool full) {
  if (doc.View().ValueUnit == kUnitAttenuation) return doc.GetAttenuationMapping(slope, offset, full, nullptr, nullptr);
  if (doc.View().ValueUnit == kUnitHounsfield) return doc.GetHounsfieldMapping(slope, offset, full, nullptr, nullptr);
  return false;
}
