// Writes the fuzz seeds that the project's own writers make (TIFF with every private-tag level, BMP,
// JPEG, PNG, curve files, an Interfile header with its data, dataset logs, ball-position files, VOI lists) into the folder given;
// fuzz/make_seeds.py adds files from other programs and sorts them into the targets' corpora.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/acquisition_record.h"
#include "dataset/interfile.h"
#include "dataset/reconstruction_record.h"
#include "formats/bmp.h"
#include "formats/curve_file.h"
#include "formats/jpeg_png.h"
#include "formats/tiff.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "projection_tools/gating/gating_sort.h"
#include "projection_tools/calibration/ball_position_file.h"
#include "voi_export/model/voi_list_file.h"
#include "imaging/orientation_frame.h"

namespace {

// Bytes of width * height * bytesPerPixel (multiplied as int32), each i * 7 + i / 13 cut to 8
// bits; byte 13 is 91 + 1 = 92.
std::vector<uint8_t> Ramp(int32_t width, int32_t height, int32_t bytesPerPixel) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * bytesPerPixel));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 13);
  return pixels;
}

// Four bytes per pixel holding the float i * 0.25 - 3 in host byte order (pixel 0 is -3.0, pixel
// 12 is 0.0), except pixel 3, which is NaN.
std::vector<uint8_t> FloatRamp(int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
  for (int32_t i = 0; i < width * height; ++i) {
    const float v = i == 3 ? NAN : static_cast<float>(i) * 0.25f - 3.0f;
    std::memcpy(&pixels[static_cast<size_t>(i) * 4], &v, 4);
  }
  return pixels;
}

// Each write is folded in with &=, so all TIFFs are attempted even after one fails. The seeds are
// 8- and 16-bit 9x7 ramps, 16-bit 6x5 ramps with the private tags at levels 1 to 3, and a 5x4
// float image.
bool WriteTiffs(const std::string& out) {
  int32_t err = 0;
  bool ok = true;
  const MakerBlock maker = MakeMakerBlock(-1000, 3000, 100000);
  TiffPrivateTags tags{3, -2, 0.25f, -0.5f, 1.0f, 100.0f};
  const TiffExtraShift shift{};
  const uint16_t f003 = 1;
  const float f016 = 12.5f;
  for (int32_t bytes : {1, 2}) {
    const std::vector<uint8_t> pixels = Ramp(9, 7, bytes);
    const std::string name = platform::JoinPath(out, "own_" + std::to_string(bytes * 8) + ".tif");
    ok &= WriteTiff(name.c_str(), pixels.data(), bytes, 9, 7, 12.5f, 12.5f, 0, nullptr, &maker, nullptr, &err) != 0;
  }
  for (int32_t level = 1; level <= 3; ++level) {
    const std::vector<uint8_t> pixels = Ramp(6, 5, 2);
    const std::string name = platform::JoinPath(out, "own_tags" + std::to_string(level) + ".tif");
    ok &= WriteTiff(name.c_str(), pixels.data(), 2, 6, 5, 8, 8, 0, nullptr, &maker, &tags, &err, &f003, false, 0,
                    level, &shift, &f016) != 0;
  }
  const std::vector<uint8_t> floats = FloatRamp(5, 4);
  const std::string name = platform::JoinPath(out, "own_float.tif");
  ok &= WriteTiff(name.c_str(), floats.data(), 4, 5, 4, 20, 20, 0, nullptr, &maker, nullptr, &err, nullptr, true) != 0;
  return ok;
}

// An 8-bit grey BMP carrying a maker block, a 24-bit colour BMP without one, and a JPEG and a PNG
// written from the same grey ramp.
bool WritePictures(const std::string& out) {
  int32_t err = 0;
  bool ok = true;
  MakerBlock maker = MakeMakerBlock(-500, 2500, 50000);
  const std::vector<uint8_t> grey = Ramp(8, 6, 1), colour = Ramp(8, 6, 3);
  ok &= WriteBmp(platform::JoinPath(out, "own_8.bmp").c_str(), grey.data(), 8, 6, 20, 20, 256, nullptr, &maker, &err,
                 1) != 0;
  ok &= WriteBmp(platform::JoinPath(out, "own_24.bmp").c_str(), colour.data(), 8, 6, 20, 20, 0, nullptr, nullptr, &err,
                 3) != 0;
  for (const char* name : {"own.jpg", "own.png"})
    ok &= WriteGdiplusImage(platform::JoinPath(out, name).c_str(), 90, true, grey.data(), 8, 6, 20, 20, &maker, false,
                            &err) != 0;
  return ok;
}

