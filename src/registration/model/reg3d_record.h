// The co-registration record without a toolkit: section "Co-registration" of a target channel's log
// holds the rigid transform (shifts in micrometres), the reference it was found against and the target's
// flips; the reference's log or a VOI list file holds the VOI in the reference dataset's own pixels.
// Here: the log names, reading and writing the record through the INI engine, the flip comparison, the
// choices of the "Keep" and "Load" buttons, and the VOI geometry between the main view's boxes and the
// reference's frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "imaging/image3d.h"
#include "platform/rect_types.h"

namespace reg3d {

inline constexpr const char* kRecordSection = "Co-registration";
inline constexpr const char* kRecordReferenceKey = "Reference image volume";
inline constexpr const char* kRecordParametersKey = "Rigid transformation parameters";
inline constexpr const char* kRecordFlipXKey = "Target image flip in X";
inline constexpr const char* kRecordFlipYKey = "Target image flip in Y";

// The log of a channel: its first image file without the sequence digits, the point and a three-letter
// extension, followed by ".log"; nullopt when the name is not longer than that (no stem, no log).
std::optional<std::string> RegistrationLogPath(const std::string& firstFile, int digits);

// The largest magnitude of an angle, in degrees, that the transform takes from a record or an edit: up to
// it a float still holds an angle to a sixteenth of a degree; beyond it the fraction of a turn is lost and
// the target would be drawn turned by whatever the rounding left.
inline constexpr double kAngleBoundDegrees = 1e6;
// True for a finite angle whose magnitude is not above kAngleBoundDegrees.
inline bool AngleWithinBound(double degrees) { return degrees >= -kAngleBoundDegrees && degrees <= kAngleBoundDegrees; }

// A record as read: the nine values as stored (shifts in micrometres), the flips and the stored name.
struct RegistrationRecord {
  std::array<float, 9> values{0, 0, 0, 0, 0, 0, 1.0f, 1.0f, 1.0f};
  int32_t flipX = 0;
  int32_t flipY = 0;
  std::string reference;
};

// Reads the record of `log`. With `reference`, the stored reference must name the same dataset (file
// names without their last digits + 4 characters, compared without case); `wantName` reads the stored
// name even without a check. True for a valid record: nine finite numbers, three angles within
// AngleWithinBound and three scales above 0.1.
// Unless the log is missing, `out` is first reset and then holds whatever was parsed.
bool ReadRegistrationRecord(RegistrationRecord& out, const std::string& log, const std::string* reference,
                            bool wantName, int digits);
// Parses "a, b, c, ..." into the nine values; false when fewer than nine finite numbers are found.
bool ParseRecordValues(const std::string& text, std::array<float, 9>& values);

// The nine values of the transform as a record holds them: shifts x the common pixel size (single
// precision, millimetres) x 1000 in double; angles and scales as they are. And back: nullopt when a shift
// in common pixels is not finite in single precision (a large stored shift over a fine common pixel, or
// a common pixel size of 0), which no view or save could use.
std::array<double, 9> RecordValuesOf(const RegTransform& t, const std::array<float, 3>& commonPixel);
std::optional<RegTransform> TransformOfRecord(const std::array<float, 9>& values,
                                              const std::array<float, 3>& commonPixel);
// "%f, %f, ..." of the nine values.
std::string FormatRecordValues(const std::array<double, 9>& values);

// Writes the four keys into `log` (created when missing); false as soon as one write fails.
bool WriteRegistrationRecord(const std::string& log, const std::string& reference, const std::string& values,
                             bool flipX, bool flipY);

// The flip comparison: the lines that tell how the record's flips differ from the current ones, empty
// when they agree.
std::string FlipMismatchText(bool flipX, bool flipY, int32_t recordedX, int32_t recordedY);

// What "Keep" and " Load ..." do by the keep/load option: the transform mode (0 nothing, 1 the default
// files, 2 also a file the user picks) and the VOI mode.
struct RecordModes {
  int32_t keep = 0;
  int32_t voi = 0;
};
// Option 0: transform only; 1: transform and VOI; 2: ask (`askDefault` answers the Yes/No/Cancel
// question, `askExtra` the two check boxes, nullopt for Cancel); other options do nothing (nullopt).
std::optional<RecordModes> ChooseRecordModes(int32_t option, const std::function<int()>& askDefault,
                                             const std::function<std::optional<std::array<bool, 2>>()>& askExtra);

// Whether a copy of the target log may be written to `chosen`: not onto the target log itself, by name
// without case or through a link.
bool CopyDestinationAllowed(const std::string& chosen, const std::string& targetLog);

// The VOI's frame: p the loaded voxel size of target channel 0 in micrometres, E the reference dataset's
// extent in loaded pixels, c where that extent sits in the common matrix, the X-Y and X-Z pane image
// heights, and the reference channel-0 volume's dimensions.
struct VoiGeometry {
  std::array<float, 3> pixel{};
  std::array<int32_t, 3> extent{};
  std::array<float, 3> offset{};
  int32_t heightXY = 0;
  int32_t heightXZ = 0;
  std::array<int32_t, 3> dims{};
};
// E and c from the reference's on-disk size and pixel size, its loaded voxel size and dimensions.
VoiGeometry MakeVoiGeometry(const ImgDscp& referenceOnDisk, const ImgDscp& referenceLoaded,
                            const ImgDscp& targetLoaded, bool fixedGeometry);

// The VOI as a file keeps it: origin, size and extent in loaded pixels.
struct FileVoi {
  std::array<int32_t, 3> origin{};
  std::array<int32_t, 3> size{};
  std::array<int32_t, 3> extent{};
};
// The boxes of the X-Y and X-Z panes (rows counted downwards) into the reference's frame.
FileVoi ExportVoi(const IRect& xy, const IRect& xz, const VoiGeometry& g);
// The three boxes (X-Y, X-Z, Z-Y) of a VOI read from a file; nullopt when its extent is not above 0 on
// an axis or the box would leave the reference volume.
struct VoiBoxes {
  IRect xy, xz, zy;
};
std::optional<VoiBoxes> ImportVoi(const FileVoi& voi, const VoiGeometry& g);
inline constexpr const char* kVoiOutsideText = "Invalid VOI definition (outside of maximum image dimension.\n";

}  // namespace reg3d
