/*
 * Holds the Save-VOI dialog's decisions as plain fields, together with the rules that change them.
 * Every control handler edits offset and size per axis and ends in ApplyVoi, whose ClampAxis
 * restores the bounds. Open runs first: it reads the sub-folder setting, then either applies the
 * 80 % preset or pulls a stored VOI into range. The output name is rebuilt from sourcePrefix when
 * the orientation or the sub-folder choice changes, or is taken from a chosen file, and ConfirmOk
 * checks it before the dialog closes. SavedSourceVoi and WrittenSize turn the VOI into source
 * pixels and written image sizes, and InfoLines reports both.
 */
#include "voi_export/model/save_voi_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "dataset/file_names.h"
#include "dataset/sequence_scan.h"
#include "dataset/settings.h"
#include "formats/io_errors.h"
#include "formats/output_formats.h"
#include "platform/file.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/prompts.h"

namespace voi {

namespace {

// The application and section under which the sub-folder choice is read and written.
constexpr const char* kApplication = "Pallaskop";
constexpr const char* kPreferences = "Preferences";
constexpr const char* kAttention = "Attention!";

// Leading spaces and tabs and one '+' are skipped. from_chars stops at the first non-digit, so
// "12px" gives 12, and the value stays 0 when no number starts there or it overflows int32.
int32_t ParseDecimal(const std::string& text) {
  size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos) return 0;
  int32_t value = 0;
  const char* begin = text.data() + at;
  if (*begin == '+') ++begin;
  std::from_chars(begin, text.data() + text.size(), value);
  return value;
}

}  // namespace

const char* OrientationSuffix(uint8_t orientation) {
  // Any value other than 1 or 2 gives "Tra".
  return orientation == 1 ? "Cor" : orientation == 2 ? "Sag" : "Tra";
}

void SaveVoiOptions::Open() {
  applyEnabled = false;
  saveInSubFolder = ReadRegInt(kApplication, kPreferences, kSubFolderValue, saveInSubFolder ? 1 : 0) != 0;
  // A name the caller gives (a save command that hands over its stem) stands until the user changes
  // the orientation or the sub-folder choice.
  if (outputName.empty()) BuildVoiOutputName();
  else outputPattern = outputName + FormatSequenceIndex(0, indexDigits, 1) + "." + OutputExtension();
  // A VOI just turned on skips the range repair below; the preset itself ends in ApplyVoi.
  if (voiJustTurnedOn) {
    ApplyPreset(VoiPreset::k80);
    return;
  }
  for (int32_t axis = 0; axis < 3; ++axis) {
    const int32_t limit = loaded[size_t(axis)], ov = overshoot[size_t(axis)];
    // A negative offset moves to the overshoot's near edge, or 4 in from the edge when there is
    // none, and the far edge is kept: limit 100, no overshoot, offset -3 and size 50 give offset 4
    // and size 43.
    if (offset[size_t(axis)] < 0) MoveNearEdge(axis, ov != 0 ? -ov : 4);
    int32_t& o = offset[size_t(axis)];
    int32_t& s = size[size_t(axis)];
    // A far edge past the volume is pulled to limit + overshoot, or to 4 short of the limit. Limit
    // 100, offset 98 and size 10 give size -2, so X and Y restart at offset 25 with size 71, while
    // Z's -2 is left for ApplyVoi to clamp to 1.
    if (o + s > limit) {
      s = ov != 0 ? limit - o + ov : limit - o - 4;
      if (axis != kAxisZ && s < 0) {
        o = limit / 4;
        s = limit - limit / 4 - 4;
      }
    }
  }
  ApplyVoi();
}

void SaveVoiOptions::MoveNearEdge(int32_t axis, int32_t newOffset) {
  // The far edge (offset + size) stays put: offset 10 with size 20 moved to 0 gives size 30.
  size[size_t(axis)] += offset[size_t(axis)] - newOffset;
  offset[size_t(axis)] = newOffset;
}

