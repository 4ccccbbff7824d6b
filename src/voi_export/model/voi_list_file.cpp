/*
 * Turns a VoiList into the text of a VOI list file and back. ComposeVoiListFile writes the header
 * section, then one dimension line and one name line per entry, converted to full-resolution
 * voxels, with the count last. WriteVoiListFile puts that text in place through OutputFile.
 * ReadVoiListFile reads the count, then the header values through HeaderReader, then entries up to
 * the first missing or bad one, all into a local list that replaces the caller's only after every
 * header value parsed. DescribeVoiListFile, ReadVoiFromListFile and WriteVoiFile are built on
 * these two.
 */
#include "voi_export/model/voi_list_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "dataset/settings.h"
#include "formats/output_file.h"
#include "imaging/orientation_frame.h"
#include "platform/file.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/utf8_text.h"

namespace {

// Indexed by axis (0 X, 1 Y, 2 Z). The writer and the reader share these arrays, so the key names
// cannot drift apart.
constexpr const char* kGlobalDimKeys[3] = {"Global Image Width", "Global Image Height", "Global Image Slices"};
constexpr const char* kPixelSizeKeys[3] = {"Global Pixel Size In Micron X", "Global Pixel Size In Micron Y",
                                           "Global Pixel Size In Micron Z"};
constexpr const char* kAngleKeys[3] = {"Global Rotation Alpha In Degree", "Global Rotation Beta In Degree",
                                       "Global Rotation Gamma In Degree"};
constexpr const char* kCountKey = "Number of VOI";

std::string Line(const char* key, const std::string& value) { return std::string(key) + "=" + value + "\r\n"; }
std::string IntText(int32_t value) { return platform::FormatC("%d", value); }
std::string FloatText(float value) { return FormatFloatByPrecision(value, 6); }

// Euler angles worth writing: a rotated frame whose angles do not all vanish.
std::optional<std::array<float, 3>> WrittenAngles(const OrientationFrame* orientation) {
  // A rotation whose w lies within 1e-7 of 1 counts as unrotated, and nothing is written for it.
  if (!orientation || std::fabs(orientation->rotation.w - 1.0f) <= 1e-7f) return std::nullopt;
  float a = 0, b = 0, g = 0;
  orientation->GetEulerAngles(a, b, g, true);
  // Angles whose absolute values sum to at most 1e-4 are dropped. For example, three angles of
  // 0.00003 sum to 0.00009, so no rotation keys are written.
  if (std::fabs(a) + std::fabs(b) + std::fabs(g) <= 1e-4f) return std::nullopt;
  return std::array<float, 3>{a, b, g};
}

// Reading one header value: absent gives the default, anything but a whole finite number fails.
class HeaderReader {
 public:
  HeaderReader(const std::string& path, const char* section, std::string& messages)
      : path_(path), section_(section), messages_(messages) {}

