// Opening datasets through the main frame: every open and load path first stops the animation and the
// document's workers, ends a link session, leaves the registration modes and shows "Image control".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/frame_shell.h"
#include "app/registration_modes.h"

class IGatingPane;

// Pixel sizes of a header for the down-sampling check: 1000 / resolution, 1.0 for x without one, x for
// y without one; z = sequence step x the smaller of the two.
struct PixelSizes {
  double x = 1.0;
  double y = 1.0;
  double z = 1.0;
};
PixelSizes HeaderPixelSizes(int32_t xPelsPerMeter, int32_t yPelsPerMeter, int32_t step);

class FrameOpen {
 public:
  FrameOpen(FrameShell& frame, RegistrationModes& registration, IGatingPane* gating)
      : frame_(frame), registration_(registration), gating_(gating) {}

  void SetGatingPane(IGatingPane* gating) { gating_ = gating; }

  // The first step of every open, whichever route it comes by (File > Open, the recent list, the command
  // line, a dropped file, the open after saving, Load For 3D, a 2D series reopened for "Select a VOI to
  // Save"): a running animation is stopped and the frame settles for 1000 ms, before the document is
  // touched. The frame's stop pumps messages here, where that is safe: not inside a document call.
  void StopAnimationBeforeOpen();

  // Animation flag 0 starts the animation at once when it applies; 1 leaves that to the caller.
  void OpenDatasetFromFile(const std::string& file, int digits, int animationFlag);
  // A file dropped on the main window, or a dataset saved with the "open" after-saving action: the
  // open is prepared as every other (link session, registration modes, "Image control"), the file
  // opened by name with the digit count of its name, and the dataset noted in the recent files. False
  // when refused: no document, a read, workers or a long operation running, no such file, or a link
  // session the user keeps.
  bool OpenFileByName(const std::string& file);
  // `file` empty: the current dataset. Negative keep flag or factors: unchanged. Reasons in `messages`.
  // With `retry`, a busy registration run is waited for and `retry` runs once it has ended (see
  // RegistrationModes).
  bool LoadDatasetFor3D(std::string& messages, const std::string& file, int keepInMemory, int factorX, int factorY,
                        int factorZ, bool ask, int digits, std::function<void()> retry = {});
  void OnFileOpen();
  void OnLoadFor3D();
  void OnClearWindows();

 private:
  bool LoadFor3D(FrameDocument& doc, std::string& messages, const std::string& file, int keepInMemory, int factorX,
                 int factorY, int factorZ, bool ask, int digits, const std::function<void()>& retry);
  void StartAnimationIfWanted(FrameDocument& doc);

  FrameShell& frame_;
  RegistrationModes& registration_;
  IGatingPane* gating_;
};
