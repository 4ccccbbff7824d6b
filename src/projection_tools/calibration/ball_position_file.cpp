/*
 * Reads and writes the ball-position INI file: a calibration header of scan geometry and solver
 * starting values, one entry per view with the three ball centres, and phantom dimensions kept in
 * the registry. The file's path comes from the first image path with its sequence digits and
 * extension cut off. Numbers parsed here are checked as floats because they are stored as floats.
 * ContinuedStartIndex and CountViewsWithEntries map sequence numbers through BallViewNumber to
 * find views already written, so a run can continue where entries stop.
 */
#include "projection_tools/calibration/ball_position_file.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "dataset/settings.h"
#include "formats/output_file.h"
#include "platform/file.h"
#include "platform/float_convert.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "projection_tools/calibration/ball_geometry.h"

namespace {

constexpr const char* kParametersText =
    "Alpha, Beta, Gamma, Tx, Ty, Tz\tFocal, DeltaTheta, Dist, Eu, Ev, Phi, Psi, MechOffv(not in use)";

std::string ReadKey(const std::string& file, const char* section, const char* key) {
  char buffer[256] = {};
  ReadIniString(file, section, key, "", buffer, sizeof buffer);
  return buffer;
}

// Up to `n` decimal numbers from the start of `text`, separated by blanks or by `separator`.
template <size_t N>
size_t ParseNumbers(std::string_view text, std::array<double, N>& out, char separator) {
  // Blanks after each number are skipped. With a non-blank separator, exactly one separator must
  // come before the next number, so "1, 2,3" with ',' yields 3 while "1,,2" stops at 1.
  size_t found = 0;
  while (found < N) {
    size_t used = 0;
    const double v = platform::ParseDecimal(text, &used);
    if (used == 0) break;
    out[found++] = v;
    text.remove_prefix(used);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (found < N && separator != ' ') {
      if (text.empty() || text.front() != separator) break;
      text.remove_prefix(1);
    }
  }
  return found;
}

// A table feed above 0.001 marks a spiral scan, which adds spiral keys and two extra initial and
// frozen parameters.
bool IsSpiral(const AcquisitionRecord& acq) { return std::fabs(acq.linearStep) > 0.001f; }

struct Line {
  std::string key, value;
};

// freshFile adds keys that only the first write sets: the clockwise view total and the spiral
// start and last views. Rewriting an existing file leaves those untouched.
std::vector<Line> HeaderLines(const AcquisitionRecord& acq, const BallFileHeader& h, bool freshFile) {
  using platform::FormatC;
  std::vector<Line> lines;
  const bool spiral = IsSpiral(acq);
  lines.push_back({"The parameters", kParametersText});
  lines.push_back({"Number of views", FormatC("%d", h.numberOfViews)});
  lines.push_back({"Starting view", FormatC("%d", h.startingView)});
  // 0 marks a counter-clockwise scan, and a clockwise one stores its total number of views.
  if (freshFile) lines.push_back({"Is CW Total Number Of Views", FormatC("%d", h.counterClockwise ? 0 : h.totalViews)});
  if (spiral) {
    lines.push_back({"Table feed in micron", FormatC("%.6f", acq.linearStep)});
    if (freshFile) {
      lines.push_back({"Spiral Scan Start View", FormatC("%d", h.spiralStart)});
      lines.push_back({"Spiral Scan Last View", FormatC("%d", h.spiralLast)});
    }
  }
  lines.push_back({"Rotation step in degree", FormatC("%.6f", acq.rotationStep)});
  lines.push_back({"Pixel size in micron", FormatC("%.6f", BallDetectorPixelSize(acq))});
  lines.push_back({"Is gantry-rotating system", IsGantryRotatingScanner(acq.scannerLabel) ? "1" : "0"});
  lines.push_back({"Original image pixel size in micron", FormatC("%.6f", acq.imagePixelSize)});
  lines.push_back({"Projection U", FormatC("%d", acq.columns)});
  lines.push_back({"Projection V", FormatC("%d", acq.rows)});
  lines.push_back({"Optical Axis", FormatC("%d", acq.opticalAxis)});
  // A rotation of 360 or more is left out of the file.
  if (acq.imageRotation < 360) lines.push_back({"Applied in-plane rotation in degree", FormatC("%.6f", acq.imageRotation)});
  std::array<double, 3> d{18651.198, 19514.083, 24186.208};
  if (h.distances) d = {(*h.distances)[0], (*h.distances)[1], (*h.distances)[2]};
  lines.push_back({"Distances in micron", FormatC("%.6f %.6f %.6f", d[0], d[1], d[2])});
  lines.push_back({"Ball diameter in microns", FormatC("%.6f", h.diameter)});
  const bool camera = acq.cameraPixelSize > 0.001f && acq.cameraToSource > 0.001f;
  // The camera-to-source distance is used only when the camera pixel size and distance are both
  // set. Millimetres become micrometres below.
  const double detector = camera ? acq.cameraToSource : acq.objectToSource;
  // Fourteen values, with the object distance seventh and the detector distance ninth. Spiral
  // scans append two more zeros.
  std::string initial = FormatC("%.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f", 0.0, 0.0, 0.0,
                                0.0, 0.0, 0.0, acq.objectToSource * 1000.0, 0.0, detector * 1000.0, 0.0, 0.0, 0.0,
                                0.0, 0.0);
  if (spiral) initial += " 0.0 0.0";
  lines.push_back({"Initial parameters", initial});
  std::string frozen = FormatC("%d %d %d %d %d %d %d %d %d %d %d %d %d", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  // Thirteen zero flags, then " 1 " for a normal scan or three more zeros for a spiral scan.
  frozen += spiral ? " 0  0  0" : " 1 ";
  lines.push_back({"Frozen parameters", frozen});
  return lines;
}

}  // namespace

std::string BallDatasetPrefix(const std::string& path, int32_t digits) {
  // The cut covers the sequence digits and a 4-character extension. For example,
  // "D:\\s\\scan0001.tif" with 4 digits loses 8 characters, leaving "D:\\s\\scan".
  const size_t cut = size_t(std::max(digits, 0)) + 4;
  if (path.size() < 8 || path.size() <= cut) return {};
  return path.substr(0, path.size() - cut);
}

std::string BallPositionFilePath(const std::string& path, int32_t digits) {
  const std::string prefix = BallDatasetPrefix(path, digits);
  return prefix.empty() ? std::string() : prefix + "_BallPos.txt";
}

// Stored as a float: checked as one.
bool IsBallDimension(double v) { return platform::FitsFloat(v) && float(v) > 1e-4f; }

// Returns false when the file is absent, or when a distances key is present without three valid
// numbers. The phantom's distances change only when the key is present, and the diameter falls
// back to 1000.
bool ReadBallPositions(const std::string& file, BallPhantom& phantom, int32_t& spiralStart, int32_t& spiralLast) {
  if (file.empty() || !platform::PathExists(file)) return false;
  const std::string diameter = ReadKey(file, kBallCalibrationSection, "Ball diameter in microns");
  // A missing or malformed diameter is the default diameter; it does not make the file unreadable.
  size_t used = 0;
  double d = diameter.empty() ? 0.0 : platform::ParseDecimal(diameter, &used);
  if (used == 0 || !IsBallDimension(d)) d = 1000.0;
  spiralStart = spiralLast = 0;
  const std::string feed = ReadKey(file, kBallCalibrationSection, "Table feed in micron");
  // Spiral views are read only for a nonzero table feed and otherwise stay 0.
  if (std::fabs(platform::ParseDecimal(feed)) > 0.001) {
    spiralStart = ReadIniInt(file, kBallCalibrationSection, "Spiral Scan Start View", 0);
    spiralLast = ReadIniInt(file, kBallCalibrationSection, "Spiral Scan Last View", 0);
  }
  const std::string distances = ReadKey(file, kBallCalibrationSection, "Distances in micron");
  if (!distances.empty()) {
    std::array<double, 3> v{};
    if (ParseNumbers(distances, v, ' ') != 3) return false;
    for (double x : v)
      if (!IsBallDimension(x)) return false;
    phantom.distance12 = float(v[0]), phantom.distance23 = float(v[1]), phantom.distance13 = float(v[2]);
  }
  phantom.diameter = float(d);
  return true;
}

std::string FormatBallParameters(const BallPhantom& p) {
  return platform::FormatC("%.6f, %.6f, %.6f, %.6f", p.distance12, p.distance23, p.distance13, p.diameter);
}

bool ParseBallParameters(const std::string& text, BallPhantom& p) {
  std::array<double, 4> v{};
  if (ParseNumbers(text, v, ',') != 4) return false;
  for (double x : v)
    if (!IsBallDimension(x)) return false;
  // p is assigned only after all four values pass, so a failed parse leaves it unchanged.
  p = {float(v[0]), float(v[1]), float(v[2]), float(v[3])};
  return true;
}

bool LoadSaveBallParameters(BallPhantom& p, bool read) {
  // Writes in FormatBallParameters' comma-separated order, which ParseBallParameters reads back.
  if (!read) return WriteRegString("Pallaskop", "Ball positions", "Ball parameters", FormatBallParameters(p).c_str()) != 0;
  char buffer[256] = {};
  // The size minus one leaves room for the terminating zero.
  ReadRegString("Pallaskop", "Ball positions", "Ball parameters", "", buffer, sizeof buffer - 1);
  return ParseBallParameters(buffer, p);
}

double BallDetectorPixelSize(const AcquisitionRecord& acq) {
  // The scaled pixel size takes precedence when set.
  const double image = acq.scaledImagePixelSize > 1e-4f ? acq.scaledImagePixelSize : acq.imagePixelSize;
  if (!(acq.cameraPixelSize > 0.001f && acq.cameraToSource > 0.001f)) return image;
  int32_t binning = acq.cameraBinning;
  if (binning == 0) {
    const double ratio = acq.objectToSource > 0 ? double(acq.cameraToSource) / acq.objectToSource : 0.0;
    // With no binning recorded, it is estimated as the image pixel size times the camera-to-object
    // magnification over the camera pixel size, at least 1.
    binning = std::max(platform::FloatToInt<int32_t>(image * ratio / acq.cameraPixelSize + 0.5), 1);
  }
  return double(acq.cameraPixelSize) * binning;
}

std::string ComposeBallFileHeader(const AcquisitionRecord& acq, const BallFileHeader& header) {
  // Lines end in CRLF, and the section header comes first.
  std::string text = std::string("[") + kBallCalibrationSection + "]\r\n";
  for (const Line& line : HeaderLines(acq, header, true)) text += line.key + "=" + line.value + "\r\n";
  return text;
}

bool WriteBallFileHeader(const std::string& file, const AcquisitionRecord& acq, const BallFileHeader& header,
                         bool freshFile) {
  if (file.empty()) return false;
  if (!freshFile) {
    // Keys are written one at a time; the first failure returns false and leaves the earlier keys
    // written.
    for (const Line& line : HeaderLines(acq, header, false))
      if (!WriteIniString(file, kBallCalibrationSection, line.key.c_str(), line.value.c_str())) return false;
    return true;
  }
  try {
    const std::string text = ComposeBallFileHeader(acq, header);
    OutputFile out(file);
    // A nonzero result from Create means the file could not be opened, and a FileException from
    // any step also gives false.
    if (out.Create() != 0) return false;
    out.Write(text.data(), text.size());
    out.Commit();
  } catch (const platform::FileException&) {
    return false;
  }
  return true;
}

// Readers and writers must use this exact key, including its two trailing spaces, such as "View 12
// ".
std::string BallViewKey(int32_t view) { return platform::FormatC("View %d  ", view); }

std::string FormatBallEntry(const BallPositions& p, int32_t balls) {
  std::string text;
  for (int32_t i = 0; i < balls && i < 3; ++i)
    text += platform::FormatC("  %.3f %.3f    ", p[size_t(2 * i)], p[size_t(2 * i + 1)]);
  return text;
}

std::optional<BallPositions> ParseBallEntry(const std::string& text, int32_t width, int32_t height) {
  std::array<double, 6> v{};
  if (ParseNumbers(text, v, ' ') != 6) return std::nullopt;
  BallPositions p{};
  for (size_t i = 0; i < 6; ++i) {
    // Inside the image as stored: 127.99999999 is below 128 only as a double.
    const float limit = float(i % 2 == 0 ? width : height);
    // Each x is checked against the width and each y against the height, within [0, limit).
    if (!platform::FitsFloat(v[i])) return std::nullopt;
    p[i] = float(v[i]);
    if (p[i] < 0 || p[i] >= limit) return std::nullopt;
  }
  return p;
}

std::optional<BallPositions> ReadBallEntry(const std::string& file, int32_t view, int32_t width, int32_t height) {
  if (file.empty()) return std::nullopt;
  return ParseBallEntry(ReadKey(file, kBallPositionsSection, BallViewKey(view).c_str()), width, height);
}

bool HasBallEntry(const std::string& file, int32_t view) {
  // Any nonempty value counts, even one ParseBallEntry would reject.
  return !ReadKey(file, kBallPositionsSection, BallViewKey(view).c_str()).empty();
}

bool WriteBallEntry(const std::string& file, int32_t view, const std::string& text) {
  // Deleted and written in one replacement: an entry found again reads as a new one, at the section's end.
  const std::string key = BallViewKey(view);
  return platform::WriteProfileStrings({{kBallPositionsSection, key, std::nullopt}, {kBallPositionsSection, key, text}},
                                       file);
}

int32_t ContinuedStartIndex(const std::string& file, int32_t first, int32_t seqFirst, int32_t seqStep,
                            int32_t totalViews, bool ccw) {
  const std::string stored = ReadKey(file, kBallCalibrationSection, "Starting view");
  size_t used = 0;
  const int64_t start = platform::ParseInteger(stored, &used);
  // A stored start outside seqFirst..first, or an unreadable one, means no continuation.
  if (used == 0 || start < seqFirst || start > first) return first;
  const int64_t step = std::max(seqStep, 1);
  // For example, with a stored start of 0, first 5, step 1 and an entry only for index 2's view, 2
  // is returned.
  for (int64_t i = start; i < first; i += step)
    if (HasBallEntry(file, BallViewNumber(int32_t(i), seqFirst, seqStep, totalViews, ccw))) return int32_t(i);
  return first;
}

int32_t CountViewsWithEntries(const std::string& file, int32_t start, int32_t from, int32_t end, int32_t seqFirst,
                              int32_t seqStep, int32_t totalViews, bool ccw) {
  const int64_t step = std::max(seqStep, 1);
  int64_t i = from;
  while (i < end && HasBallEntry(file, BallViewNumber(int32_t(i), seqFirst, seqStep, totalViews, ccw))) i += step;
  // Counts the steps from start up to the first gap or end, rounded up. For example, start 0, step
  // 2 and entries for 0, 2 and 4 stop at 6, giving (6 + 1) / 2 = 3.
  return int32_t((std::min<int64_t>(i, end) - start + step - 1) / step);
}
