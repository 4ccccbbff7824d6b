/*
 * Moves annotation settings between a stored block and the dialog's controls.
 * UpdateAnnotationControls loads the controls from the block. SetUserBackground and SetTransparent
 * keep the sample background, the swatch and transparency consistent with each other.
 * ApplyAnnotationControls writes the changed controls back, counts the changes, and reports
 * whether the layout needs a refresh or the remarks are marked. The font helpers convert between
 * LOGFONT and the platform's FontSpec, keeping sizes within 8 to 20 points.
 */
#include "app/annotation_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/contrast_color.h"

namespace {

// Widths of the text fields: 31 characters for the institute and operator names, 63 for each
// remark line.
constexpr size_t kNameChars = 31;
constexpr size_t kLineChars = 63;
constexpr int kDotsPerInch = 96;
constexpr int kMinPoints = 8;
constexpr int kMaxPoints = 20;

// Counts a change and stores the control's value when it differs from the field.
class ChangeCounter {
 public:
  template <typename Field, typename Value>
  bool Compare(Field& field, Value value) {
    // The value is compared after conversion to the field's type, so an int control value is
    // checked against a narrower field as it would be stored.
    if (field == static_cast<Field>(value)) return false;
    field = static_cast<Field>(value);
    ++count;
    return true;
  }
  bool Text(std::string& field, const std::string& control, size_t limit) {
    // Example: with field "abc", control "abcdef" and limit 3, the cut value "abc" equals the
    // field, so nothing changes and nothing is counted.
    const std::string value = control.substr(0, limit);
    // The edit is compared as typed; a text cut to the field's width counts once.
    if (field == control || field == value) return false;
    field = value;
    ++count;
    return true;
  }
  bool Color(uint8_t field[3], platform::ColorRef value) {
    if (ColorOf(field) == value) return false;
    field[0] = platform::RedOf(value);
    field[1] = platform::GreenOf(value);
    field[2] = platform::BlueOf(value);
    ++count;
    return true;
  }
  int count = 0;
};

// Heights are negative, so that LOGFONT takes them as character heights. At 96 dpi, 8 points gives
// -lround(10.67) = -11 and 20 points gives -lround(26.67) = -27.
int HeightForPoints(int points) { return -int(std::lround(points * double(kDotsPerInch) / 72)); }

}  // namespace

platform::ColorRef AutoBackground(platform::ColorRef text) { return ContrastColor(text, true); }

platform::ColorRef ColorOf(const uint8_t rgb[3]) { return platform::MakeColorRef(rgb[0], rgb[1], rgb[2]); }

void SetSamplesFromBlock(const AnnotationBlock& block, AnnotationControls& c) {
  c.textColor = ColorOf(block.textColor);
  c.sampleBack = AutoBackground(c.textColor);
  c.swatch = ColorOf(block.backColor);
  // Whichever branch runs, the sample background ends equal to the swatch. The font is copied only
  // when the block has one.
  if (c.swatch != c.sampleBack) c.sampleBack = c.swatch;
  if (block.font) c.font = *block.font;
}

// A user background and transparency exclude each other: switching the user background on clears
// transparency, and switching it off goes back to the automatic contrast colour.
void SetUserBackground(AnnotationControls& c, bool on) {
  c.userBackground = on;
  if (on) {
    c.sampleBack = c.swatch;
    c.transparent = false;
  } else {
    c.sampleBack = AutoBackground(c.textColor);
  }
}

void SetTransparent(AnnotationControls& c, bool on) {
  c.transparent = on;
  // Switching transparency on drops a user background, which brings the sample back to the
  // automatic colour.
  if (on && c.userBackground) SetUserBackground(c, false);
}

void UpdateAnnotationControls(AnnotationBlock& block, AnnotationControls& c) {
  // A user background is assumed whenever the swatch differs from the automatic background of the
  // text colour. The SetTransparent call below then clears it again if the block is transparent.
  c.userBackground = c.swatch != AutoBackground(c.textColor);
  c.transparent = block.transparent != 0;
  SetTransparent(c, c.transparent);
  c.pane = block.paneOn != 0;
  c.views = block.onViews != 0;
  c.whichView = block.whichView;
  c.viewsLevel = block.viewsLevel;
  c.on2D = block.on2D != 0;
  c.level2D = block.level2D;
  c.position2D = block.position2D;
  c.colorBar = block.colorBarOn != 0;
  // An option above 3 is reset to 0 in the block itself, so only 0 to 3 reach the control.
  if (block.colorBarOption > 3) block.colorBarOption = 0;
  c.colorBarOption = block.colorBarOption;
  c.scaleBar = block.scaleBarOn != 0;
  c.object = block.showObject != 0;
  c.acquisition = block.showAcquisition != 0;
  c.acquisitionTime = block.showAcquisitionTime != 0;
  c.acquisitionStart = block.showAcquisitionStart != 0;
  c.scanner = block.showScanner != 0;
  c.manufacturer = block.showManufacturer != 0;
  c.institute = block.showInstitute != 0;
  c.operatorOn = block.showOperator != 0;
  c.instituteName = block.instituteName;
  c.operatorName = block.operatorName;
  c.remarks = block.remarks;
}

