// Turning the mouse wheel scrolls the window under the cursor, not the one with the keyboard focus.
//
// Qt already sends every wheel event to the widget under the cursor, and only to widgets of this
// program, so there is nothing to redirect. The class stays because the main frame owns one and
// switches it on for the whole run: it records the switch and nothing more.
#pragma once

class CWheelAnywhere {
 public:
  CWheelAnywhere() = default;
  virtual ~CWheelAnywhere();

  // Returns whether redirection is on afterwards.
  bool EnableWheelRedirect(bool enable);
  bool IsEnabled() const { return enabled_; }

 private:
  bool enabled_ = false;
};
