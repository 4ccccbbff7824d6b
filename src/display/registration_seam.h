// What the view asks of the registration panes in viewing modes 4 to 7: their state, the turns and
// resets of its gestures and commands, and the VOI or ROI boxes they keep. The defaults answer for a
// pane that is not there (not visible, nothing done); the frame hands the view the panes' own seam.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

struct RegistrationPaneState {
  bool visible = false;
  bool active = false;      // images loaded
  bool running = false;     // a registration, a Load or a Save runs
  bool voiOff = false;      // "Hide VOI"
  bool identity = true;     // the transform is the identity
  std::array<int32_t, 3> cursor{-1, -1, -1};
};

class IRegistrationSeam {
 public:
  virtual ~IRegistrationSeam() = default;
  // dimension 2 or 3.
  virtual RegistrationPaneState State(int dimension) const {
    (void)dimension;
    return {};
  }
  // A turn dragged in view 0 (X-Y), 1 (X-Z) or 2 (Z-Y), in degrees.
  virtual void Nudge(int dimension, int view, float degrees) { (void)dimension, (void)view, (void)degrees; }
  virtual void Reset(int dimension) { (void)dimension; }
  // The 3D pane's VOI boxes after the user moved one (the state rule of the registration).
  virtual void UpdateViewVois(bool redraw) { (void)redraw; }
  // The 2D pane takes the view's ROI into its displayed image's state.
  virtual void UpdateViewRoi(bool redraw) { (void)redraw; }
};

// The view's seam over both panes: each dimension's questions go to its own pane.
class RegistrationSeams : public IRegistrationSeam {
 public:
  IRegistrationSeam* twoD = nullptr;
  IRegistrationSeam* threeD = nullptr;

  RegistrationPaneState State(int dimension) const override {
    IRegistrationSeam* pane = Pane(dimension);
    return pane ? pane->State(dimension) : RegistrationPaneState{};
  }
  void Nudge(int dimension, int view, float degrees) override {
    if (IRegistrationSeam* pane = Pane(dimension)) pane->Nudge(dimension, view, degrees);
  }
  void Reset(int dimension) override {
    if (IRegistrationSeam* pane = Pane(dimension)) pane->Reset(dimension);
  }
  void UpdateViewVois(bool redraw) override {
    if (threeD) threeD->UpdateViewVois(redraw);
  }
  void UpdateViewRoi(bool redraw) override {
    if (twoD) twoD->UpdateViewRoi(redraw);
  }

 private:
  IRegistrationSeam* Pane(int dimension) const { return dimension == 2 ? twoD : dimension == 3 ? threeD : nullptr; }
};
