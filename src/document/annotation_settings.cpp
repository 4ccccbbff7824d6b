/*
 * Reads and writes the annotation settings file and the remark lines kept in a dataset's log.
 * ReadAnnotationSettings checks that the file exists and identifies itself, then ReadSettings
 * fills the block key by key, and ReadFont reads font and colours only when the block has a font
 * record. SaveAnnotationSettings gathers every key in a SettingsWriter, whose first entry clears
 * the section, and hands the list to one WriteProfileStrings call; WriteRemarkLines may follow.
 * Reading and writing share the kFontKeys table, so both use the same font keys in the same order.
 */
#include "document/annotation_settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "dataset/file_names.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

// ReadAnnotationSettings accepts a file only when this key holds 1; WriteSettings writes 1 under
// the same text.
constexpr const char* kIdentityKey = "Annotation settings for Pallaskop";
constexpr size_t kNameChars = 31;
constexpr size_t kLineChars = 63;
constexpr uint32_t kTextBuffer = 255;  // 254 characters and the NUL

// The fallback is returned when the key is missing.
int ReadInt(const std::string& file, const char* key, int32_t fallback) {
  return platform::GetProfileInt(kAnnotationSection, key, fallback, file);
}

std::string ReadText(const std::string& file, const char* key) {
  char buffer[kTextBuffer] = {};
  platform::GetProfileString(kAnnotationSection, key, "", buffer, kTextBuffer, file);
  return buffer;
}

// A name is taken when given and not a placeholder ("Default operator" and the like).
void ReadName(const std::string& file, const char* key, std::string& name) {
  const std::string value = ReadText(file, key);
  std::string lower = value;
  // The check runs on a lowercased copy, so "Default", "DEFAULT" and "default" all count as
  // placeholders; an empty or placeholder value leaves the block's name as it was.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (value.empty() || lower.find("default") != std::string::npos) return;
  // Longer values are cut to 31 characters.
  name = value.substr(0, kNameChars);
}

// Each entry names exactly one LOGFONT member: `wide` for the int32 fields, `narrow` for the byte
// fields, the other pointer null; `allZeroDefault` is the fallback while the current record is
// unset.
struct FontKeys {
  const char* key;
  int32_t LOGFONT::*wide;
  uint8_t LOGFONT::*narrow;
  int32_t allZeroDefault;
};
constexpr FontKeys kFontKeys[] = {
    {"Text Font lfHeight", &LOGFONT::lfHeight, nullptr, -13},
    {"Text Font lfWidth", &LOGFONT::lfWidth, nullptr, 0},
    {"Text Font lfEscapement", &LOGFONT::lfEscapement, nullptr, 0},
    {"Text Font lfOrientation", &LOGFONT::lfOrientation, nullptr, 0},
    {"Text Font lfWeight", &LOGFONT::lfWeight, nullptr, 400},
    {"Text Font lfItalic", nullptr, &LOGFONT::lfItalic, 0},
    {"Text Font lfUnderline", nullptr, &LOGFONT::lfUnderline, 0},
    {"Text Font lfStrikeOut", nullptr, &LOGFONT::lfStrikeOut, 0},
    {"Text Font lfCharSet", nullptr, &LOGFONT::lfCharSet, 1},
    {"Text Font lfOutPrecision", nullptr, &LOGFONT::lfOutPrecision, 0},
    {"Text Font lfClipPrecision", nullptr, &LOGFONT::lfClipPrecision, 0},
    {"Text Font lfQuality", nullptr, &LOGFONT::lfQuality, 0},
    {"Text Font lfPitchAndFamily", nullptr, &LOGFONT::lfPitchAndFamily, 0},
};
constexpr const char* kFaceKey = "Text Font lfFaceName";
constexpr const char* kTextColorKeys[3] = {"Text Color R", "Text Color G", "Text Color B"};
constexpr const char* kBackColorKeys[3] = {"Background Text Color R", "Background Text Color G",
                                           "Background Text Color B"};

