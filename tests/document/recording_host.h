// A document host without windows for tests: it logs every call the document makes, in order, as one
// line each ("ClearImage TRA keep=0 line=0"), and answers the questions from its settings. Which windows
// exist the test tells the document (CPallaskopDoc::SetWindows); the slices of a cut the test reads from
// the document as the view takes them (CutText, CutBytes below).
#pragma once

#include <memory>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dataset/annotation_block.h"
#include "document/document_events.h"
#include "document/document_host.h"
#include "document/pallaskop_doc.h"
#include "frame_pane_names.h"
#include "formats/display_bitmap.h"
#include "imaging/image.h"

class RecordingHost : public IDocumentHost {
 public:
  ISize screen{1920, 1080};
  QWidget* mainWindow = nullptr;
  std::set<FramePane> visiblePanes;
  std::vector<std::string> calls;
  std::unique_ptr<CDib> sprBitmap;  // made at the first request, when sprPane is set
  bool sprPane = true;

  // What a pane holds: its display bitmap and sources and its state.
  struct Pane {
    CDib dib;
    CImg16 source16;
    CImg8 source8;
    bool keepsSource8 = false;
    bool hasImage = true;
    bool colour = false;
    std::array<std::string, 4> overlay;
  };
  std::array<Pane, 5> panes;
  Pane& PaneOf(DocPane pane) { return panes[size_t(pane)]; }
  const Pane& PaneOf(DocPane pane) const { return panes[size_t(pane)]; }

  int32_t colourLow = -1, colourHigh = -1;  // the image-control pane's limits; -1: not in use
  std::array<std::string, 4> contrastTexts;
  bool contrastTextResult = false;
  std::string title;
  int colourBar = 0;  // stands for the image-control pane's (and a registration pane's) colour bar

  ISize ScreenSize() const override { return screen; }
  QWidget* MainWindow() const override { return mainWindow; }

  void ClearImage(DocPane pane, bool keepSettings, bool keepProfileLine) override {
    Log("ClearImage " + PaneName(pane) + " keep=" + Flag(keepSettings) + " line=" + Flag(keepProfileLine));
  }
  bool IsPaneVisible(FramePane pane) const override { return visiblePanes.count(pane) != 0; }
  void ShowPane(FramePane pane, bool show) override {
    Log("ShowPane " + FramePaneName(pane) + "|" + Flag(show));
    if (show) visiblePanes.insert(pane);
    else visiblePanes.erase(pane);
  }
  void SetStatusText(int index, const std::string& text) override {
    Log("SetStatusText " + std::to_string(index) + "|" + text);
  }
  void ShowWaitCursor(bool wait) override { Log("ShowWaitCursor " + Flag(wait)); }

