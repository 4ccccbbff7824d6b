// The viewing preferences: what the dialog shows for the document's values, what it reads back, and
// the apply plan that stores the result with the least refresh it needs. Plain code; the dialog
// (COptionDlg) and the frame command only show and carry it out.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "document/preferences.h"

class CPallaskopDoc;

// What the document says about its data when the dialog opens.
struct ViewingState {
  bool volumeLoaded = false;  // a volume is loaded for 3D
  int32_t mode = 0;           // ViewingMode
  bool coronalShown = false;
  bool sagittalShown = false;
  int32_t frameCount = 1;
  int32_t volumeWidth = 0, volumeHeight = 0;  // the loaded 3D volume
  int32_t imageWidth = 0, imageHeight = 0;    // the 2D image

  bool HasData() const { return volumeLoaded || mode == 1; }
};

ViewingState ReadViewingState(const CPallaskopDoc& doc);

// ---- the controls ----

inline constexpr int kCrossHairItems = 14;
std::array<std::string, kCrossHairItems> CrossHairItemTexts();
// The list item that shows a kind (a kind outside 0..2 and 10..20 shows as item 1), and back.
int CrossHairItem(int32_t kind);
int32_t CrossHairKind(int item);
// Half the larger side of what is loaded, at least 50; 500 with nothing loaded.
int32_t AveragingLimit(const ViewingState& state);
// TRA always; COR and SAG with a 3D volume whose view is shown; the fourth axis with several frames.
std::array<bool, 4> AxisEnabled(const ViewingState& state);
// The axis ticked: the stored one, or TRA when its button is disabled.
int32_t ShownAxis(int32_t stored, const std::array<bool, 4>& enabled);
// BoxCar, Median and Sel. Median take a size.
bool KernelTakesSize(int32_t kernel);
// The rotation step typed: a number of at least 1e-6, else 1 with `invalid` set.
float ReadRotationStep(const std::string& text, bool& invalid);
// The dialog's values when it opens: the document's, the averaging limited, the labels clamped.
Preferences DialogStartValues(const Preferences& doc, const ViewingState& state);

// ---- applying the result ----

struct ViewingApplyPlan {
  Preferences stored;     // the document's values afterwards
  bool loadSpr = false;     // load the navigation side image again (or drop it)
  bool dropSpr = false;
  bool showNavigator = false;
  bool layout = false;      // LayoutPanes before the refresh
  bool refresh = false;     // re-apply, re-extract the views (or show the 2D slice again)
  int32_t applyFlag = 0;    // ApplyDisplaySettings' flag when nothing is refreshed
};

// `opened` are the values the dialog was opened with, `result` the values read back on OK, `doc` the
// document's values now (the immediate controls have changed them already).
ViewingApplyPlan PlanViewingApply(const Preferences& opened, const Preferences& result, const Preferences& doc,
                                  const ViewingState& state);

// What applying asks of the document, the view and the frame.
class ViewingTarget {
 public:
  virtual ~ViewingTarget() = default;
  virtual void ApplyDisplaySettings(int32_t flag) = 0;
  virtual void LayoutPanes() = 0;
  // With a volume loaded for 3D: when the workers become idle, cut the three views again at the
  // current point and redraw the view. Without one: show the current 2D slice again.
  virtual void RefreshViews() = 0;
  virtual void InvalidateNavigator() = 0;
  virtual void LoadSprImage(bool drop) = 0;
  virtual void ShowNavigatorPane() = 0;
  virtual void SavePreferences() = 0;
  // The four controls that act at once: their dialog values into the document.
  virtual void StoreImmediate(int32_t crossHair, int32_t showFrame, int32_t viewLabels, int32_t altLayout) = 0;
};

// The controls that change the document while the dialog is open. Nothing happens when the value is
// the dialog's already; false then.
enum class ViewingImmediate { kCrossHair, kShowFrame, kViewLabels, kAltLayout };
bool ApplyImmediate(ViewingImmediate control, int32_t value, Preferences& dialog, const ViewingState& state,
                    ViewingTarget& target);

// Carries the plan out (the document's values are stored by the caller first).
void RunViewingApply(const ViewingApplyPlan& plan, ViewingTarget& target);
