// The session record of the 3D registration: reset and release, channels, the dataset list, the
// control state and the texts the pane and the status bar show.
#include "platform/numbers.h"
#include "registration/model/reg3d_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dataset/file_names.h"
#include "platform/float_convert.h"

namespace reg3d {

namespace {

// Packs the colour as 0x00RRGGBB; Rgb(1, 2, 3) is 0x010203.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// Indexed by the side index, so its order must stay in step with kTarget and kReference, as
// ListRows uses it.
const char* kSideTitle[2] = {"Target", "Reference"};
const char* kBrowseHint[2] = {"Double-click here to browse for target image",
                              "Double-click here to browse for reference image"};
// Both arrays are indexed by fusionVariant after ListRows clamps it to 0 to 2.
const char* kFusionName[3] = {"Fusion(a)", "Fusion(i)", "Fusion(f)"};
const char* kFusionLegend[3] = {"(a): Alpha blending with selected or contrast colors ",
                                "(i): Inverted colors to show differences", "(f): RGB-HSV fusion "};

}  // namespace

// One display colour per channel slot, up to kMaxChannels.
const std::array<uint32_t, kMaxChannels> kTargetColours = {
    Rgb(237, 227, 157), Rgb(137, 227, 132), Rgb(252, 152, 212), Rgb(180, 80, 0),
    Rgb(152, 232, 227), Rgb(247, 137, 137), Rgb(187, 157, 227), Rgb(137, 137, 247)};
// Each target colour with its three colour bytes inverted.
const std::array<uint32_t, kMaxChannels> kReferenceColours = {
    Rgb(18, 28, 98), Rgb(118, 28, 123), Rgb(3, 103, 43), Rgb(75, 175, 255),
    Rgb(103, 23, 28), Rgb(8, 118, 118), Rgb(68, 98, 28), Rgb(118, 118, 8)};

// The frame is reset here as well, so it starts in its reset state even if ResetSession returns
// early.
Reg3DSession::Reg3DSession(Reg3DDocument* document) : document_(document) {
  regFrame.ResetFrame();
  ResetSession();
}

// The members free what is left, also when a run was still marked busy.
Reg3DSession::~Reg3DSession() = default;

// Returns false and changes nothing while Busy() reports a run. Otherwise it clears both flags,
// restores display defaults, releases both sides, and resets the transform, view buffers, frame,
// cursor and annotation.
bool Reg3DSession::ResetSession() {
  // A running Load, search or save still uses the volumes: nothing is freed under it.
  if (Busy()) return false;
  cancel.exchange(0);
  busy.exchange(0);
  voiDisplay = 0;
  displayMode = 1;
  for (RegSideData& s : side) {
    for (std::string& f : s.files) f.clear();
    s.digits = 4;
  }
  blendPercent = 50;
  fusionHsv = false;
  flipX = flipY = false;
  ReleaseRegDatasets(true, true);
  regTransform = RegTransform{};
  FreeViewBuffers();
  regFrame.ResetFrame();
  cursor = {-1, -1, -1};
  annotation = RegAnnotation{};
  return true;
}

// Closes the page mapping before the pages are released, then clears the image's raw pointers and
// histogram so the image keeps nothing into the storage just freed.
void Reg3DSession::FreeRegVolume(RegChannel& channel) {
  channel.memory = platform::OwnedBlock();
  if (channel.pages) channel.pages->CloseMapping();
  channel.pages.reset();
  channel.image.pMemory = nullptr;
  channel.image.pPages = nullptr;
  channel.image.pHistogram.reset();
}

// A side is skipped unless its flag is set. The common data and commonMatrix are cleared whenever
// the call goes ahead, even if only one side is released.
bool Reg3DSession::ReleaseRegDatasets(bool target, bool reference) {
  if (Busy()) return false;
  for (int s = 0; s < 2; ++s) {
    if (!(s == kTarget ? target : reference)) continue;
    RegSideData& d = side[s];
    d.state = 0;
    d.dscp.reset();
    for (auto& channel : d.channels) {
      if (channel) FreeRegVolume(*channel);
      channel.reset();
    }
    d.dsInfo = DatasetInfo{};
    d.acq = AcquisitionRecord{};
    d.rec = ReconstructionRecord{};
  }
  common.reset();
  commonMatrix = false;
  return true;
}

// Refuses to remove the last remaining channel or a channel at or past the count. Files, channels
// and view buffers slide down one slot, and the freed last slot is emptied.
bool Reg3DSession::RemoveChannel(int s, int channel) {
  if (s < 0 || s > 1 || channel < 0 || channel >= kMaxChannels) return false;
  RegSideData& d = side[s];
  const int count = d.Count();
  if (count < 2 || channel >= count) return false;
  const bool wasLoaded = d.Loaded();
  if (d.channels[channel]) FreeRegVolume(*d.channels[channel]);
  for (int c = channel; c + 1 < kMaxChannels; ++c) {
    d.files[c] = std::move(d.files[c + 1]);
    d.channels[c] = std::move(d.channels[c + 1]);
    viewBuffers[s][c] = std::move(viewBuffers[s][c + 1]);
  }
  d.files[kMaxChannels - 1].clear();
  d.channels[kMaxChannels - 1].reset();
  for (auto& buffer : viewBuffers[s][kMaxChannels - 1]) buffer.clear();
  d.state -= 1;
  // The first cursor entry above 1 is lowered by one; {3, 0, 0} becomes {2, 0, 0}, and {1, 2, 5}
  // becomes {1, 1, 5}.
  if (wasLoaded) {
    if (cursor[0] > 1) --cursor[0];
    else if (cursor[1] > 1) --cursor[1];
    else if (cursor[2] > 1) --cursor[2];
  }
  return true;
}

// Needs both sides at state 1 or higher, each with a descriptor. The tolerance is relative to the
// smaller size: 1.000 and 1.0005 differ by 0.0005, which is below 0.001, so this is true.
bool Reg3DSession::AlmostSamePixelSize() const {
  const RegSideData& t = side[kTarget];
  const RegSideData& r = side[kReference];
  if (t.state < 1 || r.state < 1 || !t.dscp || !r.dscp) return false;
  const float a = t.dscp->pixelSizeX, b = r.dscp->pixelSizeX;
  return std::fabs(a - b) < 0.001f * std::min(a, b);
}

// Controls are enabled only at busy value 0. useTargetResolution is enabled only when the session
// is idle and the pixel sizes differ.
BusyControls Reg3DSession::SetBusyState(int32_t value) {
  busy.exchange(value);
  BusyControls controls;
  controls.enabled = value == 0;
  controls.useTargetResolution = controls.enabled && !AlmostSamePixelSize();
  return controls;
}

void Reg3DSession::LoadOptionsFromDoc() {
  // A running search keeps the options it started with.
  if (busy.load() == 0) CopyOptions(true);
}

// Without a document nothing changes. pseudo3D[0] and fusionVariant are kept in step with the
// copied options, and keepLoadOption is copied only when asked.
void Reg3DSession::CopyOptions(bool withKeepLoad) {
  if (!document_) return;
  const RegOptions from = document_->Options();
  options.strategy = from.strategy;
  options.previewDimension = from.previewDimension;
  options.shiftStep = from.shiftStep;
  options.rotationStep = from.rotationStep;
  options.scalingStep = from.scalingStep;
  if (withKeepLoad) options.keepLoadOption = from.keepLoadOption;
  options.pseudo3DIterations = pseudo3D[0] = from.pseudo3DIterations;
  options.fusionVariant = fusionVariant = from.fusionVariant;
}

// Rows run reference first, then target, then one fusion row. An empty side still gives one
// placeholder row, and this is why the row mappings below count each side as at least 1.
std::vector<ListRow> Reg3DSession::ListRows() const {
  std::vector<ListRow> rows;
  for (int s : {kReference, kTarget}) {
    const RegSideData& d = side[s];
    const int count = d.Count();
    if (count == 0) {
      rows.push_back({kSideTitle[s], "", "", kBrowseHint[s]});
      continue;
    }
    for (int c = 0; c < count; ++c) {
      ListRow row;
      // A lone channel shows the plain title; several are numbered from 1, as in "Target (2)".
      row.image = count == 1 ? kSideTitle[s] : platform::FormatC("%s (%d)", kSideTitle[s], c + 1);
      row.file = GetFileNamePart(d.files[c]);
      if (const RegChannel* ch = d.Channel(c)) {
        row.weight = platform::FormatC("%d", ch->display.weight);
        row.range = platform::FormatC("%d...%d", ch->display.displayMin, ch->display.displayMax);
      }
      rows.push_back(std::move(row));
    }
  }
  const int v = std::clamp(fusionVariant, 0, 2);
  rows.push_back({kFusionName[v], "", "", kFusionLegend[v]});
  return rows;
}

// Mirrors the order of ListRows. With 2 reference and 3 target rows, target channel 1 is row 3 and
// the fusion row is 5; an unknown mode gives -1.
int Reg3DSession::ChannelToListRow(int mode, int channel) const {
  if (channel < 0) return -1;
  const int R = std::max(1, side[kReference].Count()), T = std::max(1, side[kTarget].Count());
  switch (mode) {
    case 1: return channel;
    case 0: return R + channel;
    case 2: return R + T;
    default: return -1;
  }
}

// Inverse of ChannelToListRow. With the same counts, row 3 gives {0, 1}, row 5 gives {2, 0}, and
// row 6 or a negative row keeps the mode.
std::pair<int, int> Reg3DSession::ListRowToModeChannel(int row) const {
  const int R = std::max(1, side[kReference].Count()), T = std::max(1, side[kTarget].Count());
  if (row < 0) return {kKeepMode, -1};
  if (row < R) return {1, row};
  if (row < R + T) return {0, row - R};
  if (row == R + T) return {2, 0};
  return {kKeepMode, -1};
}

// kKeepMode and a negative channel keep the current values. A target channel outside the count is
// reset to 0; for the reference, only a channel at or above the count is reset.
int Reg3DSession::SelectModeChannel(int mode, int channel) {
  if (mode != kKeepMode) displayMode = mode;
  if (channel >= 0) displayChannel = channel;
  if (displayMode == 0 && (displayChannel < 0 || displayChannel >= side[kTarget].Count())) displayChannel = 0;
  if (displayMode == 1 && displayChannel >= side[kReference].Count()) displayChannel = 0;
  return ChannelToListRow(displayMode, displayChannel);
}

void Reg3DSession::CycleFusionVariant() {
  // 0 goes to 1, and 1 goes to 2 only when fusionHsv is set, otherwise back to 0. 2 and any other
  // value go to 0.
  fusionVariant = fusionVariant == 0 ? 1 : fusionVariant == 1 ? (fusionHsv ? 2 : 0) : 0;
  options.fusionVariant = fusionVariant;
  if (document_) document_->SetPreferredBlendMode(fusionVariant);
}

std::array<std::string, 6> Reg3DSession::TransformTexts() const {
  const RegTransform& t = regTransform;
  std::array<std::string, 6> texts;
  const float values[6] = {t.shiftX, t.shiftY, t.shiftZ, t.alpha, t.beta, t.gamma};
  // Three decimals each, shifts first and then the three angles.
  for (int i = 0; i < 6; ++i) texts[i] = platform::FormatC("%.3f", double(values[i]));
  return texts;
}

ControlState Reg3DSession::UpdateControls(int mode, int channel, const std::string* text) {
  ControlState c;
  // Modes 0 to 3 pass through, and anything above 3 falls back to the shown mode. For modes other
  // than 0 and 1 the channel count is 1, so the channel becomes 0.
  if (mode > 3) mode = displayMode;
  const int shownCount = mode == 0 ? side[kTarget].Count() : mode == 1 ? side[kReference].Count() : 1;
  if (channel < 0 || channel >= shownCount) channel = displayChannel;
  if (channel < 0 || channel >= shownCount) channel = 0;
  c.mode = mode;
  c.channel = channel;
  c.paletteControls = (mode == 0 && side[kTarget].Loaded()) || (mode == 1 && side[kReference].Loaded());
  c.fusionControls = mode == 2 && BothLoaded();
  // The range buttons are enabled when any channel of either side differs from its automatic
  // maximum or its full range.
  if ((c.paletteControls || c.fusionControls) && commonMatrix) {
    for (const RegSideData& d : side)
      for (const auto& ch : d.channels) {
        if (!ch) continue;
        if (ch->display.displayMax != ch->display.autoMax) c.autoRangeEnabled = true;
        if (ch->display.displayMax != ch->FullRange()) c.resetRangeEnabled = true;
      }
  }
  c.fusionScale = c.fusionControls && fusionHsv;
  c.dataInfoShown = side[kTarget].state > 0 || side[kReference].state > 0;
  c.sessionButtonsShown = commonMatrix;
  // For other keepLoad values the captions keep their defaults.
  if (options.keepLoadOption == 1) {
    c.keepCaption = "Keep+";
    c.loadCaption = "Reload+";
  } else if (options.keepLoadOption == 2) {
    c.keepCaption = "Keep...";
    c.loadCaption = "Load...";
  }
  c.loadEnabled = !commonMatrix && side[kTarget].state >= 1 && side[kReference].state >= 1;
  c.adjustmentShown = commonMatrix;
  if (commonMatrix) c.edits = TransformTexts();
  // A given text always wins. Otherwise only the empty state and the pre-loaded state produce a
  // text, and any other state leaves it empty.
  if (text) {
    c.stateText = *text;
  } else if (side[kTarget].state == 0 && side[kReference].state == 0) {
    c.stateText = "To start: load a target and a reference volume.";
  } else if (side[kTarget].state == 1 && side[kReference].state == 1) {
    c.stateText = "Pre-loaded. Choose options and then load to proceed.";
  }
  c.blendPercent = blendPercent;
  if (c.fusionControls) {
    c.targetPercent = platform::FormatC("  T \n%d%%", blendPercent);
    c.referencePercent = platform::FormatC("  R \n%d%%", 100 - blendPercent);
  }
  // This is the one branch with side effects: it makes the requested mode and channel the shown
  // ones, and repairs an empty or inverted display range to 0 through the full range.
  if (c.paletteControls) {
    displayMode = mode;
    displayChannel = channel;
    RegChannel* ch = side[mode == 0 ? kTarget : kReference].Channel(channel);
    if (ch) {
      ChannelDisplay& d = ch->display;
      c.paletteType = d.paletteType;
      c.barLow = d.barLow;
      c.barHigh = d.barHigh;
      c.gamma = d.gamma;
      const int kind = ch->image.dscp.elementKind;
      if ((kind == 1 || kind == 2) && ch->image.pHistogram) {
        if (d.displayMin >= d.displayMax) {
          d.displayMin = 0;
          d.displayMax = ch->FullRange();
        }
        c.histogramEnabled = true;
        for (int b = 0; b < 256; ++b) {
          // A 16-bit histogram keeps 256 bins, so each bin's x is scaled by 256 to place it on the
          // 0 to 65535 axis.
          c.histogramX.push_back(kind == 2 ? 256.0 * b : b);
          c.histogramY.push_back(ch->image.pHistogram[b]);
        }
        c.markerMin = d.displayMin;
        c.markerMax = d.displayMax;
      }
    }
  }
  // The session keeps the last text shown.
  stateText = c.stateText;
  return c;
}

// Without a common matrix it returns false with an empty text. The full caption leaves digits
// unchanged.
bool Reg3DSession::GetCaptionText(std::string& text, int& digits, bool full) const {
  text.clear();
  if (!commonMatrix) return false;
  const RegSideData& t = side[kTarget];
  const RegSideData& r = side[kReference];
  if (full) {
    text = platform::FormatC("3D reg: %s <> %s", GetFilePrefix(t.files[0], int8_t(t.digits)).c_str(),
                  GetFilePrefix(r.files[0], int8_t(r.digits)).c_str());
    return true;
  }
  if (displayMode == 0) {
    text = t.files[std::clamp(displayChannel, 0, kMaxChannels - 1)];
    digits = t.digits;
  } else if (displayMode == 1) {
    text = r.files[std::clamp(displayChannel, 0, kMaxChannels - 1)];
    digits = r.digits;
  } else {
    const std::string& f = t.files[0];
    // Cuts the last digits + 4 characters from the target's first file name. With 4 digits,
    // "scan_0001.bmp" becomes "scan_" followed by "_Fusion_0000.bmp".
    const size_t cut = size_t(t.digits) + 4;
    text = f.size() > cut ? f.substr(0, f.size() - cut) : std::string();
    text += platform::FormatC("_Fusion_%0*d.bmp", t.digits, 0);
    digits = t.digits;
  }
  return true;
}

void Reg3DSession::GetContrastText(std::array<std::string, 4>& texts, bool useColourBar) const {
  for (std::string& t : texts) t.clear();
  if (!commonMatrix) return;
  // The RGB-HSV fusion shows the ends of its two-dimensional colour scale's axes, in the order the
  // legend of the annotation pane places them: reference low and high, then target high and low.
  if (displayMode == 2 && fusionHsv) {
    const std::array<std::string, 4> labels = FusionScale().labels;
    texts = {labels[0], labels[1], labels[3], labels[2]};
  }
  // The fusion mode returns here after its labels are set; only a single side's view goes on.
  if (displayMode != 0 && displayMode != 1) return;
  const RegChannel* ch = side[displayMode == 0 ? kTarget : kReference].Channel(displayChannel);
  if (!ch) return;
  // The shown ends are scaled by the colour bar's ends. A displayMin of 1000 with barLow 51 shows
  // 200; without the bar the low end is always 0 and the high end is displayMax.
  const int lo = useColourBar ? ch->display.barLow : 0, hi = useColourBar ? ch->display.barHigh : 255;
  texts[0] = platform::FormatC("%d", int(int64_t(ch->display.displayMin) * lo / 255));
  texts[1] = platform::FormatC("%d", int(int64_t(ch->display.displayMax) * hi / 255));
}

int32_t Reg3DSession::BlendedWeight(int sideIndex, int32_t weight) const {
  const int32_t share = sideIndex == kTarget ? blendPercent : 100 - blendPercent;
  // A share of 50 % leaves the weight unchanged. A weight of 80 with a blend of 75 gives the
  // target 120 and the reference 40.
  return platform::RoundToInt<int32_t>(double(weight) * share * 0.02);
}

bool Reg3DSession::ApplyRange(bool all, bool autoRange) {
  if (!commonMatrix) return false;
  auto apply = [autoRange](RegChannel& ch) {
    ch.display.displayMin = autoRange ? ch.display.autoMin : 0;
    ch.display.displayMax = autoRange ? ch.display.autoMax : ch.FullRange();
  };
  // A single apply acts on the shown side's channel, and in fusion mode this falls to the
  // reference side.
  if (all) {
    for (RegSideData& d : side)
      for (auto& ch : d.channels)
        if (ch) apply(*ch);
  } else if (RegChannel* ch = side[displayMode == 0 ? kTarget : kReference].Channel(displayChannel)) {
    apply(*ch);
  }
  return true;
}

std::string Reg3DSession::TitleText() const {
  std::string caption;
  int digits = 4;
  if (GetCaptionText(caption, digits, true)) return "Pallaskop - " + caption;
  return "Pallaskop - 3D registration";
}

// Each range is in byte steps: a 16-bit range of 512 to 65280 becomes 2 to 255. A missing channel
// or an inverted range gives no value.
FusionScaleState Reg3DSession::FusionScale() const {
  FusionScaleState f;
  const RegChannel* r = side[kReference].Channel(0);
  const RegChannel* t = side[kTarget].Channel(0);
  auto range = [](const RegChannel* ch) -> std::optional<std::pair<int32_t, int32_t>> {
    if (!ch || ch->display.displayMin > ch->display.displayMax) return std::nullopt;
    const int32_t unit = ch->image.dscp.elementKind == 2 ? 256 : 1;
    return std::make_pair(ch->display.displayMin / unit, ch->display.displayMax / unit);
  };
  f.reference = range(r);
  f.target = range(t);
  auto top = [](const RegChannel* ch) { return ch && ch->image.dscp.elementKind == 2 ? "65535" : "255"; };
  f.labels = {"0", top(r), "0", top(t)};
  return f;
}

// The thousands of w give the palette type minus 2, used only up to 26. The low bar end is w %
// 1000 and the high end is l % 65536, accepted only when low < high < 256. Gamma is l / 65536. For
// example, w 5040 with l = 3 * 65536 + 200 gives palette 3, a bar from 40 to 200 and gamma 3.
void ApplyColourScaleMessage(int64_t w, int64_t l, ChannelDisplay& d) {
  if (w / 1000 <= 26) d.paletteType = int32_t(w / 1000 - 2);
  const int64_t low = w % 1000, high = l % 65536;
  if (low < high && high < 256) {
    d.barLow = int32_t(low);
    d.barHigh = int32_t(high);
  }
  d.gamma = int32_t(l / 65536);
}

// w and l are positions along x0 to x1 in hundred-millionths. A negative w keeps the current
// minimum and an l of -1 keeps the maximum; other negative l values use their magnitude. An empty
// or inverted axis changes nothing.
void ApplyCurveMinMax(double x0, double x1, int64_t w, int64_t l, int32_t elementKind, ChannelDisplay& d) {
  if (!(x1 > x0)) return;
  double low = w < 0 ? d.displayMin : x0 + (x1 - x0) * double(w) / 1e8;
  double high = l == -1 ? d.displayMax : x0 + (x1 - x0) * double(l < 0 ? -l : l) / 1e8;
  const double full = elementKind == 2 ? 65535 : 255;
  // 16-bit ends snap to multiples of 256. Halfway on 0 to 65535 is 32767.5, which becomes 128 *
  // 256 = 32768. An 8-bit 127.5 rounds to 128. Both are then clamped to the valid range.
  if (elementKind == 2) {
    low = std::max(0.0, std::round(low / 256) * 256);
    high = std::min(full, std::round(high / 256) * 256);
  } else {
    low = std::max(0.0, std::round(low));
    high = std::min(full, std::round(high));
  }
  d.displayMin = int32_t(low);
  d.displayMax = int32_t(high);
}

}  // namespace reg3d
