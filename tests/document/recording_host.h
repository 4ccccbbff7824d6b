// A document host without windows for tests: it logs every call the document makes, in order, as one
// line each ("ClearImage TRA keep=0 line=0"), and answers the questions from its settings.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "document/document_host.h"
#include "formats/display_bitmap.h"

class RecordingHost : public IDocumentHost {
 public:
  bool frame = true;
  bool view = true;
  ISize screen{1920, 1080};
  QWidget* mainWindow = nullptr;
  std::set<std::string> visiblePanes;
  std::vector<std::string> calls;
  std::unique_ptr<CDib> sprBitmap;  // made at the first request, when sprPane is set
  bool sprPane = true;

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
  CDib* SprBitmap() override {
    if (!sprPane) return nullptr;
    if (!sprBitmap) sprBitmap = std::make_unique<CDib>();
    return sprBitmap.get();
  }
  void SetSprPixelSizes(float x, float y, float z) override {
    Log("SetSprPixelSizes " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
  }
  void InvalidateSprPane() override { Log("InvalidateSprPane"); }
  void ClearComposedOverlay() override { Log("ClearComposedOverlay"); }
  void Beep() override { Log("Beep"); }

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