  void StopAnimation(int waitMs) override { Log("StopAnimation " + std::to_string(waitMs)); }
  // The view's call (IViewFrame, tests/display/recording_view_frame.h), logged here.
  void ShowRegistrationPoint(int x, int y, int z) {
    Log("ShowRegistrationPoint " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
  }

  bool ApplyContrast(DocPane pane, int32_t low, int32_t high, int32_t gamma) override {
    Log("ApplyContrast " + PaneName(pane) + " " + Num(low) + ".." + Num(high) + " gamma=" + Num(gamma));
    return PaneOf(pane).colour || !PaneOf(pane).source16.IsEmpty();
  }
  PaneState PaneStateOf(DocPane pane) const override {
    const Pane& p = PaneOf(pane);
    return {p.hasImage, p.colour, !p.source16.IsEmpty(), p.keepsSource8};
  }
  void RedrawPane(DocPane pane, bool now) override { Log("RedrawPane " + PaneName(pane) + " " + Flag(now)); }

  void SetSliceIndex(DocPane pane, int32_t index) override {
    Log("SetSliceIndex " + PaneName(pane) + " " + Num(index));
  }
  void ApplyImageFilter(DocPane pane) override { Log("ApplyImageFilter " + PaneName(pane)); }
  bool SetOverlayTexts(DocPane pane, const std::vector<OverlayTextLine>& lines) override {
    std::string line = "SetOverlayTexts " + PaneName(pane);
    for (size_t i = 0; i < lines.size(); ++i) {
      line += "|" + lines[i].text + "|" + std::to_string(lines[i].colour);
      if (i < 4) PaneOf(pane).overlay[i] = lines[i].text;
    }
    Log(line);
    return true;
  }
  // The navigation image (the SPR pane) has its bitmap only, made at the first request when sprPane is set.
  PaneImages PaneImagesOf(DocPane pane) override {
    if (pane != DocPane::kNavigationImage) return {&PaneOf(pane).dib, &PaneOf(pane).source16, &PaneOf(pane).source8};
    if (!sprPane) return {};
    if (!sprBitmap) sprBitmap = std::make_unique<CDib>();
    return {sprBitmap.get(), nullptr, nullptr};
  }
  // The pane holds its sources by value: the one asked for is emptied, the other released as empty.
  PaneImages NewPaneSource(DocPane pane, int32_t bits) override {
    if (pane == DocPane::kNavigationImage) return {};
    Pane& p = PaneOf(pane);
    p.source16 = CImg16();
    p.source8 = CImg8();
    return {&p.dib, bits > 8 ? &p.source16 : nullptr, bits > 8 ? nullptr : &p.source8};
  }
  void SetPanePixelSize(DocPane pane, float x, float y, float z) override {
    Log("SetPanePixelSize " + PaneName(pane) + " " + std::to_string(x) + " " + std::to_string(y) +
        (pane == DocPane::kNavigationImage ? " " + std::to_string(z) : std::string()));
  }
  void UpdatePositionControls(bool all, int32_t x, int32_t y, int32_t z, int32_t bin) override {
    Log("UpdatePositionControls " + Flag(all) + " " + Num(x) + " " + Num(y) + " " + Num(z) + " " + Num(bin));
  }
  bool GetColourLimits(int32_t& low, int32_t& high) const override {
    if (colourLow < 0) return false;
    low = colourLow, high = colourHigh;
    return true;
  }
  bool GetContrastText(int32_t dimension, std::string texts[4]) override {
    Log("GetContrastText " + Num(dimension));
    for (size_t i = 0; i < 4; ++i) texts[i] = contrastTexts[i];
    return contrastTextResult;
  }
  void FillRegistrationAnnotation(int32_t dimension, AnnotationBlock& block) override {
    Log("FillRegistrationAnnotation " + Num(dimension));
    block.colourBar = &colourBar;
  }
  void SetFrameTitle(const std::string& text) override {
    Log("SetFrameTitle " + text);
    title = text;
  }

  // The calls logged that start with `prefix`.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& call : calls)
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
  }

  void QueueOpen(const std::string& path) override {
    Log("QueueOpen " + path);
    if (onQueueOpen) onQueueOpen(path);
  }
  void Beep(int frequency, int milliseconds) override {
    Log("Beep " + std::to_string(frequency) + " " + std::to_string(milliseconds));
  }



  // Stands for the frame's later open.
  std::function<void(const std::string& path)> onQueueOpen;

 private:
  void Log(std::string line) { calls.push_back(std::move(line)); }
  static std::string Flag(bool value) { return value ? "1" : "0"; }
  static std::string Num(int32_t value) { return std::to_string(value); }

