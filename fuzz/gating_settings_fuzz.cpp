// The settings file of image-based sorting as "Load from ..." reads and checks it: the first byte picks
// the advanced mode; the rest is the file. What passes the check is a set of settings the pane can take.
#include <cmath>
#include <cstdlib>

#include "fuzz_support.h"
#include "projection_tools/gating/gating_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  const bool advanced = fuzz::TakeChoice(input, 2) == 1;
  const std::string path = fuzz::WriteInput("PK_Imagebased_usr.ini", input);
  GatingSettings loaded;
  std::string text, reason;
  if (!ReadGatingSettingsFile(path, advanced, loaded, text, reason)) return 0;
  // Every stored number is finite and in its range, so the settings equal themselves.
  if (!std::isfinite(loaded.widthMm) || !std::isfinite(loaded.heightMm) || !(loaded.widthMm >= 1e-6f) ||
      !(loaded.heightMm >= 1e-6f) || loaded.roiShape < 0 || loaded.roiShape > 1 || loaded.intervalLevel < 0 ||
      loaded.intervalLevel > 4 || loaded.gates < 0 || loaded.gates > 16 ||
      loaded.divisions.size() != static_cast<size_t>(loaded.gates))
    std::abort();
  for (const float division : loaded.divisions)
    if (!std::isfinite(division) || division < -2e-6f || division >= 100.0f) std::abort();
  if (GatingSettingsChanged(loaded, loaded, 0.05f)) std::abort();
  FormatGatingSettings(loaded, advanced, 15);
  return 0;
}
