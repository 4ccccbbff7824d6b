// The image-control pane's logic without its dialog: a control table standing for the dialog (with a
// real colour bar, so that the bar's own rules decide its type and limits), services that record the
// document calls, and a document of the shapes the tests use.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../document/document_fixture.h"
#include "display/model/image_pane_model.h"
#include "display/nav_pane_logic.h"
#include "ui/color_scale.h"

// Stands in for the dialog. Every setter writes into a State kept per control id, so a test reads
// back what the logic showed through operator[] instead of querying a window.
struct FakeNavControls : NavDialogControls {
  // The defaults describe a control the logic has not touched: shown, enabled, unchecked, empty
  // text, zero range and position, and entry -1 for no selected entry.
  struct State {
    bool shown = true, enabled = true, checked = false;
    std::string text;
    int32_t low = 0, high = 0, pos = 0, entry = -1;
  };
  // Keyed by control id. An entry appears the first time any setter or operator[] names that id.
  std::map<int32_t, State> c;
  // SetColorMap, BarType, BarLow and BarHigh all answer from this bar's own state, not from values
  // the fake stores.
  CColorScale bar;
  // Only the entry count passed to SetBarPalette is kept; the colours are dropped.
  int32_t paletteEntries = 0;
  // The logic draws into this pane. LoadSpr fills its image, and tests read its cross-hair back.
  ImagePaneModel spr;
  bool sprUnlocked = true;
  // Counts RedrawSpr calls, whatever their argument.
  int sprRedraws = 0;

  // Uses map operator[], so reading an id the logic never set inserts a default State. The test
  // then sees those defaults, for example shown true.
  State& operator[](int32_t id) { return c[id]; }
  void Show(int32_t id, bool show) override { c[id].shown = show; }
  void Enable(int32_t id, bool enable) override { c[id].enabled = enable; }
  void SetText(int32_t id, const std::string& text) override { c[id].text = text; }
  void SetCheck(int32_t id, bool checked) override { c[id].checked = checked; }
  void SelectEntry(int32_t id, int32_t index) override { c[id].entry = index; }
  void SetRange(int32_t id, int32_t low, int32_t high) override {
    c[id].low = low;
    c[id].high = high;
  }
  void SetPos(int32_t id, int32_t position) override { c[id].pos = position; }
  // Checks count first because the method is const and must not insert. An id never positioned
  // reads 0.
  int32_t Pos(int32_t id) const override { return c.count(id) ? c.at(id).pos : 0; }
  // Passes false as the bar's fourth argument and returns the bar's result unchanged.
  int SetColorMap(ColorScaleType type, int32_t low, int32_t high, int32_t gamma) override {
    return bar.SetColorMap(type, low, high, false, gamma);
  }
  ColorScaleType BarType() const override { return bar.CurrentType(); }
  int32_t BarLow() const override { return bar.nLow; }
  int32_t BarHigh() const override { return bar.nHigh; }
  // Writes the bar's flag directly, so a later SetColorMap sees it.
  void SetBarKeepRange(bool keep) override { bar.bKeepRange = keep; }
  void SetBarNotifyToDialog() override {}
  void SetBarPalette(int32_t count, const RgbQuad*) override { paletteEntries = count; }
  ImagePaneModel& SprPane() override { return spr; }
  void RedrawSpr(bool) override { ++sprRedraws; }
  // The parameter means unlocked, so passing false records the SPR input as locked.
  void LockSprInput(bool unlock) override { sprUnlocked = unlock; }

