// The registration modes of the main frame: clearing a 2D or 3D registration before anything else
// loads or closes a dataset, entering and leaving the modes, and showing the image-control pane.
#pragma once

#include "app/frame_shell.h"
#include "registration/registration_pane.h"

class RegistrationModes {
 public:
  RegistrationModes(FrameShell& frame, IRegistrationPane& pane2D, IRegistrationPane& pane3D)
      : frame_(frame), pane2D_(pane2D), pane3D_(pane3D) {}

  // True when no registration of the kind holds images any more; false when the user kept it or a run
  // is still busy (it is asked to stop and the caller's action does not happen).
  bool Clear2DRegistration(bool ask);
  bool Clear3DRegistration(bool ask);
  void OnRegistration2D();
  void OnRegistration3D();
  void OnToggleControlWindow();

 private:
  struct Kind;
  bool Clear(const Kind& kind, bool ask);
  void Toggle(const Kind& kind);
  void KeepRegistration(const Kind& kind);

  FrameShell& frame_;
  IRegistrationPane& pane2D_;
  IRegistrationPane& pane3D_;
};