// Byte members are widened so that every entry reads and writes as one integer.
int32_t FontValue(const LOGFONT& font, const FontKeys& k) {
  return k.wide ? font.*k.wide : int32_t(font.*k.narrow);
}

void ReadFont(const std::string& file, AnnotationBlock& block) {
  const LOGFONT& current = *block.font;
  // A record with zero height, width and weight counts as unset, so the table's values (height
  // -13, weight 400, charset 1) become the fallbacks; otherwise the current values are, and a
  // missing key keeps what the record held.
  const bool allZero = current.lfHeight == 0 && current.lfWidth == 0 && current.lfWeight == 0;
  LOGFONT fresh{};
  for (const FontKeys& k : kFontKeys) {
    const int32_t value = ReadInt(file, k.key, allZero ? k.allZeroDefault : FontValue(current, k));
    // Byte fields keep only the low 8 bits of the value read, so 300 becomes 44.
    if (k.wide) fresh.*k.wide = value;
    else fresh.*k.narrow = uint8_t(value);
  }
  uint8_t text[3], back[3];
  for (int i = 0; i < 3; ++i) {
    // The colours go into locals first, so the block changes only if the font read below is
    // accepted.
    text[i] = uint8_t(ReadInt(file, kTextColorKeys[i], 192));
    back[i] = uint8_t(ReadInt(file, kBackColorKeys[i], 128));
  }
  // A read font of zero height, width and weight leaves the font and both colours untouched.
  if (fresh.lfHeight == 0 && fresh.lfWidth == 0 && fresh.lfWeight == 0) return;
  const std::string face = ReadText(file, kFaceKey);
  // At most 31 characters are copied; `fresh` was zero-initialised, so the name stays terminated,
  // and an empty face leaves it empty.
  if (!face.empty()) std::strncpy(fresh.lfFaceName, face.c_str(), sizeof fresh.lfFaceName - 1);
  *block.font = fresh;
  std::copy(text, text + 3, block.textColor);
  std::copy(back, back + 3, block.backColor);
}

void ReadSettings(const std::string& file, AnnotationBlock& block) {
  auto flag = [&](const char* key, int32_t fallback) { return uint8_t(ReadInt(file, key, fallback)); };
  // Any non-zero value is stored as 100.
  block.paneOn = ReadInt(file, "Annotation Pane On/Off", 0) != 0 ? 100 : 0;
  block.onViews = flag("Annotation Tra/Sag/Cor On/Off", 0);
  const int32_t which = ReadInt(file, "Annotation On Which View", -1);
  // A value outside 0..5, the missing-key -1 included, is derived from the views flag: 0 gives 0,
  // otherwise onViews - 1, so onViews 2 gives view 1.
  block.whichView = which >= 0 && which <= 5 ? uint8_t(which) : uint8_t(block.onViews == 0 ? 0 : block.onViews - 1);
  block.viewsLevel = flag("Annotation Level Tra/Sag/Cor", 0);
  block.on2D = flag("Annotation 2D On/Off", 0);
  block.level2D = flag("Annotation Level 2D", 0);
  block.position2D = flag("Annotation Position 2D", 0);
  block.colorBarOn = flag("Color Bar On/Off", 1);
  // With the colour bar off, option and unit are set to 0 without being read.
  block.colorBarOption = block.colorBarOn ? flag("Color Bar Option", 0) : 0;
  block.colorBarUnit = block.colorBarOn ? flag("Color Bar Unit", 0) : 0;
  block.scaleBarOn = flag("Scale Bar On/Off", 1);
  block.showManufacturer = flag("Manufacture Name On/Off", 0);
  block.showScanner = flag("Scanner Name On/Off", 0);
  block.showInstitute = flag("Institute Name On/Off", 0);
  block.showOperator = flag("Operator Name On/Off", 0);
  block.showObject = flag("Object Name On/Off", 0);
  block.showAcquisition = flag("Acquisition Info On/Off", 0);
  block.showAcquisitionTime = flag("Acquisition Time On/Off", 0);
  block.showAcquisitionStart = flag("Acquisition Starting Time On/Off", 0);
  ReadName(file, "Operator Name", block.operatorName);
  ReadName(file, "Institute Name", block.instituteName);
  block.transparent = flag("Transparent Text Background On Image", 0);
  // ReadFont dereferences the block's font, so it runs only with a font record.
  if (block.font) ReadFont(file, block);
}