  // Gives the SPR pane an 8-bit image of width x height with the slice distance z.
  void LoadSpr(int32_t width, int32_t height, float z) {
    // An 8-bit grey image whose height is the number of rows a click or the cross-hair can name.
    spr.dib.Create(ISize{width, height}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
    // All three pixel sizes take z. With z = 7 over 10-unit slices, slice 50 starts at 500, which
    // falls in row 500 / 7 = 71, the cross-hair row the position test expects.
    spr.fPixelSizeX = spr.fPixelSizeY = spr.fPixelSizeZ = z;
  }
};

// Logs each document call as one string of its name and decimal arguments, so tests compare exact
// calls. The results come from the fields below.
struct RecordingNavServices : NavPaneServices {
  std::vector<std::string> calls;
  // Returned by every SetPointOfInterest call; the default is 1.
  int32_t poiResult = 1;
  // Returned by every CreateSprFile call.
  int32_t sprResult = 1;
  // The answer given by ViewShowsColour.
  bool colourView = false;
  std::function<void()> onPoi;  // runs inside SetPointOfInterest
  std::function<void()> onLoadSpr;  // runs inside LoadSprImage

  // A linear search for an exact match anywhere in the log, so order and repeats are ignored.
  // Compare calls directly when order matters.
  bool Called(const std::string& call) const {
    for (const std::string& c : calls)
      if (c == call) return true;
    return false;
  }
  void Log(std::string call) { calls.push_back(std::move(call)); }
  // Takes int64_t, so any int32_t or uint8_t argument widens without loss; -1 prints as "-1".
  static std::string N(int64_t v) { return std::to_string(v); }

