// What the view asks of its frame, logged into a recording document host's log in the host's words
// ("StopAnimation 0"), so that a test sees the document's and the view's calls in one order. Status
// texts and pane bars are the host's own calls.
#pragma once

#include <cstdio>
#include <string>

#include "../document/recording_host.h"
#include "display/view_frame.h"

// Status text, pane visibility, the animation stop and the registration point go to the host's own
// calls. Every other request becomes one line in host.calls, so both kinds land in a single
// ordered list.
class RecordingViewFrame : public IViewFrame {
 public:
  explicit RecordingViewFrame(RecordingHost& host) : host_(host) {}
  // These three fields are the plain answers of the matching getters, and a test sets them before
  // the view asks.
  CurveSet* profileCurves = nullptr;
  bool profileFixedRange = false;
  bool profileStatistics = false;

  void SetStatusText(int index, const std::string& text) override { host_.SetStatusText(index, text); }
  bool IsPaneVisible(FramePane pane) const override { return host_.IsPaneVisible(pane); }
  void ShowPane(FramePane pane, bool show) override { host_.ShowPane(pane, show); }
  void StopAnimation(int waitMs) override { host_.StopAnimation(waitMs); }
  void UpdateScaleBar(double zoomFactor, double pixelSize) override {
    Log("UpdateScaleBar " + Number(zoomFactor) + " " + Number(pixelSize));
  }
  void HideScaleBar() override { Log("HideScaleBar"); }
  void FitScaleBarToStatusPane() override { Log("FitScaleBarToStatusPane"); }
  CurveSet* ProfileCurves() override { return profileCurves; }
  bool ProfileFixedRange() const override { return profileFixedRange; }
  bool ProfileStatisticsOption() const override { return profileStatistics; }
  // The four limits are written with %g and the flag as 1 or 0, e.g. "SetProfileRange 0 19 -10 40
  // 1".
  void SetProfileRange(float xMin, float xMax, float yMin, float yMax, bool fixed) override {
    Log("SetProfileRange " + Number(xMin) + " " + Number(xMax) + " " + Number(yMin) + " " + Number(yMax) + " " +
        (fixed ? "1" : "0"));
  }
  // The bar separates the text, which may hold spaces, from the call's name.
  void SetProfileLengthText(const std::string& text) override { Log("SetProfileLengthText|" + text); }
  void SetProfileLegend(bool withStatistics) override {
    Log(std::string("SetProfileLegend ") + (withStatistics ? "1" : "0"));
  }
  void QuickNavigate(int axis) override { Log("QuickNavigate " + std::to_string(axis)); }
  void ShowRegistrationPoint(int x, int y, int z) override { host_.ShowRegistrationPoint(x, y, z); }
  void NudgeRegistration(int32_t dimension, int32_t paneType, float dx, float dy) override {
    char text[96];
    // The shifts are printed with three decimals, so 0.5 appears as 0.500.
    std::snprintf(text, sizeof text, "NudgeRegistration %d %d %.3f %.3f", dimension, paneType, double(dx), double(dy));
    Log(text);
  }

 private:
  void Log(std::string line) { host_.calls.push_back(std::move(line)); }
  // %g keeps at most six significant digits and drops trailing zeros: 2.5 gives "2.5" and 100
  // gives "100".
  static std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
  }
  // This is a reference, so the host must outlive the frame.
  RecordingHost& host_;
};
