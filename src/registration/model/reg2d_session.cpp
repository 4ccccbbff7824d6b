// The session record of the 2D registration: reset and release, the dataset list, the display
// controls as a value, the busy state, the caption and contrast texts and the controls' messages.
#include "registration/model/reg2d_session.h"

#include <algorithm>
#include <cmath>

#include "dataset/file_names.h"
#include "platform/numbers.h"

namespace reg2d {

namespace {

// Shown in the File column for a side with no path. The array is indexed by Side, so the target
// hint is entry 0.
const char* kBrowseHint[2] = {"Double-click here to browse for target image",
                              "Double-click here to browse for reference image"};

// Palette codes -2 to 24 inclusive are accepted; ApplyColourScaleUpdate and ApplyPalette ignore
// any other code.
bool ValidPaletteCode(int64_t code) { return code >= -2 && code <= 24; }

}  // namespace

// The document pointer may be null. Loading then returns 0, and the options and blend-mode calls
// are skipped.
Reg2DSession::Reg2DSession(Reg2DDocument* document) : document_(document) { ResetSession(); }

// Clears both files, the flips, the loaded flags, the images, the grid and the transform. Display
// mode 1 shows the reference. Search settings, stored pixel sizes, enables and the fusion variant
// keep their values.
void Reg2DSession::ResetSession() {
  cancel.exchange(0);
  busy.exchange(0);
  voiDisplay = 0;
  displayMode = 1;
  tarFile.clear();
  refFile.clear();
  flipX = flipY = false;
  ready = tarLoaded = refLoaded = false;
  image = {};
  common = {};
  regTransform = Reg2DTransform{};
}

// Dropping one side also drops the common grid and the transform, since both depend on the pair.
void Reg2DSession::ReleaseImage(int side) {
  (side == kTarget ? tarLoaded : refLoaded) = false;
  image[size_t(side)] = {};
  common = {};
  regTransform = Reg2DTransform{};
  ready = false;
}

void Reg2DSession::LoadOptionsFromDoc() {
  // Skipped while busy, so a running search keeps its step settings.
  if (Busy() || !document_) return;
  const reg3d::RegOptions o = document_->Options();
  shiftStep = o.shiftStep;
  rotationStep = o.rotationStep;
  scalingStep = o.scalingStep;
  fusionVariant = o.fusionVariant;
}

// The chosen side's stored pixel size is cleared, so the next load takes the size from the file or
// the prompt. lastFolder receives the full path as given.
void Reg2DSession::ChooseFile(int side, const std::string& path) {
  ReleaseImage(kTarget);
  (side == kTarget ? tarFile : refFile) = path;
  (side == kTarget ? tarPixelUm : refPixelUm) = 0;
  lastFolder = path;
  tarLoaded = refLoaded = ready = false;
  regTransform = Reg2DTransform{};
}

// Builds three rows: reference first, then target, then fusion. A path of 3 characters or fewer
// shows the browse hint.
std::vector<ListRow> Reg2DSession::ListRows() const {
  std::vector<ListRow> rows(3);
  rows[0].image = "Reference";
  rows[1].image = "Target";
  for (int row = 0; row < 2; ++row) {
    const int side = row == 0 ? kReference : kTarget;
    const std::string& file = side == kTarget ? tarFile : refFile;
    rows[size_t(row)].file = file.size() > 3 ? GetFileNamePart(file) : kBrowseHint[side];
    const bool loaded = side == kTarget ? tarLoaded : refLoaded;
    const Reg2DImage& im = image[size_t(side)];
    // A loaded side shows its data window, e.g. "[0, 255]"; an unloaded side shows "---".
    rows[size_t(row)].range = loaded ? platform::FormatC("[%d, %d]", im.rangeLow, im.rangeHigh) : "---";
  }
  rows[2].image = fusionVariant ? "Fusion(i)" : "Fusion(a)";
  rows[2].file = fusionVariant == 1 ? "(i): Inverted colors to show differences"
                                    : "(a): Alpha blending with selected or contrast colors ";
  rows[2].range = "---";
  return rows;
}

// Rows follow ListRows: row 0 (reference) is mode 1 and row 1 (target) is mode 0. ModeRow is the
// inverse mapping.
std::optional<int> Reg2DSession::RowMode(int row) {
  if (row == 0) return 1;
  if (row == 1) return 0;
  if (row == 2) return 2;
  return std::nullopt;
}

void Reg2DSession::ToggleFusionVariant() {
  fusionVariant = fusionVariant == 1 ? 0 : 1;
  if (document_) document_->SetPreferredBlendMode(fusionVariant);
}

Reg2DImage* Reg2DSession::ShownImage() {
  // Reuses the const overload. The returned pointer points into image, which this non-const
  // session may change.
  return const_cast<Reg2DImage*>(static_cast<const Reg2DSession*>(this)->ShownImage());
}

const Reg2DImage* Reg2DSession::ShownImage() const {
  if (displayMode == 0 && tarLoaded) return &image[kTarget];
  if (displayMode == 1 && refLoaded) return &image[kReference];
  return nullptr;
}

// The zoom percent takes fewer decimals at larger scales: 2.5 gives "250", 0.5 "50.0", 0.05 "5.00"
// and 0.005 "0.500".
std::string Reg2DSession::ZoomText() const {
  const float s = regTransform.scaleX;
  if (s >= 2) return platform::FormatC("%d", int32_t(std::trunc(s * 100 + 0.5f)));
  if (s >= 0.1f) return platform::FormatC("%.1f", double(s) * 100);
  if (s >= 0.01f) return platform::FormatC("%.2f", double(s) * 100);
  return platform::FormatC("%.3f", double(s) * 100);
}

// kKeepMode uses the current display mode, and displayMode itself is not changed. Besides building
// the result, this call may reset the shown side's data window to the full range.
DisplayControls Reg2DSession::UpdateDisplayControls(int mode) {
  if (mode == kKeepMode) mode = displayMode;
  DisplayControls c;
  c.mode = mode;
  const bool sideLoaded = (mode == 0 && tarLoaded) || (mode == 1 && refLoaded);
  const Reg2DImage* shown = mode == 0 ? &image[kTarget] : mode == 1 ? &image[kReference] : nullptr;
  // The palette controls need the session ready and the shown side loaded and not RGB.
  c.palette = (mode == 0 || mode == 1) && ready && sideLoaded && shown->bytesPerPixel != 3;
  c.blend = mode == 2 && ready && tarLoaded && refLoaded;
  c.dataInfoEnabled = tarLoaded || refLoaded;
  c.registrationShown = ready;
  c.zoomButtonsShown = ready && enables[3];
  c.zoomText = ZoomText();
  c.enables = enables;
  if (ready) {
    c.edits = {platform::FormatC("%.3f", double(regTransform.shiftX)),
               platform::FormatC("%.3f", double(regTransform.shiftY)),
               platform::FormatC("%.3f", double(regTransform.rotation))};
  }
  if (c.blend) {
    const int32_t t = image[kTarget].weight, r = image[kReference].weight;
    // The target's rounded share of the weights; e.g. 100 and 100 give 50, 300 and 100 give 75.
    // Two zero weights give 50.
    c.blendPosition = t + r > 0 ? int32_t(std::trunc(100.0 * t / (t + r) + 0.5)) : 50;
    c.targetPercent = platform::FormatC("  T \n%d%%", c.blendPosition);
    c.referencePercent = platform::FormatC("  R \n%d%%", 100 - c.blendPosition);
  }
  if (c.palette) {
    Reg2DImage& im = image[size_t(mode == 0 ? kTarget : kReference)];
    c.paletteType = im.paletteType;
    c.barLow = im.displayLow;
    c.barHigh = im.displayHigh;
    c.gamma = im.gamma;
    if ((im.bytesPerPixel == 1 || im.bytesPerPixel == 2) && im.histogram.size() == 256) {
      const bool wide = im.bytesPerPixel == 2;
      // The window is compared as 16-bit unsigned values; an empty or inverted window is reset to
      // the full range.
      if (uint16_t(im.rangeLow) >= uint16_t(im.rangeHigh)) {
        im.rangeLow = 0;
        im.rangeHigh = im.FullRange();
      }
      c.histogram = true;
      c.histogramX.resize(256);
      c.histogramY.assign(im.histogram.begin(), im.histogram.end());
      // For 16-bit images, bin i is placed at i times 256, the lowest value with that high byte,
      // on a 0 to 65535 axis.
      for (int i = 0; i < 256; ++i) c.histogramX[size_t(i)] = float(wide ? i * 256 : i);
      c.plotMaxX = wide ? 65535.0f : 255.0f;
      c.markerLow = im.rangeLow;
      c.markerHigh = im.rangeHigh;
    }
  }
  return c;
}

// Stores the state in the shared busy cell. Shift and rotation controls are enabled only when idle
// and also follow their enable boxes.
BusyControls Reg2DSession::SetBusy(int32_t state) {
  busy.exchange(state);
  BusyControls c;
  c.idle = state == 0;
  c.shiftX = c.idle && enables[0];
  c.shiftY = c.idle && enables[1];
  c.rotation = c.idle && enables[2];
  c.useTargetResolution = c.idle;
  if (c.idle && tarLoaded && refLoaded && ready) {
    const float a = image[kTarget].pixelSizeX, b = image[kReference].pixelSizeX;
    // When the two x sizes lie within 0.1 % of each other, the resolution choice is disabled,
    // since either side gives nearly the same grid pixel size.
    if (a > 0 && b > 0 && std::fabs(a - b) < 0.001f * std::min(a, b)) c.useTargetResolution = false;
  }
  return c;
}

// Returns false with an empty text until ready. With full, the text is "2D reg: target <>
// reference" using file names only; otherwise it is the full path of the reference in mode 1 and
// of the target in any other mode.
bool Reg2DSession::GetCaptionText(std::string& text, bool full) const {
  text.clear();
  if (!ready) return false;
  if (full) text = "2D reg: " + GetFileNamePart(tarFile) + " <> " + GetFileNamePart(refFile);
  else text = displayMode == 1 ? refFile : tarFile;
  return true;
}

// Only texts 0 and 1 are filled. For example, scaled with rangeHigh 65535 and displayHigh 128
// gives 65535 * 128 / 255 = 32896 in integer arithmetic.
void Reg2DSession::GetContrastText(std::array<std::string, 4>& texts, bool scaled) const {
  for (std::string& t : texts) t.clear();
  if (!ready || (displayMode != 0 && displayMode != 1)) return;
  const Reg2DImage& im = image[size_t(displayMode == 0 ? kTarget : kReference)];
  if (scaled) {
    texts[0] = platform::FormatC("%d", im.rangeLow * im.displayLow / 255);
    texts[1] = platform::FormatC("%d", im.rangeHigh * im.displayHigh / 255);
  } else {
    texts[0] = "0";
    texts[1] = platform::FormatC("%d", im.rangeHigh);
  }
}

std::string Reg2DSession::TitleText() const {
  if (!ready) return "Pallaskop - 2D registration";
  std::string caption;
  GetCaptionText(caption, true);
  return "Pallaskop - " + caption;
}

reg3d::DataInfoSource Reg2DSession::DataInfo() const {
  reg3d::DataInfoSource s;
  s.threeD = false;
  for (int side : {kTarget, kReference}) {
    reg3d::DataInfoSide& d = side == kTarget ? s.target : s.reference;
    const Reg2DImage& im = image[size_t(side)];
    // Both present and loaded follow the side's loaded flag.
    d.present = d.loaded = side == kTarget ? tarLoaded : refLoaded;
    d.name = GetFileNamePart(side == kTarget ? tarFile : refFile);
    d.width = im.width;
    d.height = im.height;
    d.pixelX = im.pixelSizeX;
    d.pixelY = im.pixelSizeY;
  }
  // The grid rows come from common, which stays all zero until LoadBoth builds it.
  s.bothLoaded = ready;
  s.loadedWidth = common.width;
  s.loadedHeight = common.height;
  s.loadedPixelX = common.pixelSizeX;
  s.loadedPixelY = common.pixelSizeY;
  s.useTargetResolution = useTargetResolution;
  return s;
}

// A size at or below 1e-6 um keeps that side's stored value. ready is cleared, and the new sizes
// apply on the next LoadBoth.
void Reg2DSession::AssignPixelSizes(float referenceUm, float targetUm) {
  if (referenceUm > 1e-6f) refPixelUm = referenceUm;
  if (targetUm > 1e-6f) tarPixelUm = targetUm;
  ready = false;
}

bool Reg2DSession::ApplyColourScaleUpdate(int64_t w, int64_t l) {
  Reg2DImage* im = ShownImage();
  if (!im) return false;
  // w packs the palette code as w / 1000 - 2 and the low limit as w % 1000; e.g. 5030 gives code 3
  // and low 30. l packs the high limit in its low 16 bits and gamma above them; e.g. 2 * 65536 +
  // 200 gives high 200 and gamma 2.
  const int64_t code = w / 1000 - 2;
  // The palette code is stored even when the limits below are rejected.
  if (ValidPaletteCode(code)) im->paletteType = int32_t(code);
  const int64_t low = w % 1000, high = l % 65536, gamma = l / 65536;
  if (!(low < high && high < 256)) return false;
  im->displayLow = int32_t(low);
  im->displayHigh = int32_t(high);
  im->gamma = int32_t(gamma);
  return true;
}

bool Reg2DSession::ApplyHistogramMarkers(double lo, double hi, int64_t w, int64_t l) {
  Reg2DImage* im = ShownImage();
  if (!im || !(hi - lo > 0)) return false;
  // Positions are in hundred-millionths of lo..hi; e.g. lo 0, hi 255 and w 5e7 give 127.5. A
  // negative w stores no low marker.
  const double newLow = w >= 0 ? lo + double(w) / 1e8 * (hi - lo) : lo;
  // An l of -1 leaves the high marker alone; any other negative l is taken by its magnitude.
  const int64_t v = l < -1 ? -l : l;
  const double newHigh = v >= 0 ? lo + double(v) / 1e8 * (hi - lo) : hi;
  int32_t low = 0, high = 0;
  if (im->bytesPerPixel == 1) {
    low = std::max(0, int32_t(std::trunc(newLow + 0.5)));
    high = std::min(255, int32_t(std::trunc(newHigh + 0.5)));
  } else {
    // 16-bit markers snap to multiples of 256 to match the bin positions; e.g. 1000 / 256 = 3.9,
    // which rounds to 4 and gives 1024.
    low = std::max(0, 256 * int32_t(std::trunc(newLow / 256 + 0.5)));
    high = std::min(65535, 256 * int32_t(std::trunc(newHigh / 256 + 0.5)));
  }
  if (v >= 0) im->rangeHigh = high;
  if (w >= 0) im->rangeLow = low;
  // True when at least one marker was stored.
  return w >= 0 || v >= 0;
}

bool Reg2DSession::ApplyManualContrast(const std::string& lowText, const std::string& highText) {
  Reg2DImage* im = ShownImage();
  if (!im) return false;
  const double low = platform::ParseDecimal(lowText), high = platform::ParseDecimal(highText);
  // Non-finite values are refused. The clamp keeps the conversion to int32_t in range.
  if (!std::isfinite(low) || !std::isfinite(high)) return false;
  const int32_t a = int32_t(std::trunc(std::clamp(low, -1e6, 1e6)));
  const int32_t b = int32_t(std::trunc(std::clamp(high, -1e6, 1e6)));
  // Values are truncated, not rounded; e.g. "10.7" and "200" give 10 and 200.
  if (!(0 <= a && a < b && b <= 255)) return false;
  im->displayLow = a;
  im->displayHigh = b;
  return true;
}

bool Reg2DSession::ApplyPalette(int32_t code) {
  Reg2DImage* im = ShownImage();
  if (!im || !ValidPaletteCode(code)) return false;
  im->paletteType = code;
  return true;
}

bool Reg2DSession::ApplyBlending(int p) {
  // Applies only in fusion mode with both sides loaded.
  if (p < 0 || p > 100 || !tarLoaded || !refLoaded || displayMode != 2) return false;
  // p is mapped so the target's share t / (t + 100) equals p percent; e.g. p 75 gives t 300 and r
  // 100. p 100 gives 100 and 0, and p 0 gives 0 and 100.
  const int32_t t = p == 100 ? 100 : p == 0 ? 0 : int32_t(std::trunc(100.0 * p / (100 - p) + 0.5));
  const int32_t r = p == 100 ? 0 : 100;
  // Returns false when neither weight would change.
  if (t == image[kTarget].weight && r == image[kReference].weight) return false;
  image[kTarget].weight = t;
  image[kReference].weight = r;
  return true;
}

}  // namespace reg2d