AnnotationApplied ApplyAnnotationControls(const AnnotationControls& c, AnnotationBlock& block, bool datasetShown) {
  AnnotationApplied out;
  ChangeCounter n;
  // This is taken before the block is written, so it holds only when the pane goes from off to on.
  // The pane is stored as 100 when on.
  const bool paneSwitchedOn = c.pane && block.paneOn == 0;
  if (c.pane != (block.paneOn != 0)) {
    block.paneOn = c.pane ? 100 : 0;
    ++n.count;
  }
  n.Compare(block.onViews, c.views ? 1 : 0);
  bool viewsLevelRaised = false;
  if (c.views) {
    // The view choice and level are compared only while views are on; when views are off, the
    // block keeps its old values.
    n.Compare(block.whichView, c.whichView);
    // A raise means the level changed to a non-zero value.
    viewsLevelRaised = n.Compare(block.viewsLevel, c.viewsLevel) && c.viewsLevel != 0;
  }
  const bool on2DSwitchedOn = n.Compare(block.on2D, c.on2D ? 1 : 0) && c.on2D;
  if (c.on2D) {
    n.Compare(block.level2D, c.level2D);
    n.Compare(block.position2D, c.position2D);
  }
  // A refresh is needed only when something is switched on or the views level becomes non-zero;
  // switching things off does not ask for one.
  out.refreshLayout = paneSwitchedOn || viewsLevelRaised || on2DSwitchedOn;

  n.Compare(block.scaleBarOn, c.scaleBar ? 1 : 0);
  n.Compare(block.colorBarOn, c.colorBar ? 1 : 0);
  if (c.colorBar) n.Compare(block.colorBarOption, c.colorBarOption);
  n.Compare(block.showObject, c.object ? 1 : 0);
  n.Compare(block.showAcquisition, c.acquisition ? 1 : 0);
  n.Compare(block.showAcquisitionTime, c.acquisitionTime ? 1 : 0);
  n.Compare(block.showAcquisitionStart, c.acquisitionStart ? 1 : 0);
  n.Compare(block.showScanner, c.scanner ? 1 : 0);
  n.Compare(block.showManufacturer, c.manufacturer ? 1 : 0);
  n.Compare(block.showInstitute, c.institute ? 1 : 0);
  n.Text(block.instituteName, c.instituteName, kNameChars);
  // Changing the operator's visibility marks the remarks and also counts as a settings change.
  if (n.Compare(block.showOperator, c.operatorOn ? 1 : 0)) out.remarksMarked = true;
  n.Text(block.operatorName, c.operatorName, kNameChars);

  // The font, both colours and transparency are written only when the block has a font.
  if (block.font) {
    if (!LogFontEquals(*block.font, c.font)) {
      *block.font = c.font;
      ++n.count;
    }
    n.Color(block.textColor, c.textColor);
    // The stored background is the swatch when the user chose one, else the current sample
    // background.
    n.Color(block.backColor, c.userBackground ? c.swatch : c.sampleBack);
    n.Compare(block.transparent, c.transparent ? 1 : 0);
  }
  out.settingsChanges = n.count;

  // The three remark lines are compared only when a dataset is shown, and they are counted apart
  // from the settings.
  if (datasetShown) {
    ChangeCounter remarks;
    for (size_t i = 0; i < 3; ++i) remarks.Text(block.remarks[i], c.remarks[i], kLineChars);
    out.remarkChanges = remarks.count;
    if (remarks.count > 0) out.remarksMarked = true;
  }
  return out;
}

// Face names are compared up to the buffer size, so a name that fills the buffer without a
// terminator still compares.
bool LogFontEquals(const LOGFONT& a, const LOGFONT& b) {
  return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
         a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
         a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
         a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
         a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
         std::strncmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}

platform::FontSpec FontSpecOf(const LOGFONT& font) {
  platform::FontSpec fontChoice;
  // strnlen stops at the buffer end, so a face name with no terminator is not read past the
  // buffer.
  fontChoice.faceName.assign(font.lfFaceName, strnlen(font.lfFaceName, sizeof font.lfFaceName));
  fontChoice.height = font.lfHeight;
  // A weight of 0 or below is given as 400.
  fontChoice.weight = font.lfWeight > 0 ? font.lfWeight : 400;
  fontChoice.italic = font.lfItalic != 0;
  fontChoice.underline = font.lfUnderline != 0;
  fontChoice.strikeOut = font.lfStrikeOut != 0;
  return fontChoice;
}

LOGFONT LogFontOf(const platform::FontSpec& fontChoice, const LOGFONT& base) {
  LOGFONT font = base;
  // Heights are character heights in pixels at 96 dots per inch; the chooser of the platform has no
  // size limit, so sizes outside the dialog's range are brought into it.
  const double points = std::abs(fontChoice.height) * 72.0 / kDotsPerInch;
  // Examples: height -40 is 30 points and becomes -27 (20 points); height -9 is 6.75 points and
  // becomes -11 (8 points); sizes within range keep the chooser's height, including its sign.
  font.lfHeight = points < kMinPoints ? HeightForPoints(kMinPoints)
                  : points > kMaxPoints ? HeightForPoints(kMaxPoints)
                                        : fontChoice.height;
  font.lfWeight = fontChoice.weight;
  font.lfItalic = fontChoice.italic ? 1 : 0;
  font.lfUnderline = fontChoice.underline ? 1 : 0;
  font.lfStrikeOut = fontChoice.strikeOut ? 1 : 0;
  // Clearing the buffer and copying at most size - 1 characters leaves the name terminated; a
  // longer name is cut.
  std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
  std::strncpy(font.lfFaceName, fontChoice.faceName.c_str(), sizeof font.lfFaceName - 1);
  return font;
}