 public:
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

// A subscriber that logs the document's events in order, one line each ("BusyChanged 1").
class RecordingSubscriber : public IDocumentEvents {
 public:
  // With `log`, the events go there (a host's log, so that they show in order among its calls). With
  // `doc`, each ROI set is logged with the setting the document holds (PaneRoiText).
  explicit RecordingSubscriber(std::vector<std::string>* log = nullptr, const CPallaskopDoc* doc = nullptr)
      : log_(log ? *log : events), doc_(doc) {}
  std::vector<std::string> events;
  // The events logged that start with `prefix`.
  std::vector<std::string> EventsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& e : log_)
      if (e.rfind(prefix, 0) == 0) found.push_back(e);
    return found;
  }
  // Runs when the document turns busy, so that a test can stop the job there (as a right-button release
  // on the panes would while the cut runs).
  std::function<void()> onBusy;
  void BusyChanged(bool busy) override {
    log_.push_back(std::string("BusyChanged ") + (busy ? "1" : "0"));
    if (busy && onBusy) onBusy();
  }
  void SlicesCut(int32_t mask) override { log_.push_back("SlicesCut " + std::to_string(mask)); }
  void BinChanged(int32_t bin) override { log_.push_back("BinChanged " + std::to_string(bin)); }
  void PointMoved(bool cut, bool redrawNow) override {
    log_.push_back(std::string("PointMoved ") + (cut ? "1" : "0") + (redrawNow ? "1" : "0"));
  }
  void LinkRecordReady() override { log_.push_back("LinkRecordReady"); }
  void DatasetClosed(int32_t what) override { log_.push_back("DatasetClosed " + std::to_string(what)); }
  // "PaneRoisSet 1", or with the document one line per pane ("PaneRoi TRA state=1 ...").
  void PaneRoisSet(int32_t panes) override;
  // "DisplayChanged layout+view-repaint": the bits by name.
  void DisplayChanged(int32_t what) override {
    static const char* const names[] = {"panes-reset", "layout",      "view-repaint",  "info-pane",      "navigator",
                                        "controls",    "range-label", "image-control", "navigator-scene", "title",
                                        "sources-8",   "palette",     "value-mapping", "profile-cleared", "colour-type",
                                        "enabled",     "registration-point", "sources-16"};
    std::string line = "DisplayChanged";
    char separator = ' ';
    for (int bit = 0; bit < 18; ++bit)
      if (what & (1 << bit)) line += separator + std::string(names[bit]), separator = '+';
    log_.push_back(line);
  }
  // The slices of every SlicesCut, counted per view.
  int32_t SlicesCutCount() const {
    int32_t count = 0;
    for (const std::string& e : events)
      if (e.rfind("SlicesCut ", 0) == 0) count += __builtin_popcount(unsigned(std::stoi(e.substr(10))));
    return count;
  }
  // How many events of each kind arrived.
  std::map<std::string, int> Kinds() const {
    std::map<std::string, int> kinds;
    for (const std::string& e : events) ++kinds[e.substr(0, e.find(' '))];
    return kinds;
  }

 private:
  std::vector<std::string>& log_;
  const CPallaskopDoc* doc_;
};

// The ROI the document holds for an image pane, in words ("PaneRoi TRA state=-1 edit=0 shape=1 outline=1
// box=1,1,9,7"; "PaneRoi TRA state=0 only" when only the state changes).
inline std::string PaneRoiText(const CPallaskopDoc& doc, DocPane pane) {
  const PaneRoiSetting& roi = doc.View().paneRois[size_t(pane)];
  const std::string head = "PaneRoi " + RecordingHost::PaneName(pane) + " state=" + std::to_string(roi.state);
  if (roi.stateOnly) return head + " only";
  return head + " edit=" + (roi.editable ? "1" : "0") + " shape=" + std::to_string(roi.shape) +
         " outline=" + (roi.outlineOnly ? "1" : "0") + " box=" + std::to_string(roi.box.left) + "," +
         std::to_string(roi.box.top) + "," + std::to_string(roi.box.right) + "," + std::to_string(roi.box.bottom);
}

inline void RecordingSubscriber::PaneRoisSet(int32_t panes) {
  if (!doc_) {
    log_.push_back("PaneRoisSet " + std::to_string(panes));
    return;
  }
  for (DocPane pane : {DocPane::kTra, DocPane::kCor, DocPane::kSag, DocPane::k2D})
    if (panes & PaneMaskOf(pane)) log_.push_back(PaneRoiText(*doc_, pane));
}

// The slice the document holds for a view, as the view takes it on SlicesCut: its bytes, and its shape
// and window in words ("TRA 37x29 rows=29 bytes=1 window=0..255 t=0 gamma=50"; empty without a slice).
inline std::vector<uint8_t> CutBytes(CPallaskopDoc& doc, DocPane pane) {
  const CutSlice s = doc.CutSliceOf(pane);
  if (!s.data) return {};
  return std::vector<uint8_t>(s.data, s.data + size_t(s.width) * size_t(s.height) * size_t(s.bytesPerSample));
}
inline std::string CutText(CPallaskopDoc& doc, DocPane pane) {
  const CutSlice s = doc.CutSliceOf(pane);
  if (!s.data) return "";
  const char* names[3] = {"TRA", "COR", "SAG"};
  char text[160];
  std::snprintf(text, sizeof text, "%s %dx%d rows=%d bytes=%d window=%d..%d t=%d gamma=%d", names[int(pane)], s.width,
                s.height, s.screenRows, s.bytesPerSample, s.low, s.high, s.transposed ? 1 : 0, s.gamma);
  return text;
}
