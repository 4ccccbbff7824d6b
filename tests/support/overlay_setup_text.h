// An overlay set-up as "key value" lines for the Python references (tests/support/overlay_reference.py):
// the record's field names, the arrays as Weight0..8, RangeLow0..8 and RangeHigh0..8. Locale-free.
// And the text of that reference, to which a test appends its own driver.
#pragma once

#include <charconv>
#include <cstdlib>
#include <string>

#include "registration/engine/overlay_setup.h"
#include "test_support.h"

inline std::string OverlayNumber(double v) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

inline std::string OverlaySetupText(const OverlaySetup& o) {
  std::string t;
  const auto put = [&](const char* key, double v) { t += std::string(key) + " " + OverlayNumber(v) + "\n"; };
  for (int k = 0; k < kOverlayLayers; ++k) {
    put(("Weight" + std::to_string(k)).c_str(), o.Weight[k]);
    put(("RangeLow" + std::to_string(k)).c_str(), o.RangeLow[k]);
    put(("RangeHigh" + std::to_string(k)).c_str(), o.RangeHigh[k]);
  }
  put("CombineMode", o.CombineMode);
  put("NrSecondary", o.NrSecondary);
  put("PrimaryWidth", o.PrimaryWidth);
  put("PrimaryHeight", o.PrimaryHeight);
  put("SecondaryWidth", o.SecondaryWidth);
  put("SecondaryHeight", o.SecondaryHeight);
  put("SecondaryFirst", o.SecondaryFirst);
  put("SecondaryCount", o.SecondaryCount);
  put("PrimaryCentreX", o.PrimaryCentreX);
  put("PrimaryCentreY", o.PrimaryCentreY);
  put("SecondaryCentreX", o.SecondaryCentreX);
  put("SecondaryCentreY", o.SecondaryCentreY);
  put("ZoomX", o.ZoomX);
  put("ZoomY", o.ZoomY);
  put("ZoomZ", o.ZoomZ);
  put("ShiftX", o.ShiftX);
  put("ShiftY", o.ShiftY);
  put("ShiftZ", o.ShiftZ);
  put("Rotation", o.Rotation);
  return t;
}


inline std::string OverlayReference() {
  const char* source = std::getenv("PALLASKOP_SOURCE_DIR");
  return testing_support::ReadText(std::string(source ? source : ".") + "/tests/support/overlay_reference.py");
}