// The bounds every VOI keeps: offset in [-ov, L - 1], size in [1, L - offset + ov]. An offset before the
// near bound moves there with the far edge kept in its place (the size shrinks by as much).
void SaveVoiOptions::ClampAxis(int32_t axis) {
  // The limit is taken as at least 1 and the overshoot as at least 0, so neither clamp range below
  // can invert, even for an empty axis.
  const int32_t limit = std::max(loaded[size_t(axis)], 1), ov = std::max(overshoot[size_t(axis)], 0);
  int32_t& o = offset[size_t(axis)];
  int32_t& s = size[size_t(axis)];
  if (o < -ov) {
    // Limit 100, overshoot 10, offset -20 and size 50: the far edge at 30 is kept, giving offset
    // -10 and size 40.
    const int64_t far = int64_t(o) + s;  // typed numbers: 64 bits
    o = -ov;
    s = int32_t(std::clamp<int64_t>(far - o, 1, limit + int64_t(ov) * 2));
  }
  o = std::min(o, limit - 1);
  // The far edge is capped at limit + overshoot: limit 100, no overshoot, offset 90 and size 30
  // give size 10.
  s = std::clamp(s, 1, limit - o + ov);
}

void SaveVoiOptions::SnapToTurnedEdges() {
  for (size_t a = 0; a < 3; ++a) {
    const int32_t limit = loaded[a];
    // A box size of 0 or below means no turn: the corner is then 0 and the box is the loaded
    // length.
    const bool turned = turnedBox[a] > 0.0f;
    const float corner = turned ? turnedCorner[a] : 0.0f, box = turned ? turnedBox[a] : float(limit);
    int32_t& o = offset[a];
    int32_t& s = size[a];
    const int32_t old = o;
    // The far edge is kept while the near side moves, as in MoveNearEdge.
    if (old < 0) {
      // X and Y go to the overshoot the dialog offers; Z to the corner itself.
      const int32_t edge = a == kAxisZ ? int32_t(corner) : -(turned ? overshoot[a] : 0);
      s += old - edge;
      o = edge;
    }
    // The test adds the size to the offset from before the snap. When the sum passes the limit,
    // the VOI is cut to end at corner + box: with no turn, limit 100, offset 10 and size 95 give
    // size 90.
    if (int64_t(old) + s > limit) s = int32_t(corner + box - float(o));
    // A snapped size never drops below 1.
    s = std::max(s, 1);
  }
}

void SaveVoiOptions::ApplyVoi() {
  for (int32_t axis = 0; axis < 3; ++axis) ClampAxis(axis);
  // Disabling Apply marks the edits as taken.
  applyEnabled = false;
}

std::vector<std::string> SaveVoiOptions::ResizeItems() const {
  std::vector<std::string> items;
  // The list has at least 8 entries, more when the current down-sampling or resize factor is
  // larger; entry i stands for factor i+1, matching ResizeSelection and OnResizeChanged.
  const int32_t count = std::max({8, downsample[0], resize[0]});
  for (int32_t i = 1; i <= count; ++i) items.push_back(platform::FormatC(" %4d ", i));
  return items;
}

EdgeCheckStates SaveVoiOptions::EdgeStates() const {
  EdgeCheckStates states;
  for (size_t a = 0; a < 3; ++a) {
    // The "=" checks show an edge lying exactly on the loaded volume's edge, the "+" checks an
    // edge beyond it.
    const int32_t end = offset[a] + size[a];
    states.equalMinus[a] = offset[a] == 0;
    states.extendMinus[a] = offset[a] < 0;
    states.equalPlus[a] = end == loaded[a];
    states.extendPlus[a] = end > loaded[a];
    // "Extend (+)" is offered only on an axis with a nonzero overshoot.
    states.extendEnabled[a] = overshoot[a] != 0;
  }
  return states;
}

