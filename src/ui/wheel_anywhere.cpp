/*
 * Stores the wheel-redirect switch; nothing else reads or acts on it.
 */
#include "ui/wheel_anywhere.h"

CWheelAnywhere::~CWheelAnywhere() { enabled_ = false; }

bool CWheelAnywhere::EnableWheelRedirect(bool enable) {
  enabled_ = enable;
  return enabled_;
}