// Both the CSV and the text file get two writes: first an x column with two curves of 4 points,
// then a block of 3 points with no x column and only the second curve.
bool WriteCurves(const std::string& out) {
  const float x[4] = {0, 1, 2.5f, 4}, a[4] = {1, -2, 3.25f, 8}, b[4] = {0.5f, 0, 1e6f, -7};
  bool ok = true;
  for (int32_t csv : {1, 0}) {
    const std::string path = platform::JoinPath(out, csv ? "own_curves.csv" : "own_curves.txt");
    ok &= WriteCurveFile(path, 1, 4, x, {a, b}, "two curves", csv) != 0;
    ok &= WriteCurveFile(path, 0, 3, nullptr, {b}, "second block", csv) != 0;
  }
  return ok;
}

// A 6x4 image of 16-bit pixels, three slices, all described as "volume.raw".
bool WriteVolume(const std::string& out) {
  InterfileInfo info;
  std::strcpy(info.originatingSystem, "TARVOLT1172");
  std::strcpy(info.versionOfKeys, "3.3");
  std::strcpy(info.dataFileName, "volume.raw");
  info.bytesPerPixel = 2;
  info.matrixSize[0] = 6;
  info.matrixSize[1] = 4;
  info.totalImages = 3;
  info.sliceThickness = 1;
  info.scalingFactor[0] = info.scalingFactor[1] = 0.01f;
  info.dataScalingFactor = 1;
  info.typeOfData = 3;
  const std::vector<uint8_t> slice = Ramp(6, 4, 2);
  const std::string header = platform::JoinPath(out, "volume.hdr");
  int32_t err = 0;
  bool ok = true;
  // One header write per slice, with the slice index passed and the flag false only for slice 0;
  // all three are attempted even if one fails.
  for (int32_t s = 0; s < 3; ++s) ok &= WriteInterfileHeader(header.c_str(), slice.data(), &info, s > 0, &err, s) != 0;
  return ok;
}

bool WriteLogs(const std::string& out) {
  AcquisitionRecord acquisition{};
  std::strcpy(acquisition.scannerLabel, "TARVOLT1172A");
  std::strcpy(acquisition.filter, "Al 0.5mm");
  std::strcpy(acquisition.detectorMotion, "STEP AND SHOOT");
  acquisition.rotationStep = 0.4f;
  acquisition.rotationRange = 180;
  ReconstructionRecord reconstruction{};
  std::strcpy(reconstruction.reconstructionProgram, "pyramo");
  const std::string log = platform::JoinPath(out, "own.log");
  int32_t err = 0;
  // The reconstruction record goes into the same log only when the acquisition write succeeded.
  return WriteLogAcquisition(log, acquisition, &err) != 0 && WriteLogReconstruction(log, reconstruction, &err, false, 0) != 0;
}