  // Trailing blanks after the number are accepted, so "12 " reads 12. "12x" fails, and so does
  // "3000000000", because it does not fit int32.
  bool Int(const char* key, int32_t fallback, int32_t& out) {
    const std::string text = Value(key);
    // An absent key and an empty value both read as "", so both give the fallback.
    if (text.empty()) return (out = fallback), true;
    size_t used = 0;
    const int64_t value = platform::ParseInteger(text, &used);
    if (used == 0 || !OnlyBlanksAfter(text, used) || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
      return Invalid(key);
    out = static_cast<int32_t>(value);
    return true;
  }

  bool Float(const char* key, float fallback, float& out) {
    const std::string text = Value(key);
    if (text.empty()) return (out = fallback), true;
    size_t used = 0;
    const double value = platform::ParseDecimal(text, &used);
    // Finiteness is tested after narrowing to float, so a finite double such as 1e300 fails
    // because it becomes infinite as a float.
    if (used == 0 || !OnlyBlanksAfter(text, used) || !std::isfinite(static_cast<float>(value))) return Invalid(key);
    out = static_cast<float>(value);
    return true;
  }

 private:
  std::string Value(const char* key) const {
    return platform::ReadProfileString(path_, section_, key, "");
  }
  static bool OnlyBlanksAfter(const std::string& text, size_t used) {
    return text.find_first_not_of(" \t", used) == std::string::npos;
  }
  // Appends the message and returns false, so a caller can write `return Invalid(key)`.
  bool Invalid(const char* key) {
    messages_ += platform::FormatC("Invalid value of \"%s\" in file: %s.", key, path_.c_str());
    return false;
  }

  // The reader holds references, so the path string and the messages string must outlive it.
  const std::string& path_;
  const char* section_;
  std::string& messages_;
};

// The seven numbers of a "ROI %d Dimension" value, each within 32 bits.
bool ParseVoiLine(const std::string& text, int32_t values[7]) {
  // Each number is parsed from where the previous one stopped. Text after the seventh number is
  // not checked. For example, "0 10 20 30 1 2 3" gives flag 0, size 10×20×30 and origin 1,2,3.
  size_t at = 0;
  for (int i = 0; i < 7; ++i) {
    size_t used = 0;
    const int64_t value = platform::ParseInteger(std::string_view(text).substr(at), &used);
    if (used == 0 || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
      return false;
    values[i] = static_cast<int32_t>(value);
    at += used;
  }
  return true;
}

std::string LabelStem(const VoiList& list) {
  // The stem is the first label minus its last character, and every entry i must equal stem + (i +
  // 1), ignoring case. For example, "VOI1", "VOI2" … "VOI10" give "VOI". Any mismatch, or an empty
  // first label, gives "".
  if (list.count < 1) return {};
  std::string stem = list.entries[0].label;
  if (stem.empty()) return {};
  stem.pop_back();
  for (int32_t i = 0; i < list.count; ++i)
    if (!platform::EqualsNoCase(list.entries[static_cast<size_t>(i)].label, stem + std::to_string(i + 1))) return {};
  return stem;
}

// A name as the list file holds it: a reader trims a value's blanks and strips one pair of quotes around
// it, so a name with a blank at an end or itself quoted goes inside double quotes (which no label holds)
// to come back as it was.
std::string NameAsWritten(const std::string& name) {
  // For example, " a" is written as " a" inside double quotes, and 'x' (in single quotes) is
  // likewise wrapped in double quotes.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const bool blankEnd = !name.empty() && (blank(name.front()) || blank(name.back()));
  const bool quoted = name.size() >= 2 && (name.front() == '\'' || name.front() == '"') && name.back() == name.front();
  return blankEnd || quoted ? '"' + name + '"' : name;
}

// The 1-based line of `key` in `section` as the INI engine finds it (first match, names compared without
// regard to case or surrounding blanks); 0 when it is not there.
int32_t LineOfKey(const std::string& path, const char* section, const std::string& key) {
  // Reads the file afresh. Returns 0 when it cannot be read.
  std::string text;
  if (platform::ReadWholeFile(path, text) != 0) return 0;
  const auto trimmed = [](std::string_view v) {
    const size_t b = v.find_first_not_of(" \t\r");
    return b == std::string_view::npos ? std::string_view() : v.substr(b, v.find_last_not_of(" \t\r") - b + 1);
  };
  bool inSection = false;
  int32_t number = 0;
  for (size_t at = 0; at < text.size();) {
    // For a last line without '\n', find returns npos, and min clamps it to the text's end, so
    // that line is still counted.
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = trimmed(std::string_view(text).substr(at, end - at));
    at = end + 1;
    ++number;
    // The section name is the trimmed text between '[' and the first ']'. Lines without '=' are
    // skipped.
    if (!line.empty() && line.front() == '[') {
      const size_t close = line.find(']');
      inSection = close != std::string_view::npos &&
                  platform::EqualsNoCase(std::string(trimmed(line.substr(1, close - 1))), section);
    } else if (const size_t eq = line.find('='); inSection && eq != std::string_view::npos &&
                                                 platform::EqualsNoCase(std::string(trimmed(line.substr(0, eq))), key)) {
      return number;
    }
  }
  return 0;
}

// Why entry `index` ends the list, with the line that holds it.
std::string BadEntryText(const std::string& path, int32_t index, const std::string& key, const std::string& why) {
  // `index` is 0-based and shown 1-based. For example, index 2 names "VOI 3" and adds "The list is
  // read up to VOI 2."
  return platform::FormatC("\nVOI %d of %s (\"%s\", line %d) %s ", index + 1, path.c_str(), key.c_str(),
                           LineOfKey(path, kVoiListSection, key), why.c_str()) +
         (index > 0 ? platform::FormatC("The list is read up to VOI %d.", index) : std::string("No VOI is read."));
}

// value x factor rounded half away from zero, when it fits 32 bits.
bool ScaledToInt(int32_t value, double factor, int32_t& out) {
  // std::round rounds half away from zero: 5 × 0.5 gives 3 and −5 × 0.5 gives −3. A factor of 0
  // gives 0.
  const double scaled = std::round(static_cast<double>(value) * factor);
  if (!std::isfinite(scaled) || scaled < std::numeric_limits<int32_t>::min() ||
      scaled > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(scaled);
  return true;
}

}  // namespace

std::string ComposeVoiListFile(const VoiList& list, const OrientationFrame* orientation) {
  std::string text = "[";
  text += kVoiDimensionSection;
  text += "]\r\n";
  text += Line("File Convention Version", IntText(1));
  // Global dimensions, pixel sizes and current dimensions are written as stored. Only the entries
  // below are scaled by the down-sampling.
  for (int axis = 0; axis < 3; ++axis) text += Line(kGlobalDimKeys[axis], IntText(list.globalDims[axis]));
  text += Line("Global Image Start Sequence", IntText(list.firstSequence));
  text += Line("Global Image Sequence Step", IntText(list.sequenceStep));
  for (int axis = 0; axis < 3; ++axis) text += Line(kPixelSizeKeys[axis], FloatText(list.pixelSize[axis]));
  text += Line("Current Image Width", IntText(list.currentDims[0]));
  text += Line("Current Image Height", IntText(list.currentDims[1]));
  text += Line("Current Image Slices", IntText(list.currentDims[2]));
  text += Line("Downsampling Factor In X", IntText(list.downsampling[0]));
  text += Line("Downsampling Factor In Y", IntText(list.downsampling[1]));
  text += Line("Downsampling Factor In Z", IntText(list.downsampling[2]));
  if (const auto angles = WrittenAngles(orientation))
    for (int i = 0; i < 3; ++i) text += Line(kAngleKeys[i], FloatText((*angles)[static_cast<size_t>(i)]));

  text += std::string("[") + kVoiListSection + "]\r\n";
  // Entries are stored in down-sampled voxels relative to originOffset. The file holds
  // full-resolution voxels: a size times d, and an origin shifted by the offset, then times d. For
  // example, originX 10, offset 5, d 2 gives 30.
  const int32_t* d = list.downsampling;
  const int32_t* offset = list.originOffset;
  for (int32_t i = 0; i < list.count; ++i) {
    const VoiRecord& v = list.entries[static_cast<size_t>(i)];
    // Entry keys are numbered from 0, while the count written last is the number of entries.
    text += Line(platform::FormatC("ROI %d Dimension", i).c_str(),
                 platform::FormatC("%d %d %d %d %d %d %d", v.flag, v.sizeX * d[0], v.sizeY * d[1], v.sizeZ * d[2],
                                   (v.originX + offset[0]) * d[0], (v.originY + offset[1]) * d[1],
                                   (v.originZ + offset[2]) * d[2]));
    text += Line(platform::FormatC("ROI %d Name", i).c_str(), NameAsWritten(VoiLabel(v)));
  }
  text += Line(kCountKey, IntText(list.count));
  return text;
}

int32_t WriteVoiListFile(std::string& messages, const std::string& path, const VoiList& list,
                         const OrientationFrame* orientation) {
  // Refuses when fewer entries exist than `count` claims. A negative count is treated as 0.
  if (path.empty() || list.entries.size() < static_cast<size_t>(std::max(list.count, 0))) return -1;
  if (!IsVoiListFileName(path)) {  // never replace an image or a log that was typed as the list's name
    messages += platform::FormatC("Not a VOI list file (*.vlf): %s.", path.c_str());
    return -1;
  }
  const std::string text = ComposeVoiListFile(list, orientation);
  try {
    OutputFile file(path);
    // A nonzero result of Create is the cause that is reported.
    if (const int cause = file.Create()) {
      messages += platform::FormatC("Cannot create file %s (cause %d).", path.c_str(), cause);
      return -1;
    }
    file.Write(text.data(), text.size());
    file.Commit();
  } catch (const platform::FileException&) {
    messages += platform::FormatC("Failed writing file %s.", path.c_str());
    return -1;
  }
  // An empty list writes a valid file and returns 0.
  return list.count;
}

int32_t ReadVoiListFile(std::string& messages, const std::string& path, VoiList& list, std::string& stem,
                        OrientationFrame* orientation) {
  // Cleared first, so every return except success leaves the stem empty.
  stem.clear();
  // A missing file returns 0 without a message.
  if (!platform::IsFile(path)) return 0;
  int32_t count = 0;
  if (!HeaderReader(path, kVoiListSection, messages).Int(kCountKey, 0, count)) return -1;
  // An absent or non-positive count returns 0 before the header is read, leaving the list and the
  // orientation as they were.
  if (count < 1) return 0;

  HeaderReader header(path, kVoiDimensionSection, messages);
  // The entries are collected here and moved into `list` only at the end, so a −1 return leaves
  // the caller's list untouched.
  VoiList read;
  read.firstSequence = 0;
  for (int axis = 0; axis < 3; ++axis)
    if (!header.Int(kGlobalDimKeys[axis], 0, read.globalDims[axis]) ||
        !header.Float(kPixelSizeKeys[axis], 0.0f, read.pixelSize[axis]))
      return -1;
  if (!header.Int("Global Image Start Sequence", 0, read.firstSequence) ||
      !header.Int("Global Image Sequence Step", 0, read.sequenceStep))
    return -1;
  // The default of −1000 marks an absent angle. Only angles all above −360 are applied below.
  float angles[3];
  for (int i = 0; i < 3; ++i)
    if (!header.Float(kAngleKeys[i], -1000.0f, angles[i])) return -1;

  // The file holds full-resolution voxels, so the current dimensions equal the global ones with
  // down-sampling 1. The "Current" and "Downsampling" keys the writer puts out are not read.
  for (int axis = 0; axis < 3; ++axis) {
    read.currentDims[axis] = read.globalDims[axis];
    read.downsampling[axis] = 1;
  }
  // The list ends at the first missing or malformed entry; a malformed one is named with its line.
  for (int32_t i = 0; i < count; ++i) {
    char text[256];
    const std::string dimensionKey = platform::FormatC("ROI %d Dimension", i);
    // An empty or missing dimension value ends the list silently, with no message.
    if (ReadIniString(path, kVoiListSection, dimensionKey.c_str(), "", text, 256) == 0) break;
    int32_t values[7];
    if (!ParseVoiLine(text, values)) {
      messages += BadEntryText(path, i, dimensionKey, "does not hold seven whole numbers.");
      break;
    }
    char name[256];
    const std::string nameKey = platform::FormatC("ROI %d Name", i);
    // A missing name also ends the list silently, even after a valid dimension line.
    if (ReadIniString(path, kVoiListSection, nameKey.c_str(), "", name, 256) == 0) break;
    // An empty box or a label that cannot name a folder ends the list like a malformed line.
    if (values[1] < 1 || values[2] < 1 || values[3] < 1) {
      messages += BadEntryText(path, i, dimensionKey, "has a size below 1.");
      break;
    }
    // The first letters that the record holds, a letter the cut would split left out.
    const std::string_view label = platform::CutToBytes(name, kVoiLabelBytes);
    // Validity is checked on the cut label, while the message quotes the name as the file holds
    // it.
    if (!IsValidVoiLabel(label)) {
      messages += BadEntryText(path, i, nameKey,
                               platform::FormatC("has the label \"%s\", which cannot name a file. %s", name,
                                                 kInvalidVoiLabelText));
      break;
    }
    VoiRecord entry;
    entry.flag = values[0];
    entry.sizeX = values[1], entry.sizeY = values[2], entry.sizeZ = values[3];
    entry.originX = values[4], entry.originY = values[5], entry.originZ = values[6];
    SetVoiLabel(entry, label);
    read.entries.push_back(entry);
  }
  // Once any header value has parsed, the list is replaced even when no entry was read, and the
  // result is then 0.
  read.count = read.capacity = static_cast<int32_t>(read.entries.size());

  if (orientation) {
    // The frame is reset whenever one is given. Without angles in the file it stays reset.
    orientation->ResetFrame();
    if (angles[0] > -360 && angles[1] > -360 && angles[2] > -360)
      orientation->SetEulerAngles(angles[0], angles[1], angles[2]);
  }
  // Taken from the read list before it is moved into the caller's.
  stem = LabelStem(read);
  list = std::move(read);
  return list.count;
}

bool IsVoiListFileName(const std::string& path) {
  // Only the last three characters are compared, ignoring case.
  return path.size() >= 3 && platform::EqualsNoCase(path.substr(path.size() - 3), "vlf");
}

int32_t DescribeVoiListFile(const std::string& path, std::string& text) {
  if (path.empty() || !platform::IsFile(path)) return 0;
  VoiList list;
  std::string stem, messages;
  // No frame is passed, so describing a file changes no orientation. Any messages are discarded.
  const int32_t count = ReadVoiListFile(messages, path, list, stem, nullptr);
  if (count < 1) return 0;
  text = platform::FormatC("%d VOI's ", count);
  if (!stem.empty())
    text += platform::FormatC("named %s1, %s2, ... etc. ", stem.c_str(), stem.c_str());
  else
    text += platform::FormatC("named individually: %s, ... etc ", VoiLabel(list.entries[0]).c_str());
  return count;
}

bool ReadVoiFromListFile(std::string& messages, const std::string& path, const float pixelSize[3],
                         int32_t origin[3], int32_t size[3], int32_t dims[3], OrientationFrame* orientation,
                         int32_t index) {
  // Unlike the other readers, this one clears `messages` first instead of appending.
  messages.clear();
  VoiList list;
  std::string stem;
  const int32_t count = ReadVoiListFile(messages, path, list, stem, orientation);
  if (count < 0) return false;
  if (count == 0) {
    messages += platform::FormatC("No VOI found in file: %s.", path.c_str());
    return false;
  }
  if (index < 0 || index >= count) {
    messages += platform::FormatC("VOI #%d nod found in file (%d VOI's available): %s.", index + 1, count, path.c_str());
    return false;
  }
  const VoiRecord& v = list.entries[static_cast<size_t>(index)];
  const int32_t fileOrigin[3] = {v.originX, v.originY, v.originZ};
  const int32_t fileSize[3] = {v.sizeX, v.sizeY, v.sizeZ};
  int32_t o[3], s[3], d[3];
  for (int axis = 0; axis < 3; ++axis) {
    // A target without a pixel size cannot take the file's voxels: its factor is 0 and the caller sees
    // dimensions of 0.
    const double factor = pixelSize[axis] > 0 ? static_cast<double>(list.downsampling[axis]) *
                                                    list.pixelSize[axis] / pixelSize[axis]
                                              : 0.0;
    if (!ScaledToInt(fileOrigin[axis], factor, o[axis]) || !ScaledToInt(fileSize[axis], factor, s[axis]) ||
        !ScaledToInt(list.currentDims[axis], factor, d[axis])) {
      messages += platform::FormatC("VOI #%d does not fit the current pixel size: %s.", index + 1, path.c_str());
      return false;
    }
  }
  // The outputs are written only after all three axes convert, so a failure leaves them as they
  // were.
  for (int axis = 0; axis < 3; ++axis) origin[axis] = o[axis], size[axis] = s[axis], dims[axis] = d[axis];
  return true;
}

bool WriteVoiFile(std::string& messages, const std::string& path, const float pixelSize[3], const int32_t origin[3],
                  const int32_t size[3], const int32_t dims[3], const OrientationFrame* orientation) {
  VoiList list;
  // Global and current dimensions are both `dims` with down-sampling 1. originOffset and flag stay
  // 0, so the file holds exactly the values given.
  for (int axis = 0; axis < 3; ++axis) {
    list.globalDims[axis] = list.currentDims[axis] = dims[axis];
    list.downsampling[axis] = 1;
    list.pixelSize[axis] = pixelSize[axis];
  }
  list.firstSequence = 0;
  list.sequenceStep = 1;
  VoiRecord entry;
  entry.originX = origin[0], entry.originY = origin[1], entry.originZ = origin[2];
  entry.sizeX = size[0], entry.sizeY = size[1], entry.sizeZ = size[2];
  // "VOI" with its terminator fits the 16-byte label.
  std::strcpy(entry.label, "VOI");
  list.entries.push_back(entry);
  list.count = list.capacity = 1;
  // True only when exactly the one entry was written.
  return WriteVoiListFile(messages, path, list, orientation) == 1;
}