// The settings gathered in write order, to go into the file as one replacement.
class SettingsWriter {
 public:
  // Integers are written as decimal text.
  void Int(const char* key, int32_t value) { Text(key, platform::FormatC("%d", value)); }
  void Text(const char* key, const std::string& value) { writes_.push_back({kAnnotationSection, key, value}); }
  std::vector<platform::ProfileWrite>& Writes() { return writes_; }

 private:
  // The old section goes first, so that keys this save leaves out do not stay behind.
  std::vector<platform::ProfileWrite> writes_{{kAnnotationSection, std::nullopt, std::nullopt}};
};

std::string WriteFailure(const std::string& file) {
  return platform::FormatC(
      "Failed to write in file: %s.\nPlease check if the existance of the diretory where the file is supposed to "
      "locate.",
      file.c_str());
}

void WriteSettings(SettingsWriter& put, const AnnotationBlock& block) {
  put.Int("Annotation settings for Pallaskop", 1);
  // The pane flag is written as 100 or 0 and the views flag as 1 or 0, whatever non-zero value
  // they hold.
  put.Int("Annotation Pane On/Off", block.paneOn != 0 ? 100 : 0);
  put.Int("Annotation Tra/Sag/Cor On/Off", block.onViews != 0 ? 1 : 0);
  put.Int("Annotation On Which View", block.whichView);
  put.Int("Annotation Level Tra/Sag/Cor", block.viewsLevel);
  put.Int("Annotation 2D On/Off", block.on2D);
  put.Int("Annotation Level 2D", block.level2D);
  put.Int("Annotation Position 2D", block.position2D);
  put.Int("Color Bar On/Off", block.colorBarOn);
  if (block.colorBarOn) {
    put.Int("Color Bar Option", block.colorBarOption);
    put.Int("Color Bar On/Off", block.colorBarOn);
    put.Int("Color Bar Unit", block.colorBarUnit);
  }
  put.Int("Scale Bar On/Off", block.scaleBarOn);
  put.Int("Manufacture Name On/Off", block.showManufacturer);
  put.Int("Scanner Name On/Off", block.showScanner);
  put.Int("Institute Name On/Off", block.showInstitute);
  put.Int("Operator Name On/Off", block.showOperator);
  put.Int("Object Name On/Off", block.showObject);
  put.Int("Acquisition Info On/Off", block.showAcquisition);
  put.Int("Acquisition Time On/Off", block.showAcquisitionTime);
  put.Int("Acquisition Starting Time On/Off", block.showAcquisitionStart);
  // Empty names are not written; because the section is cleared first, their keys then disappear
  // from the file.
  if (!block.operatorName.empty()) put.Text("Operator Name", block.operatorName);
  if (!block.instituteName.empty()) put.Text("Institute Name", block.instituteName);
  put.Int("Transparent Text Background On Image", block.transparent);
  // Without a font record no font or colour keys are written, so the replacement drops any the
  // file had.
  if (!block.font) return;
  for (const FontKeys& k : kFontKeys) put.Int(k.key, FontValue(*block.font, k));
  // The face name runs to its first NUL but never past the array, so an unterminated name is still
  // bounded.
  put.Text(kFaceKey, std::string(block.font->lfFaceName, strnlen(block.font->lfFaceName, sizeof block.font->lfFaceName)));
  for (int i = 0; i < 3; ++i) put.Int(kTextColorKeys[i], block.textColor[i]);
  for (int i = 0; i < 3; ++i) put.Int(kBackColorKeys[i], block.backColor[i]);
}

}  // namespace