SaveVoiOptions::SourceVoi SaveVoiOptions::SavedSourceVoi() const {
  SourceVoi v;
  for (size_t a = 0; a < 3; ++a) {
    v.size[a] = float(size[a] * downsample[a]);
    v.origin[a] = float(offset[a] * downsample[a]);
  }
  // Sagittal sizes are neither widened nor rounded.
  if (orientation == 2) return v;  // sagittal images are Z by Y
  const int32_t r = std::max(resize[0], 1);
  const int32_t w = platform::FloatToInt<int32_t>(v.size[0] + 0.5f);
  const int32_t columns = w / r;
  // A width that is already a multiple of 4 columns at the resize keeps its float sizes unrounded:
  // width 50 at resize 3 gives 16 columns and stays as it is.
  if (columns % 4 == 0) return v;
  // Otherwise the column count rises to the next multiple of 4, in whole resize blocks: width 50
  // at resize 1 becomes 52.
  int32_t wide = (columns / 4 * 4 + 4) * r;
  const int32_t x = platform::FloatToInt<int32_t>(v.origin[0]);
  // Only a VOI lying inside the images that the widening pushes past their right edge shifts left.
  // With full width 100, x 49 and width 50 widened to 52, it starts at 48; a VOI wider than the
  // images becomes the full width starting at 0.
  if (x >= 0 && x + w <= fullWidth && x + wide > fullWidth) {
    wide = std::min(wide, fullWidth);
    v.origin[0] = float(fullWidth - wide);
  }
  v.size = {float(wide), float(platform::FloatToInt<int32_t>(v.size[1] + 0.5f)),
            float(platform::FloatToInt<int32_t>(v.size[2] + 0.5f))};
  return v;
}

std::array<int32_t, 3> SaveVoiOptions::WrittenSize() const {
  const SourceVoi v = SavedSourceVoi();
  std::array<int32_t, 3> written{};
  for (size_t a = 0; a < 3; ++a)
    written[a] = platform::FloatToInt<int32_t>(std::floor(v.size[a] / float(std::max(resize[a], 1))));
  return written;
}

std::vector<std::string> SaveVoiOptions::InfoLines() const {
  using platform::FormatC;
  std::vector<std::string> lines;
  lines.push_back("Saving VOI: no processing (smoothing, Gamma LUT) will be applied.");
  lines.push_back("            By default, current dynamic range (intensity as shown) will be applied.  ");
  lines.push_back("            Unless 16-bit TIF is chosen as output file format: original dynamic range will be kept.  ");
  // The last number shown is imageCount * step + first: 100 images from 10 in steps of 2 show 210.
  lines.push_back(FormatC("Original dataset%s: %d(%d---%d,+%d)slices of %dx%d. ", gated ? "(4D)" : "", imageCount,
                          firstSequence, imageCount * sequenceStep + firstSequence, sequenceStep, fullWidth,
                          fullHeight));
  lines.push_back(FormatC("            Voxel(um^3): %.3f x %.3f x %.3f.", double(downsample[0] * pixelSize),
                          double(downsample[0] * pixelSize), double(downsample[2] * pixelSize * sequenceStep)));
  lines.push_back(FormatC("Current display%s: ", bytesPerPixel == 3 ? "(RGB)" : ""));
  // The display size is printed slices first: loaded Z, then X, then Y.
  lines.push_back(FormatC("            %dx%dx%d, X/Y resizing: %d, Z resizing: %d", loaded[2], loaded[0], loaded[1],
                          downsample[0], downsample[2]));
  lines.push_back("  ");
  // Factors below 1 count as 1.
  const int32_t rx = std::max(resize[0], 1), rz = std::max(resize[2], 1);
  // The numbers of the images written, the widening included.
  const std::array<int32_t, 3> written = WrittenSize();
  const int32_t slices = written[2], width = written[0], height = written[1];
  std::string selected = FormatC("Selected VOI: %d slices of %dx%d.", slices, width, height);
  if (rx == 1 && rz == 1) selected += "At original resolution.";
  else
    selected += FormatC("  Voxel(um^3): %.3f x %.3f x %.3f ", double(rx * pixelSize), double(rx * pixelSize),
                        double(rz * pixelSize * sequenceStep));
  lines.push_back(selected);
  // The product is taken in double so that large volumes do not overflow int; the memory figure
  // shows 80 % of the budget.
  const double megabytes = double(slices) * double(width) * double(height) * bytesPerPixel / 1000000.0;
  lines.push_back(FormatC("VOI size: %.3f MB; maximum memory to use: ~%.3f MB", megabytes,
                          double(memoryBudgetMB * 0.8f)));
  lines.push_back("If short of memory, saving will be done in smaller pieces.");
  return lines;
}

