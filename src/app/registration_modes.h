// The registration modes of the main frame: clearing a 2D or 3D registration before anything else
// loads or closes a dataset, entering and leaving the modes, and showing the image-control pane.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/frame_shell.h"
#include "registration/registration_pane.h"

class RegistrationModes {
 public:
  RegistrationModes(FrameShell& frame, IRegistrationPane& pane2D, IRegistrationPane& pane3D)
      : frame_(frame), pane2D_(pane2D), pane3D_(pane3D) {}

  // True when no registration of the kind holds images any more; false when the user kept it or a run
  // is still busy. A busy run is asked to stop. Without `retry` the caller's action does not happen. With
  // it the run is waited for, up to kStopRounds x kStopRoundMs: a run works on this thread beneath the
  // command that asks (it pumps the messages that brought the command), so the command ends now, and once
  // the run has ended the registration is cleared and `retry` runs the command again; a run that still
  // works after the last round is kept, with "... seems to be busy. Failed to stop it. ".
  bool Clear2DRegistration(bool ask, std::function<void()> retry = {});
  bool Clear3DRegistration(bool ask, std::function<void()> retry = {});
  void OnRegistration2D();
  void OnRegistration3D();
  void OnToggleControlWindow();

  static constexpr int kStopRounds = 10;
  static constexpr int kStopRoundMs = 2000;

 private:
  struct Kind;
  struct StopWait {
    bool is3D = false;
    std::function<void()> retry;
    int rounds = 0;
    int id = 0;
  };
  Kind KindOf(bool is3D);
  bool Clear(const Kind& kind, bool ask, std::function<void()> retry);
  void ClearNow(const Kind& kind);
  void WaitForStop(const Kind& kind, std::function<void()> retry);
  // Each round looks at the run after kStopRoundMs and asks it to stop again.
  void ScheduleStopRound(int id);
  void NextStopRound(int id);
  void FinishStopWait(int id);
  // Finishes wait `id` once no long operation runs any more (at once when none does).
  void WhenRunEnded(int id);
  void Toggle(const Kind& kind);
  void KeepRegistration(const Kind& kind);

  FrameShell& frame_;
  IRegistrationPane& pane2D_;
  IRegistrationPane& pane3D_;
  std::optional<StopWait> wait_;
  int waits_ = 0;
  // The deferred steps hold it weakly: they do nothing once the frame's routines are gone.
  std::shared_ptr<RegistrationModes*> self_ = std::make_shared<RegistrationModes*>(this);
};
