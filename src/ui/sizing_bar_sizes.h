// The remembered sizes of a resizable docking bar, toolkit-free: one size per state (docked at the top
// or bottom, docked left or right, floating) with its minimum, their persistence in the registry store,
// and the rules of the floating window's client size.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rect_types.h"

struct SizingBarSizes {
  ISize sizeHorz{200, 200};   // docked at the top or bottom
  ISize sizeVert{200, 200};   // docked left or right
  ISize sizeFloat{200, 200};  // floating, frame included
  ISize sizeMinHorz{33, 32};
  ISize sizeMinVert{33, 32};
  ISize sizeMinFloat{37, 32};

  // The section of a bar's values: "<profile>-SCBar-<control id>".
  static std::string SectionName(const char* profile, int32_t controlId);
  // Reads "sizeHorzCX" ... "sizeFloatCY" of the program's registry key; missing values keep the current
  // sizes, values below a minimum load as the minimum.
  void LoadSizes(const char* profile, int32_t controlId);
  void SaveSizes(const char* profile, int32_t controlId) const;

  // The smallest client area of the floating window: sizeMinFloat less the 4 x 4 pixels of its frame.
  ISize MinFloatClient() const;
  // The client size of the floating window for sizeFloat.
  ISize FloatClient() const;
  // After the floating window was resized to `client`: sizeFloat becomes client + 4 x 4 when that is at
  // least sizeMinFloat.
  void FloatClientResized(ISize client);
};