// A fresh ball-position file and a spiral one continued, each with entries and a failed view.
bool WriteBallPositionFiles(const std::string& out) {
  AcquisitionRecord acq{};
  std::strcpy(acq.scannerLabel, "TARVOLTC010");
  acq.rotationStep = 1.0f, acq.objectToSource = 100.0f, acq.cameraToSource = 250.0f;
  acq.imagePixelSize = 10.0f, acq.cameraPixelSize = 20.0f, acq.columns = 512, acq.rows = 384;
  acq.opticalAxis = 192, acq.imageRotation = 0.25f;
  BallFileHeader header;
  header.numberOfViews = 4, header.totalViews = 4, header.counterClockwise = false;
  // Both paths are joined with "/" directly instead of JoinPath.
  const std::string plain = out + "/ccw_BallPos.txt", spiral = out + "/spiral_BallPos.txt";
  bool ok = WriteBallFileHeader(plain, acq, header, true);
  // Views 0 to 2 get entries whose first value is 10.5, 11.5 and 12.5; view 3 gets the failure
  // text.
  for (int32_t v = 0; v < 3; ++v)
    ok = ok && WriteBallEntry(plain, v, FormatBallEntry({10.5f + v, 20, 30, 40, 50, 60}));
  ok = ok && WriteBallEntry(plain, 3, "Failed at view 3: 2 balls found at   1.000 2.000      3.000 4.000    ");
  acq.linearStep = 25.0f;
  header.distances = std::array<float, 3>{1000, 2000, 2500};
  header.spiralStart = 1, header.spiralLast = 3, header.startingView = 1;
  // The spiral header is written twice, first with the flag true and then false, before its
  // entries for views 1 and 2.
  ok = ok && WriteBallFileHeader(spiral, acq, header, true) && WriteBallFileHeader(spiral, acq, header, false);
  ok = ok && WriteBallEntry(spiral, 1, FormatBallEntry({1, 2, 3, 4, 5, 6})) &&
       WriteBallEntry(spiral, 2, "  1.000 2.000     Wrong position! ");
  return ok;
}

// Sort records of a list-mode scan (8 positions of 3 frames, 4 bins) and of a continuous series (8 views).
bool WriteSortRecords(const std::string& out) {
  SortRecord record;
  record.scanName = "scan";
  record.frames = 3;
  record.positions = 8;
  record.lowerThresholds = {0, 20, 45, 70};
  // 24 values, one for each position of each frame: k * 37 % 100 (k = 3 gives 11), except k = 5,
  // which is -0.1 so that a negative value is present.
  for (int32_t k = 0; k < 24; ++k) record.values.push_back(k == 5 ? -0.1f : static_cast<float>(k * 37 % 100));
  const std::string list = ComposeSortRecord(record);
  record.listMode = false;
  record.frames = 1;
  // The continuous record keeps only the first 8 values, one per view, with one frame and list
  // mode off.
  record.values.resize(8);
  const std::string continuous = ComposeSortRecord(record);
  // WriteWholeFile reports success as 0; the second file is written only when the first succeeded.
  return platform::WriteWholeFile(platform::JoinPath(out, "list_record.lst"), list) == 0 &&
         platform::WriteWholeFile(platform::JoinPath(out, "continuous_record.lst"), continuous) == 0;
}

// VOI list files: two VOIs at down-sampling 2 with a stem, and one rotated VOI.
bool WriteVoiLists(const std::string& out) {
  VoiList list;
  for (int axis = 0; axis < 3; ++axis) {
    // Every axis is halved from 200 to 100 pixels, matching the down-sampling of 2.
    list.globalDims[axis] = 200, list.currentDims[axis] = 100, list.downsampling[axis] = 2;
    list.pixelSize[axis] = 4.5f;
  }
  list.firstSequence = 1, list.sequenceStep = 1;
  list.entries = {{3, 4, 5, 10, 20, 30, 0, 0, "Bone1"}, {50, 40, 30, 8, 8, 8, 1, 0, "Bone2"}};
  list.count = list.capacity = 2;
  std::string messages;
  OrientationFrame turned;
  turned.SetEulerAngles(30, 20, 10);
  const float pixels[3] = {5, 5, 7};
  const int32_t origin[3] = {1, 2, 3}, size[3] = {4, 5, 6}, dims[3] = {64, 64, 32};
  // The list writer must report both entries written; the rotated file is tried only after that
  // succeeds.
  return WriteVoiListFile(messages, platform::JoinPath(out, "own_list.vlf"), list, nullptr) == 2 &&
         WriteVoiFile(messages, platform::JoinPath(out, "own_rotated.vlf"), pixels, origin, size, dims, &turned);
}

}  // namespace

// Takes exactly one argument, the output folder. It returns 2 on a usage error, 1 when a writer
// group fails and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  // The && chain stops at the first group that fails, so later seeds are not written then.
  const bool ok = WriteTiffs(out) && WritePictures(out) && WriteCurves(out) && WriteVolume(out) && WriteLogs(out) &&
                  WriteBallPositionFiles(out) && WriteSortRecords(out) && WriteVoiLists(out);
  if (!ok) std::fprintf(stderr, "a writer failed\n");
  return ok ? 0 : 1;
}