void SaveVoiOptions::ReadEdits(const std::array<std::string, 3>& sizes, const std::array<std::string, 3>& offsets) {
  for (size_t a = 0; a < 3; ++a) {
    // Values are stored as typed; nothing is clamped until ApplyVoi.
    size[a] = ParseDecimal(sizes[a]);
    offset[a] = ParseDecimal(offsets[a]);
  }
}

void SaveVoiOptions::OnEdge(EdgeRow row, EdgeSide side, int32_t axis, bool checked) {
  const size_t a = size_t(axis);
  const int32_t limit = loaded[a], ov = overshoot[a];
  int32_t& o = offset[a];
  int32_t& s = size[a];
  // Equal minus, checked, moves the near edge to 0. Unchecked, it moves the edge 4 in, but only
  // when the edge sits at 0 or before. The far edge is kept in both cases.
  if (row == EdgeRow::kEqual && side == EdgeSide::kMinus) {
    if (checked) MoveNearEdge(axis, 0);
    else if (o <= 0) MoveNearEdge(axis, 4);
  } else if (row == EdgeRow::kEqual) {
    // Equal plus, checked, ends the VOI at the limit. A negative size on X or Y restarts at a
    // quarter: limit 100 and offset 120 give offset 25 and size 75.
    if (checked) {
      s = limit - o;
      if (axis != kAxisZ && s < 0) {
        o = limit / 4;
        s = limit - limit / 4;
      }
    } else if (s >= limit - o) {
      s = limit - o - 4;
      if (axis != kAxisZ && s < 0) {
        o = limit / 4;
        s = limit - limit / 4 - 4;
      }
    }
  } else if (side == EdgeSide::kMinus) {
    if (checked) MoveNearEdge(axis, -ov);
    else if (o < 0) MoveNearEdge(axis, 0);
  } else {
    // Extend plus, checked, ends the VOI at limit + overshoot; unchecked, a far edge at or past
    // the limit is brought back to end at the limit.
    if (checked) s = limit - o + ov;
    else if (s >= limit - o) s = limit - o;
  }
  ApplyVoi();
}

void SaveVoiOptions::ApplyPreset(VoiPreset preset) {
  for (size_t a = 0; a < 3; ++a) {
    const int32_t limit = loaded[a];
    switch (preset) {
      case VoiPreset::k100:
        offset[a] = 0;
        size[a] = limit;
        break;
      case VoiPreset::k50:
        // Integer division: limit 101 gives offset 25 and size 50 here, and offset 10 and size 80
        // for the 80 % preset.
        offset[a] = limit / 4;
        size[a] = limit / 2;
        break;
      case VoiPreset::k80:
        offset[a] = limit / 10;
        size[a] = 8 * limit / 10;
        break;
      case VoiPreset::kExtendAll:
        // Spans the rotated volume: the offset is -overshoot and the size is the limit plus both
        // overshoots.
        offset[a] = -overshoot[a];
        size[a] = limit + 2 * overshoot[a];
        break;
    }
  }
  ApplyVoi();
}

void SaveVoiOptions::OnResizeChanged(int32_t selection) {
  // No selection (-1), or the factor already in use, changes nothing.
  if (selection < 0 || selection + 1 == resize[0]) return;
  const int32_t factor = selection + 1;
  resize[0] = resize[1] = factor;
  const int32_t step = std::max(sequenceStep, 1);
  // Z is resized by the factor over the slice step, at least 1: factor 6 at step 2 gives 3, and
  // factor 4 at step 3 gives 1.
  resize[2] = factor < step ? 1 : factor / step;
}

void SaveVoiOptions::OnViewToSaveChanged(int32_t selection) {
  // Out-of-range selections are ignored; a valid one replaces any name the caller or "..." set.
  if (selection < 0 || selection > 2) return;
  orientation = uint8_t(selection);
  BuildVoiOutputName();
}

