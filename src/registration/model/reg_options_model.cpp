/*
 * Converts the registration options between their stored form and the texts of the dialog's edits,
 * and checks the typed texts when OK is pressed. It also builds the rows, the note and the
 * pixel-size confirmation of the data-information dialog. FillOptionEdits formats a RegOptionSet;
 * ValidateOptionEdits parses the texts back into the same set and stores each accepted value even
 * when others are refused. The data-information functions only read a DataInfoSource and return
 * strings. All typed numbers go through the local parsers, which refuse partial or non-finite
 * text.
 */
#include "registration/model/reg_options_model.h"

#include <cmath>
#include <cstdint>

#include "platform/float_convert.h"
#include "platform/numbers.h"

namespace reg3d {

namespace {

// A typed number: the whole text (blanks around it allowed) must be one finite decimal number.
std::optional<double> ParseNumber(const std::string& text) {
  size_t used = 0;
  const double v = platform::ParseDecimal(text, &used);
  if (used == 0 || !std::isfinite(v)) return std::nullopt;
  // `used` counts the characters taken as the number. Zero means no number at the start. Any
  // character after it other than a blank or a tab refuses the whole text, so "1.5x" fails while
  // "1.5 " passes.
  if (text.find_first_not_of(" \t", used) != std::string::npos) return std::nullopt;
  return v;
}

// A typed value in single precision, as the dialog's float members take it.
std::optional<float> ParseFloat(const std::string& text) {
  const std::optional<double> v = ParseNumber(text);
  // A value that fits a double but not a float, such as 1e39, becomes infinite in single precision
  // and is refused here instead of being stored.
  if (!v || !std::isfinite(float(*v))) return std::nullopt;
  return float(*v);
}

std::optional<int64_t> ParseWhole(const std::string& text) {
  size_t used = 0;
  const int64_t v = platform::ParseInteger(text, &used);
  // Uses the same trailing-text rule as ParseNumber. Range limits are left to the callers, which
  // bound the value before narrowing it to int32.
  if (used == 0 || text.find_first_not_of(" \t", used) != std::string::npos) return std::nullopt;
  return v;
}

std::string RoundedRange(float range) { return platform::FormatC("%d", platform::FloatToInt<int32_t>(range + 0.5)); }

}  // namespace

RegOptionTexts FillOptionEdits(const RegOptionSet& s) {
  RegOptionTexts t;
  t.shiftStep = platform::FormatC("%.1f", double(s.shiftStep));
  t.rotationStep = platform::FormatC("%.1f", double(s.rotationStep));
  // The step is stored as a fraction and shown in per cent, so 0.1 shows as "10.0";
  // ValidateOptionEdits multiplies by 0.01 on the way back.
  t.scalingStep = platform::FormatC("%.1f", double(s.scalingStep * 100));
  t.iterations = platform::FormatC("%d", s.iterations);
  t.previewDimension = platform::FormatC("%d", s.previewDimension);
  // Ranges show without decimals, unlike the steps, which show one.
  t.shiftRange = RoundedRange(s.shiftRange);
  t.rotationRange = RoundedRange(s.rotationRange);
  t.scalingRange = RoundedRange(s.scalingRange);
  t.viewKind = s.viewKind;
  t.strategy = s.strategy;
  // range3D is a list index: 0 for a full 3D rotation range (any positive rotationRange3D) and 1
  // for none. ValidateOptionEdits maps 0 back to 360 and any other index to 0.
  t.range3D = s.rotationRange3D > 0 ? 0 : 1;
  t.keepLoad = s.keepLoadOption >= 0 && s.keepLoadOption <= 2 ? s.keepLoadOption : 0;
  return t;
}

std::string ValidateOptionEdits(const RegOptionTexts& t, RegOptionSet& s) {
  std::string errors;
  // The preview dimension and the iteration count are checked only for the 3D pane. In 2D their
  // texts are ignored and the set keeps its values.
  if (s.threeD) {
    const std::optional<int64_t> dim = ParseWhole(t.previewDimension);
    // The bound above 32 is strict: 32 is refused and 33 is taken.
    if (dim && *dim > 32 && *dim <= kMaxPreviewDimension) s.previewDimension = int32_t(*dim);
    else errors += "\npreview-dimension ";
    const std::optional<int64_t> iterations = ParseWhole(t.iterations);
    // The text is parsed as int64, and the INT32_MAX bound keeps the narrowing cast from wrapping.
    if (iterations && *iterations >= 1 && *iterations <= INT32_MAX) s.iterations = int32_t(*iterations);
    else errors += "\nmax-iteration ";
  }
  // The typed numbers in single precision against the thresholds in double.
  auto above = [&errors](const std::string& text, double low, const char* line) -> std::optional<float> {
    const std::optional<float> v = ParseFloat(text);
    // The check is strictly above `low`. A refused text appends its line and leaves that member
    // unchanged, so one bad entry does not stop the others from being stored.
    if (v && double(*v) > low) return v;
    errors += line;
    return std::nullopt;
  };
  if (auto v = above(t.shiftStep, 0.01, "\nshift-step ")) s.shiftStep = *v;
  if (auto v = above(t.rotationStep, 0.01, "\nrotation-step ")) s.rotationStep = *v;
  // The 0.1 threshold applies to the per-cent text. A typed 5 is stored as 0.05.
  if (auto v = above(t.scalingStep, 0.1, "\nscaling-step ")) s.scalingStep = float(double(*v) * 0.01);
  // A range within 0.01 of 0 freezes the parameter.
  if (auto v = above(t.shiftRange, -0.01, "\nshift-range ")) s.shiftRange = double(*v) < 0.01 ? 0.0f : *v;
  // The -0.01 threshold admits small negatives, and every value under 0.01, negatives included, is
  // stored as exactly 0. For example, -0.005 and 0.005 both become 0, while 0.02 is kept.
  if (auto v = above(t.rotationRange, -0.01, "\nrotation-range ")) s.rotationRange = double(*v) < 0.01 ? 0.0f : *v;
  const std::optional<float> scalingRange = ParseFloat(t.scalingRange);
  // Unlike the strict thresholds above, the scaling range accepts 1 itself: 1 is taken and 0.99 is
  // refused.
  if (scalingRange && double(*scalingRange) >= 1) s.scalingRange = *scalingRange;
  else errors += "\nscaling-range ";
  // List selections are stored unconditionally, even when some edits were refused.
  s.strategy = t.strategy;
  s.rotationRange3D = t.range3D == 0 ? 360.0f : 0.0f;
  // Each error line begins with a newline, so the message reads as the heading followed by one
  // entry per line.
  return errors.empty() ? std::string() : "Empty or invalid for: " + errors;
}

std::string KeepLoadExplanation(int32_t index) {
  // Indices 0 and 1 have their own texts. Every other index, negatives included, gets the flexible
  // option's text.
  if (index == 0)
    return "Keep/Load transform parameters (rotation/shifts) only.\nThey are recorded in the log file of target image.\n";
  if (index == 1)
    return "Keep/Load transform parameters and VOI.   \n"
           "Transform parameters (rotation/shifts) are recorded in the log file of target image.\n"
           "VOI definition is saved in the log file of reference image.\n";
  return "Keep/Load transform parameters and VOI at default loactions, with option to keep/load from different "
         "files\n"
         "By Keep: it keeps transform parameters (rotation/shifts)  in the log file of target image and VOI in that "
         "of reference image. In addition, an option is offered to save VOI in a log or VLF file. \n"
         "By Load: it offers options to load transform parameters and/or VOI definition from a different file "
         "(log/VLF). \n";
}

// ---- data information ----

namespace {

std::string SizeText(int32_t w, int32_t h) { return platform::FormatC("%d x %d", w, h); }

// Sizes are kept in millimetres and shown in micrometres, so 0.00065 mm shows as "0.650".
std::string PixelText(float x, float y) { return platform::FormatC("%.3f x %.3f", double(x) * 1000, double(y) * 1000); }

// The "Pixel (um)" cell of a 3D side, with the first image's own size when it differs.
std::string SidePixelText(const DataInfoSide& d) {
  std::string text = PixelText(d.pixelX, d.pixelY);
  if (d.pelsPerMetreX > 0 && d.pelsPerMetreY > 0) {
    const double origX = 1e6 / d.pelsPerMetreX, origY = 1e6 / d.pelsPerMetreY;
    // Pixels per metre give the original size in micrometres as 1e6 divided by them; 2000000 per
    // metre is 0.5 um. Only X is compared, with a 0.001 um tolerance, but both values are shown.
    if (std::fabs(double(d.pixelX) * 1000 - origX) > 0.001) text += platform::FormatC("(orig: %.3f x %.3f)", origX, origY);
  }
  return text;
}

std::string SideZRange(const DataInfoSide& d) {
  const int32_t first = d.pixelZ > 0 ? platform::FloatToInt<int32_t>(double(d.zStart) / d.pixelZ + 0.5) : 0;
  const int32_t step = d.pixelX > 0 ? platform::FloatToInt<int32_t>(double(d.pixelZ) / d.pixelX + 0.5) : 0;
  // The last index is first + step * (slices - 1). With first 5, step 2 and 10 slices, the text is
  // "[5-23](step: 2)". A zero pixelZ or pixelX yields 0 instead of dividing by zero.
  return platform::FormatC("[%d-%d](step: %d)", first, first + step * (d.slices - 1), step);
}

}  // namespace

std::vector<DataInfoRow> DataInfoRows(const DataInfoSource& s) {
  const std::string none = "---", notLoaded = "- not loaded -";
  const DataInfoSide* sides[2] = {&s.target, &s.reference};
  // Applies `cell` to each present side, target first and reference second to match the row's
  // column order. A missing side gets `absent`.
  auto perSide = [&](auto cell, const std::string& absent) {
    std::array<std::string, 2> out;
    for (int i = 0; i < 2; ++i) out[size_t(i)] = sides[i]->present ? cell(*sides[i]) : absent;
    return out;
  };
  std::vector<DataInfoRow> rows;
  auto add = [&rows](const char* description, const std::string& loaded, const std::array<std::string, 2>& sides2) {
    rows.push_back({description, loaded, sides2[0], sides2[1]});
  };
  // A missing side reads "- not loaded -" in the name row, while the other rows use "---". The
  // loaded column has no name.
  add(s.threeD ? "Prefix" : "Filename", none, perSide([](const DataInfoSide& d) { return d.name; }, notLoaded));
  add("X x Y", s.bothLoaded ? SizeText(s.loadedWidth, s.loadedHeight) : notLoaded,
      perSide([](const DataInfoSide& d) { return SizeText(d.width, d.height); }, none));
  add("Pixel (um)", s.bothLoaded ? PixelText(s.loadedPixelX, s.loadedPixelY) : none,
      perSide([&s](const DataInfoSide& d) { return s.threeD ? SidePixelText(d) : PixelText(d.pixelX, d.pixelY); },
              none));
  // 2D returns three rows; 3D adds the pixel ratio and Z-range rows, five in all.
  if (!s.threeD) return rows;
  std::array<std::string, 2> ratios;
  for (int i = 0; i < 2; ++i) {
    const DataInfoSide& d = *sides[i];
    // This is the loaded voxel over the on-disk pixel: loaded 0.002 over 0.001 on disk shows
    // "2.0". It needs the side loaded and both pixel sizes non-zero.
    ratios[size_t(i)] = d.loaded && d.pixelX > 0 && d.pixelY > 0
                            ? platform::FormatC("%.1f x %.1f", double(d.loadedX / d.pixelX), double(d.loadedY / d.pixelY))
                            : none;
  }
  // The asterisk points to the note returned by DataInfoNote.
  add("Pixel (ratio)", s.bothLoaded ? platform::FormatC("%.1f x %.1f*", double(s.ratioX), double(s.ratioY)) : none,
      ratios);
  std::string zLoaded = none;
  if (s.bothLoaded && s.loadedPixelX > 0) {
    const int32_t first = platform::FloatToInt<int32_t>(double(s.loadedZStart) / s.loadedPixelX + 0.5);
    // The origin is in loaded x-pixel units, followed by loadedDepth slices. First 5 with a depth
    // of 10 reads "[5-14](10 slices)".
    zLoaded = platform::FormatC("[%d-%d](%d slices)", first, first + s.loadedDepth - 1, s.loadedDepth);
  }
  add("Z-range", zLoaded, perSide(SideZRange, none));
  return rows;
}

std::string DataInfoNote(const DataInfoSource& s) {
  // The note explains the asterisk of the ratio row, so it exists only when that row shows a
  // loaded ratio.
  if (!s.threeD || !s.bothLoaded) return {};
  return platform::FormatC("*Relative to original pixel size in %s volume (the common pixel size)",
                           s.useTargetResolution ? "target" : "reference");
}

std::string PixelSizePromptText(const DataInfoSide& side) {
  return side.present ? platform::FormatC("%.6f", double(side.pixelX) * 1000) : "--Not loaded--";
}

PixelSizeChange CheckPixelSizeChange(const DataInfoSource& s, const std::string& referenceText,
                                     const std::string& targetText) {
  PixelSizeChange c;
  // A size below 0.001 um, or one whose pixels per metre would not fit 32 bits, is no size.
  auto typed = [](const std::string& text) -> std::optional<float> {
    const std::optional<float> v = ParseFloat(text);
    if (!v || double(*v) < 0.001 || 1e6 / double(*v) > double(INT32_MAX)) return std::nullopt;
    return v;
  };
  std::optional<float> ref, tar;
  // Only present sides are parsed. One bad text returns at once with `accepted` false and nothing
  // else set.
  if (s.reference.present && !(ref = typed(referenceText))) return c;
  if (s.target.present && !(tar = typed(targetText))) return c;
  c.accepted = true;
  const bool anyLoaded = s.reference.loaded || s.target.loaded;
  // The previous sizes are converted from the sides' millimetres to micrometres for comparison
  // with the typed values.
  const float previousRef = s.reference.pixelX * 1000, previousTar = s.target.pixelX * 1000;
  if (ref) {
    c.reference = *ref;
    // A difference under 0.001 um counts as no change, so retyping the shown six-decimal value
    // changes nothing.
    c.referenceChanged = std::fabs(*ref - previousRef) > 0.001f;
  }
  if (tar) {
    c.target = *tar;
    c.targetChanged = std::fabs(*tar - previousTar) > 0.001f;
  }
  if (!s.threeD) {
    // In 2D any change sets modifyFlag and no question text is built.
    c.modifyFlag = c.referenceChanged || c.targetChanged;
    return c;
  }
  if (c.referenceChanged) {
    c.question += platform::FormatC("Reference image pixel size will be modified: %.6f -> %.6f micron. ",
                                    double(previousRef), double(*ref));
    // In 3D the flag, and with it the reload notice, is set only if some side is loaded; the
    // question is built either way.
    c.modifyFlag |= anyLoaded;
  }
  if (c.targetChanged) {
    c.question += platform::FormatC("\nTarget image pixel size will be modified: %.6f -> %.6f micron. ",
                                    double(previousTar), double(*tar));
    c.modifyFlag |= anyLoaded;
  }
  c.question += c.modifyFlag ? "Datasets will be reloaded after modification. Continue?" : "Continue?";
  return c;
}

}  // namespace reg3d