  // Always returns 1; only the log records the call.
  int32_t UpdateTitle(int32_t reload, int32_t seq, int32_t step, int32_t stepBins, int32_t bin,
                      int32_t retitle) override {
    Log("UpdateTitle " + N(reload) + " " + N(seq) + " " + N(step) + " " + N(stepBins) + " " + N(bin) + " " +
        N(retitle));
    return 1;
  }
  int32_t SetPointOfInterest(int32_t x, int32_t y, int32_t z, int32_t redraw, int32_t bin,
                             int32_t broadcast) override {
    Log("SetPointOfInterest " + N(x) + " " + N(y) + " " + N(z) + " " + N(redraw) + " " + N(bin) + " " +
        N(broadcast));
    // The hook runs after the call is logged and before the result returns. A test can therefore
    // change the document in the middle of the logic's call and still find the call recorded.
    if (onPoi) onPoi();
    return poiResult;
  }
  void SetColorScale(int32_t type, int32_t low, int32_t high, int32_t gamma) override {
    Log("SetColorScale " + N(type) + " " + N(low) + " " + N(high) + " " + N(gamma));
  }
  int32_t CreateSprFile(const std::string& path, uint8_t digits) override {
    Log("CreateSprFile " + path + " " + N(digits));
    return sprResult;
  }
  void LoadSprImage() override {
    Log("LoadSprImage");
    // Same order as onPoi: the call is logged first, then the hook runs.
    if (onLoadSpr) onLoadSpr();
  }
  void StopAnimation(int32_t waitMs) override { Log("StopAnimation " + N(waitMs)); }
  // A bar separates the pane number from the text, so "SetStatusText 3|" matches an empty text in
  // pane 3.
  void SetStatusText(int32_t pane, const std::string& text) override { Log("SetStatusText " + N(pane) + "|" + text); }
  bool ViewShowsColour() const override { return colourView; }
  // Always null, so the logic never gets a bitmap from the view here.
  const CDib* ViewBitmap() const override { return nullptr; }
  void RunDataRangeDialog() override { Log("RunDataRangeDialog"); }
  void ImageNumberShown(int32_t number) override { Log("ImageNumberShown " + N(number)); }
};

// Owns one document, the fake controls, the recording services and the logic wired to all three.
class NavPaneTest : public DocumentTest {
 protected:
  void SetUp() override {
    // host comes from DocumentTest. The document must exist before the logic is pointed at it.
    doc = MakeDocument(&host);
    logic.SetDocument(doc.get());
  }
  // A 2D series of the numbers first..last (step 1) with `bins` gates, image 100 x 80.
  void Series2D(int32_t first, int32_t last, uint16_t bins = 1) {
    CPallaskopDoc& d = *doc;
    MutableDataset(d).ViewingMode = kView2D;
    // The minimum and first sequence both take first. The found and total counts take the
    // inclusive length, so 10..50 gives 41.
    MutableDataset(d).dsInfoOrig.iMinSeq = MutableDataset(d).dsInfoOrig.iFirstSeq = first;
    MutableDataset(d).dsInfoOrig.iMaxSeq = last;
    MutableDataset(d).dsInfoOrig.iSeqStep = 1;
    MutableDataset(d).dsInfoOrig.iFoundSeq = MutableDataset(d).dsInfoOrig.iTotalSeq = last - first + 1;
    MutableView(d).iCurSeq = first;
    MutableDataset(d).iWidth2D = 100, MutableDataset(d).iHeight2D = 80;
    MutableDataset(d).fPixelSize2DX = MutableDataset(d).fPixelSize2DY = 10;
    // binPresent is left as it was; call Bins afterwards to choose which gates are held.
    MutableDataset(d).nBins = MutableDataset(d).nBinsTotal = bins;
  }
  // A grey volume of width x height x depth from file number `first`, step `step`.
  void Volume(int32_t width, int32_t height, int32_t depth, int32_t first = 0, int32_t step = 1) {
    CPallaskopDoc& d = *doc;
    MutableDataset(d).ViewingMode = kView3D;
    MutableDataset(d).b3DLoaded = 1;
    // The slice count and the loaded slice count are both depth.
    MutableDataset(d).iVolWidth = width, MutableDataset(d).iVolHeight = height, MutableDataset(d).iNrSlice = depth;
    MutableDataset(d).iSlicesLoaded = depth;
    MutableDataset(d).iSeqFirst = MutableDataset(d).dsInfoOrig.iFirstSeq = MutableDataset(d).dsInfoOrig.iMinSeq = first;
    MutableDataset(d).iSeqStep = MutableDataset(d).dsInfoOrig.iSeqStep = step;
    MutableDataset(d).dsInfoOrig.iTotalSeq = MutableDataset(d).dsInfoOrig.iFoundSeq = depth;
    // The last file number. For example, first 100, step 3 and depth 60 give 100 + 59 * 3 = 277.
    MutableDataset(d).dsInfoOrig.iMaxSeq = first + (depth - 1) * step;
    MutableDataset(d).fPixelSizeX = MutableDataset(d).fPixelSizeY = MutableDataset(d).fPixelSizeZ = 10;
    // The point of interest starts at the centre by integer division, so 100 x 80 x 200 gives (50,
    // 40, 100).
    MutableView(d).iPoiX = width / 2, MutableView(d).iPoiY = height / 2, MutableView(d).iPoiZ = depth / 2;
    MutableDataset(d).imgInfo.biWidth = width, MutableDataset(d).imgInfo.biHeight = height;
  }
  // Held bins: the dataset's gates (bin numbers) listed in `gates`, out of `total`.
  void Bins(std::vector<uint16_t> gates, uint16_t total) {
    CPallaskopDoc& d = *doc;
    // Clears every slot first, so gates from an earlier call do not survive.
    MutableDataset(d).binPresent.fill(0);
    // Stores gate + 1, leaving 0 only in unused slots. Gates {0, 2, 4} give 1, 3, 5 followed by
    // zeros.
    for (size_t k = 0; k < gates.size(); ++k) MutableDataset(d).binPresent[k] = uint16_t(gates[k] + 1);
    // nBins counts the gates listed. The total may be larger, for example 3 of 6.
    MutableDataset(d).nBins = uint16_t(gates.size());
    MutableDataset(d).nBinsTotal = total;
  }

  std::unique_ptr<CPallaskopDoc> doc;
  FakeNavControls controls;
  RecordingNavServices services;
  // Declared after controls and services, so both are constructed before the logic takes
  // references to them and are destroyed after it.
  NavPaneLogic logic{controls, services};
};