void SaveVoiOptions::SetSubFolder(bool on) {
  saveInSubFolder = on;
  // The choice is written to the settings at once, not at OK.
  WriteRegInt(kApplication, kPreferences, kSubFolderValue, on ? 1 : 0);
  BuildVoiOutputName();
}

void SaveVoiOptions::BuildVoiOutputName() {
  const std::string suffix = OrientationSuffix(orientation);
  if (saveInSubFolder)
    outputName = GetFileFolder(sourcePrefix, 1) + suffix + "/" + GetFileNamePart(sourcePrefix) + "_" + suffix;
  else
    outputName = sourcePrefix + "_" + suffix;
  outputPattern = outputName + FormatSequenceIndex(0, indexDigits, 1) + "." + OutputExtension();
}

const char* SaveVoiOptions::OutputExtension() const {
  const OutputFormat* row = OutputFormatOf(outputType);
  // A type without a row falls back to "bmp".
  return row ? row->extension : "bmp";
}

void SaveVoiOptions::ChooseOutput(const std::string& chosen) {
  // The type follows the chosen name's extension. The pattern is the name itself and outputName is
  // its stem, which is what a later Covers check in ConfirmOk compares against.
  outputType = int32_t(GetFileTypeIndex(chosen));
  outputPattern = chosen;
  outputName = StripSequenceAndExt(chosen, 0, indexDigits);
}

bool SaveVoiOptions::ConfirmOk(SaveVoiOkHost& host) {
  // When the folder has to be made, the type, source and existing-file checks below are skipped.
  const std::string folder = GetFileFolder(outputName, 0);
  if (host.FolderExists(folder)) {
    if (!OfferedOutputFormatOf(outputType)) {
      platform::MessageBox("Unknown or invalid output file type", kAttention);
      return false;
    }
    // Nothing of the open dataset may be deleted or overwritten: refuse before asking to delete.
    if (host.OutputHitsSource(outputName)) {
      platform::MessageBox(
          "The open dataset uses this prefix; saving over it would destroy the data being saved. "
          "Please choose a different prefix.",
          kAttention, platform::MsgButtons::kOk, platform::MsgIcon::kWarning);
      return false;
    }
    std::string found;
    // The search knows bmp, tif, jpg and png (types 0 to 3); for a type beyond them it looks for all four.
    std::array<int32_t, 4> mask{};
    // A negative type converts to a huge size_t, so it also leads to a search over all four types.
    const bool searched = size_t(outputType) < mask.size();
    if (searched) mask[size_t(outputType)] = 1;
    // A Yes to "..."'s question about this very name already covers its files (of every type).
    const int32_t* types = searched ? mask.data() : nullptr;
    // A 0 from the listing leads to the question.
    if (!replacing.Covers(outputName) &&
        ListDatasetFiles(outputName.c_str(), found, false, nullptr, indexDigits, types) == 0) {
      const int answer = platform::MessageBox(
          platform::FormatC("Output files already exist(%s):  \n%s ", found.c_str(), outputName.c_str()) +
              "\n\nDelete before saving?",
          kAttention, platform::MsgButtons::kYesNoCancel, platform::MsgIcon::kQuestion);
      // Cancel keeps the dialog open and leaves the earlier replacing list as it was; No clears
      // it, and Yes lists this output's files.
      if (answer == platform::kIdCancel) return false;
      replacing = {};
      if (answer == platform::kIdYes)
        replacing = {outputName, host.OutputFiles(outputName, OutputExtension(), indexDigits)};
    }
  } else if (const int error = host.MakeFolder(folder); error != 0) {
    // MakeFolder's errno is turned into text for the prompt.
    platform::MessageBox(platform::FormatC("Failed to create output sub-folder: \n    %s  \nPossible reason: %s. ",
                                           folder.c_str(), platform::SystemErrorText(error).c_str()),
                         kAttention);
    return false;
  }
  return true;
}

}  // namespace voi
