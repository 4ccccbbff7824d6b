// A document host without windows for tests: it logs every call the document makes, in order, as one
// line each ("ClearImage TRA keep=0 line=0"), and answers the questions from its settings.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "document/document_host.h"

class RecordingHost : public IDocumentHost {
 public:
  bool frame = true;
  bool view = true;
  ISize screen{1920, 1080};
  QWidget* mainWindow = nullptr;
  std::set<std::string> visiblePanes;
  std::vector<std::string> calls;

  bool HasFrame() const override { return frame; }
  bool HasView() const override { return view; }
  ISize ScreenSize() const override { return screen; }
  QWidget* MainWindow() const override { return mainWindow; }

  void ClearProfile() override { Log("ClearProfile"); }
  void ClearImage(DocPane pane, bool keepSettings, bool keepProfileLine) override {
    Log("ClearImage " + PaneName(pane) + " keep=" + Flag(keepSettings) + " line=" + Flag(keepProfileLine));
  }
  void RedrawInfoPane() override { Log("RedrawInfoPane"); }
  void EnableView(bool enable) override { Log("EnableView " + Flag(enable)); }
  void LockPaneInput(bool unlock, bool wait, bool lockRightUp, bool lockLeft, bool lockBit8) override {
    Log("LockPaneInput " + Flag(unlock) + Flag(wait) + Flag(lockRightUp) + Flag(lockLeft) + Flag(lockBit8));
  }
  void SetProfileStatistics(bool withStatistics) override { Log("SetProfileStatistics " + Flag(withStatistics)); }
  void ResetNavigator(bool fullReset) override { Log("ResetNavigator " + Flag(fullReset)); }
  void SetNavigatorBusy(bool busy) override { Log("SetNavigatorBusy " + Flag(busy)); }
  void LockNavControls(bool lock) override { Log("LockNavControls " + Flag(lock)); }
  bool IsPaneVisible(const std::string& caption) const override { return visiblePanes.count(caption) != 0; }
  void ShowPane(const std::string& caption, bool show) override {
    Log("ShowPane " + caption + "|" + Flag(show));
    if (show) visiblePanes.insert(caption);
    else visiblePanes.erase(caption);
  }
  void EnablePaneDialog(const std::string& caption, bool enable) override {
    Log("EnablePaneDialog " + caption + "|" + Flag(enable));
  }
  void AcceptDroppedFiles(bool accept) override { Log("AcceptDroppedFiles " + Flag(accept)); }
  void AllocSourceImage(DocPane pane, int bits) override {
    Log("AllocSourceImage " + PaneName(pane) + " " + std::to_string(bits));
  }
  void SetPaneColorMap(DocPane pane, int low, int high, int colorType, int gamma) override {
    Log("SetPaneColorMap " + PaneName(pane) + " " + std::to_string(low) + " " + std::to_string(high) + " " +
        std::to_string(colorType) + " " + std::to_string(gamma));
  }
  void ApplyValueMapping(bool repaint) override { Log("ApplyValueMapping " + Flag(repaint)); }
  void SetStatusText(int index, const std::string& text) override {
    Log("SetStatusText " + std::to_string(index) + "|" + text);
  }
  void ShowWaitCursor(bool wait) override { Log("ShowWaitCursor " + Flag(wait)); }

  void SetFrameTitle(const std::string& title) override { Log("SetFrameTitle " + title); }
  void UpdateFrameTitle() override { Log("UpdateFrameTitle"); }
  void RefreshFromDocument() override { Log("RefreshFromDocument"); }
  void ResetPanes() override { Log("ResetPanes"); }
  void LayoutPanes(bool fit) override { Log("LayoutPanes " + Flag(fit)); }
  void SetPaneRoi(DocPane pane, const PaneRoiSetting& roi) override {
    Log("SetPaneRoi " + PaneName(pane) + " state=" + std::to_string(roi.state) + " edit=" + Flag(roi.editable) +
        " shape=" + std::to_string(roi.shape) + " outline=" + Flag(roi.outlineOnly) + " box=" +
        std::to_string(roi.box.left) + "," + std::to_string(roi.box.top) + "," + std::to_string(roi.box.right) + "," +
        std::to_string(roi.box.bottom));
  }
  void HidePaneRoi(DocPane pane) override { Log("HidePaneRoi " + PaneName(pane)); }
  void InvalidateView() override { Log("InvalidateView"); }
  void InvalidateNavigator() override { Log("InvalidateNavigator"); }
  void UpdateImageView(int z, int xy[2]) override {
    Log("Update_Image_View " + std::to_string(z) + " " + std::to_string(xy[0]) + " " + std::to_string(xy[1]));
    if (onUpdateImageView) onUpdateImageView(z, xy[0], xy[1]);
  }
  int OpenFromFrame(const std::string& path, int8_t digits) override {
    Log("OpenFromFrame " + path + " " + std::to_string(digits));
    return onOpenFromFrame ? onOpenFromFrame(path, digits) : 1;
  }
  void Clear2DRegistration() override { Log("Clear2DRegistration"); }
  void Clear3DRegistration() override { Log("Clear3DRegistration"); }
  void FormatRangeLabel() override { Log("FormatRangeLabel"); }
  void UpdatePositionControls(int mode, int x, int y, int z, int bin, int move) override {
    Log("UpdatePositionControls " + std::to_string(mode) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
        std::to_string(z) + " " + std::to_string(bin) + " " + std::to_string(move));
  }
  bool ShowsComposedOverlay() const override { return composedOverlay; }
  void Beep(int frequency, int milliseconds) override {
    Log("Beep " + std::to_string(frequency) + " " + std::to_string(milliseconds));
  }

  // Lines of `calls` that start with `prefix`.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : calls)
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }

  bool composedOverlay = false;
  std::function<void(int z, int x, int y)> onUpdateImageView;
  std::function<int(const std::string& path, int8_t digits)> onOpenFromFrame;

 private:
  void Log(std::string line) { calls.push_back(std::move(line)); }
  static std::string Flag(bool value) { return value ? "1" : "0"; }
  static std::string PaneName(DocPane pane) {
    switch (pane) {
      case DocPane::kTra: return "TRA";
      case DocPane::kCor: return "COR";
      case DocPane::kSag: return "SAG";
      case DocPane::k2D: return "2D";
      case DocPane::kNavigationImage: return "NAV";
    }
    return "?";
  }
};