int ReadAnnotationSettings(std::string& error, const std::string& file, AnnotationBlock& block, bool force) {
  error.clear();
  int result = 1;
  // A missing file also fails the identity check below, since ReadInt then returns its fallback 0,
  // so `error` ends up with both lines.
  if (!platform::IsFile(file)) {
    error = platform::FormatC("Failed to find file %s.", file.c_str());
    result = 0;
  }
  if (ReadInt(file, kIdentityKey, 0) != 1) {
    error += "\nFile is not identified as a setting file for annotation!";
    result = 0;
  }
  // With `force` the keys are read even from a failing file, each missing one giving its fallback.
  if (result == 1 || force) ReadSettings(file, block);
  return result;
}

RemarkTarget RemarkTargetOf(int32_t viewingMode, const std::string& imageFile, int digits) {
  RemarkTarget target;
  // In 2D viewing the whole file name is used, otherwise the prefix without its sequence digits.
  target.datasetName = viewingMode == kView2D ? GetFileNamePart(imageFile) : GetFilePrefix(imageFile, int8_t(digits));
  if (target.datasetName.size() > kLineChars) target.datasetName.resize(kLineChars);
  // The cut covers the sequence digits plus '.' and a three-letter extension: "d/scan0012.bmp"
  // with 4 digits loses 8 characters and gives "d/scan.log"; negative digits count as 0.
  const size_t cut = size_t(std::max(digits, 0)) + 4;
  // An empty image path leaves `logFile` empty, which WriteRemarkLines takes as no log.
  if (imageFile.empty()) return target;
  // A path no longer than the sequence number and extension has nothing to cut.
  target.logFile = (imageFile.size() > cut ? imageFile.substr(0, imageFile.size() - cut) : imageFile) + ".log";
  return target;
}

RemarkTarget RemarkTargetOf(const CPallaskopDoc& doc) {
  return RemarkTargetOf(doc.Dataset().ViewingMode, doc.Dataset().sFileName, doc.Dataset().nSeqDigits);
}

bool WriteRemarkLines(std::string& error, AnnotationBlock& block, const RemarkTarget& target) {
  static const char* const kKeys[3] = {"Remarks Line 1", "Remarks Line 2", "Remarks Line 3"};
  // The name is set before the log check, so it is updated even when no log is written.
  block.datasetText = target.datasetName;
  if (target.logFile.empty() || !platform::IsFile(target.logFile)) return true;
  std::vector<platform::ProfileWrite> writes;
  for (int i = 0; i < 3; ++i) {
    // Each remark is cut to 63 characters; an empty one becomes nullopt, which deletes its key.
    const std::string line = block.remarks[i].substr(0, kLineChars);
    writes.push_back({kRemarksSection, kKeys[i], line.empty() ? std::nullopt : std::optional<std::string>(line)});
  }
  // The three lines go into one write, so the log gets all of them or none.
  if (platform::WriteProfileStrings(writes, target.logFile)) return true;
  error = WriteFailure(target.logFile);
  return false;
}

bool SaveAnnotationSettings(std::string& error, const std::string& file, AnnotationBlock& block,
                            const RemarkTarget* remarks) {
  error.clear();
  // One replacement of the file: a save that fails leaves the old settings whole.
  SettingsWriter put;
  WriteSettings(put, block);
  if (!platform::WriteProfileStrings(put.Writes(), file)) {
    error = WriteFailure(file);
    return false;
  }
  // Remarks are written only after the settings file was written.
  return remarks ? WriteRemarkLines(error, block, *remarks) : true;
}

int ReadDocumentAnnotationSettings(CPallaskopDoc& doc, std::string& error) {
  DatasetState& ds = MutableDataset(doc);
  // The block and the font record are cleared first, so with the zeroed record ReadFont takes the
  // table's defaults as fallbacks.
  ds.annotation = AnnotationBlock{};
  ds.lfAnnotation = LOGFONT{};
  // Pointing the font at the document's record makes ReadSettings read the font and colours too.
  ds.annotation.font = &ds.lfAnnotation;
  return ReadAnnotationSettings(error, doc.Prefs().sAnnotationIni, ds.annotation, true);
}
