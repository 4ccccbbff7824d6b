/*
 * Reads and writes the INI header that describes a raw volume file lying in the same folder. On
 * reading, ReadInterfileHeader clears the outputs and probes the file. ReadHeader then checks the
 * format label, ReadKeys fills the record, Plausible rejects values that cannot describe a volume,
 * and Derive builds the f4f and bitmap headers. On writing, WriteHeader probes the header for
 * append, stores one slice at the place SlicePosition computes, and then has WriteKeys gather
 * every key into one IniEdits replacement. Both entry points run inside GuardedOperation, so an
 * exception becomes an error code in `err`.
 */
#include "dataset/interfile.h"

#include <cstring>
#include <string_view>

#include "dataset/file_names.h"
#include "dataset/log_access.h"
#include "formats/io_errors.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

using dataset_log::FieldText;
using dataset_log::IniSection;
using dataset_log::SetField;
using platform::EqualsNoCase;

namespace {

// Every key is read from and written to this one section.
constexpr const char* kSection = "Data header";
// ReadHeader compares the label without regard to case, and WriteKeys always writes it exactly as
// given here.
constexpr const char* kFormatLabel = "TarVolt Interfile";

// One row of a code table that maps a header's text value to the byte kept in the record.
struct NamedCode {
  uint8_t code;
  const char* name;
};
// The codes run 0 to 3 without gaps, so WriteKeys' test `<= 3` covers exactly this table.
constexpr NamedCode kNumberFormats[] = {
    {0, "unsigned integer"}, {1, "signed integer"}, {2, "long float"}, {3, "short float"}};
// "Other" (100) comes last here and in kProcessStates, so NameOf falls back to it for any code
// that is not listed.
constexpr NamedCode kDataTypes[] = {{0, "Static"}, {1, "Dynamic"}, {2, "Gated"},  {3, "Tomographic"},
                                    {4, "Curve"},  {5, "ROI"},     {100, "Other"}};
constexpr NamedCode kProcessStates[] = {{0, "Reconstructed"}, {1, "Acquired"}, {2, "Sinogram"}, {100, "Other"}};

template <size_t N>
uint8_t CodeOf(const std::string& text, const NamedCode (&table)[N]) {
  for (const NamedCode& c : table)
    if (EqualsNoCase(text, c.name)) return c.code;
  return 0;
}

// The name of `code`, or the table's last entry for a code it lacks.
template <size_t N>
const char* NameOf(uint8_t code, const NamedCode (&table)[N]) {
  for (const NamedCode& c : table)
    if (c.code == code) return c.name;
  return table[N - 1].name;
}

// A data file lies beside its header: only the name part of what the header states counts.
std::string DataFileNamePart(std::string_view stated) {
  // "." and ".." are cleared because, joined to the header's folder, they would name a folder
  // rather than a file. An empty result is what Plausible and InterfileDataPath treat as naming no
  // file.
  std::string name = GetFileNamePart(stated);
  if (name == "." || name == "..") name.clear();
  return name;
}

// Uses the same byte widths that ReadKeys accepts. Scaling factors are checked only by Plausible,
// so WriteHeader can store a slice for a record whose factors are zero.
bool DescribesVolume(const InterfileInfo& info) {
  const uint8_t bpp = info.bytesPerPixel;
  return (bpp == 1 || bpp == 2 || bpp == 4) && info.matrixSize[0] >= 1 && info.matrixSize[1] >= 1 &&
         info.totalImages >= 1 && info.dataOffset >= 0;
}

int64_t SliceBytes(const InterfileInfo& info) {
  // Widened before multiplying so that large matrices cannot overflow 32 bits: 512 x 512 x 2 gives
  // 524288 bytes.
  return int64_t{info.matrixSize[0]} * info.matrixSize[1] * info.bytesPerPixel;
}

// The first byte of a slice in the data file (64-bit: volumes pass 2 GiB after a few hundred slices), or
// -1 when the slice would end beyond what a file position can hold.
int64_t SlicePosition(const InterfileInfo& info, int32_t sliceIndex) {
  int64_t bytes = 0, position = 0, end = 0;
  // Each step is checked for overflow, and `end` exists only to prove that the slice's last byte
  // fits. For example, 524288-byte slices with index 10 and offset 0 give position 5242880 and end
  // 5767168.
  if (__builtin_mul_overflow(int64_t{info.matrixSize[0]} * info.matrixSize[1], int64_t{info.bytesPerPixel}, &bytes) ||
      __builtin_mul_overflow(bytes, int64_t{sliceIndex}, &position) ||
      __builtin_add_overflow(position, int64_t{info.dataOffset}, &position) ||
      __builtin_add_overflow(position, bytes, &end))
    return -1;
  return position;
}

void ReadKeys(const IniSection& h, InterfileInfo& info) {
  // Only the reduced name is kept, so ReadHeader reads the raw key again to let Plausible tell an
  // empty name from one that reduced to nothing.
  SetField(info.dataFileName, DataFileNamePart(h.Text("!name of data file")));
  info.multipleFiles = EqualsNoCase(h.Text("Multiple data file", "no"), "yes");
  // Without multiple files the sequence keys keep the zeros of the record that ReadInterfileHeader
  // cleared.
  if (info.multipleFiles) {
    info.startingSequence = h.Int("Starting data file sequence", 0);
    info.sequenceStep = h.Int("Data file sequence step", 0);
  }
  // A negative offset is stored as read, and DescribesVolume then rejects it.
  info.dataOffset = h.Int("!data offset in bytes", 0);
  info.numberFormat = CodeOf(h.Text("!number format"), kNumberFormats);
  // Checked before narrowing: 258 must not pass as 2.
  const int32_t bytesPerPixel = h.Int("!number of bytes per pixel", 0);
  // Any other width becomes 0, which DescribesVolume then rejects.
  info.bytesPerPixel = bytesPerPixel == 1 || bytesPerPixel == 2 || bytesPerPixel == 4 ? bytesPerPixel : 0;
  // A missing key means a single image.
  info.totalImages = h.Int("!total number of images", 1);
  info.matrixSize[0] = h.Int("!matrix size [1]", 0);
  info.matrixSize[1] = h.Int("!matrix size [2]", 0);
  info.sliceThickness = h.Int("slice thickness (pixels)", 1);
  info.scalingFactor[0] = h.Float("scaling factor (mm/pixel) [1]", 1.0f);
  // A missing Y factor takes the X factor, so a header that states only [1] gets square pixels.
  info.scalingFactor[1] = h.Float("scaling factor (mm/pixel) [2]", info.scalingFactor[0]);
  info.dataScalingFactor = h.Float("Data scaling factor", 1.0f);
  info.dataOffsetFactor = h.Float("Data offset factor", 0.0f);
  info.typeOfData = CodeOf(h.Text("!type of data"), kDataTypes);
  info.processStatus = CodeOf(h.Text("process status"), kProcessStates);
}

// An absent name is accepted, and the record's name stays empty. A name of ".." is rejected,
// because it reduces to nothing.
bool Plausible(const InterfileInfo& info, const std::string& statedName) {
  // A stated name that reduces to nothing would make the volume the header's folder.
  const bool nameUsable = statedName.empty() || info.dataFileName[0] != '\0';
  return nameUsable && DescribesVolume(info) && info.scalingFactor[0] > 0.0f && info.scalingFactor[1] > 0.0f;
}

// Either output may be null and is then skipped.
void Derive(const InterfileInfo& info, F4fHeader* f4f, BitmapInfoHeader* bitmapHeader) {
  if (f4f) {
    f4f->formatMarker = 1331.0f;
    f4f->imageCount = static_cast<float>(info.totalImages);
    f4f->width = static_cast<float>(info.matrixSize[0]);
    f4f->height = static_cast<float>(info.matrixSize[1]);
    f4f->bitsPerPixel = 8.0f * info.bytesPerPixel;
    f4f->numberFormat = info.numberFormat;
    f4f->dataOffset = static_cast<float>(info.dataOffset);
    f4f->pixelSizeX = info.scalingFactor[0];
    f4f->pixelSizeY = info.scalingFactor[1];
    // Thickness is turned from pixels into millimetres with the X pixel size: 2 pixels at 0.05 mm
    // gives 0.1.
    f4f->sliceThickness = static_cast<float>(info.sliceThickness) * info.scalingFactor[0];
    f4f->dataScalingFactor = info.dataScalingFactor;
    f4f->dataOffsetFactor = info.dataOffsetFactor;
    // Status 0 ("Reconstructed") gives 2, and every other status gives 1.
    f4f->dataKind = info.processStatus == 0 ? 2.0f : 1.0f;
  }
  if (bitmapHeader) *bitmapHeader = InterfileBitmapHeader(info);
}

int ReadHeader(const std::string& headerFile, InterfileInfo* info, F4fHeader* f4f, BitmapInfoHeader* bitmapHeader,
               int32_t* err) {
  const IniSection h(headerFile, kSection);
  // The label is checked before `info`, so a file of another kind reports an invalid file even
  // when `info` is null.
  if (!EqualsNoCase(h.Text("!Format Label"), kFormatLabel)) {
    SetError(err, kErrInvalidFile);
    return 0;
  }
  if (!info) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  ReadKeys(h, *info);
  // The raw stated text is passed, not the reduced name kept in the record.
  if (!Plausible(*info, h.Text("!name of data file"))) {
    SetError(err, kErrInvalidFile);
    return 0;
  }
  Derive(*info, f4f, bitmapHeader);
  return 1;
}

void WriteSlice(const std::string& dataPath, const void* pixels, const InterfileInfo& info, int64_t position) {
  platform::File data;
  // Opening without truncating keeps any slices already written, so a volume can be stored slice
  // by slice in any order.
  data.OpenOrThrow(dataPath, platform::OpenMode::kOpenOrCreate);
  // Writes exactly one slice's bytes from `pixels` at the computed position.
  data.WriteAt(pixels, static_cast<size_t>(SliceBytes(info)), position);
  data.Close();
}

// The keys go into the header as one replacement: a header is complete or stays as it was. The cause
// of a failure, or 0.
int32_t WriteKeys(const std::string& headerFile, const InterfileInfo& info) {
  dataset_log::IniEdits edits;
  // Passing `edits` makes every write below go into `edits` instead of the file, until Apply.
  const IniSection w(headerFile, kSection, 256, &edits);
  w.WriteText("!Format Label", kFormatLabel);
  w.WriteText("!originating system", FieldText(info.originatingSystem));
  w.WriteText("!version of keys", FieldText(info.versionOfKeys));
  w.WriteText("conversion program", FieldText(info.conversionProgram));
  // The name is reduced again on writing, so a header never states a path outside its own folder.
  w.WriteText("!name of data file", DataFileNamePart(FieldText(info.dataFileName)));
  w.WriteText("Multiple data file", info.multipleFiles ? "yes" : "no");
  // The sequence keys are written as 0 when the record has a single data file.
  w.WriteInt("Starting data file sequence", info.multipleFiles ? info.startingSequence : 0);
  w.WriteInt("Data file sequence step", info.multipleFiles ? info.sequenceStep : 0);
  w.WriteInt("!data offset in bytes", info.dataOffset);
  w.WriteText("!number format",
              info.numberFormat <= 3 ? NameOf(info.numberFormat, kNumberFormats) : "unsigned integer");
  w.WriteInt("!number of bytes per pixel", info.bytesPerPixel);
  w.WriteInt("!total number of images", info.totalImages);
  w.WriteInt("!matrix size [1]", info.matrixSize[0]);
  w.WriteInt("!matrix size [2]", info.matrixSize[1]);
  w.WriteInt("slice thickness (pixels)", info.sliceThickness);
  w.WriteFloat("scaling factor (mm/pixel) [1]", info.scalingFactor[0]);
  w.WriteFloat("scaling factor (mm/pixel) [2]", info.scalingFactor[1]);
  // Factors of zero mean the numbers are stored unscaled.
  const auto negligible = [](float v) { return v > -0.000001f && v < 0.000001f; };
  // Only when both factors are near zero are they replaced by 1 and 0. A scaling of 0 with an
  // offset of 5 is written as given.
  const bool unscaled = negligible(info.dataScalingFactor) && negligible(info.dataOffsetFactor);
  w.WriteFloat("Data scaling factor", unscaled ? 1.0f : info.dataScalingFactor);
  w.WriteFloat("Data offset factor", unscaled ? 0.0f : info.dataOffsetFactor);
  w.WriteText("!type of data", NameOf(info.typeOfData, kDataTypes));
  w.WriteText("process status", NameOf(info.processStatus, kProcessStates));
  int32_t cause = 0;
  // No key is required, so a refused value is skipped and only a failed file write gives a cause.
  return edits.Apply(headerFile, nullptr, &cause) ? 0 : cause;
}

int WriteHeader(const std::string& headerFile, const void* pixels, const InterfileInfo& info, bool sliceOnly,
                int32_t* err, int32_t sliceIndex) {
  // The header is probed for append before any data is touched, so an unwritable header fails
  // first. A failure in WriteKeys, however, comes after the slice has already been stored.
  if (!sliceOnly) {
    if (const int cause = dataset_log::ProbeOpen(headerFile, platform::OpenMode::kAppend)) {
      SetError(err, cause);
      return 0;
    }
  }
  if (pixels) {
    const std::string dataPath = InterfileDataPath(headerFile, info);
    // DescribesVolume runs first so that SlicePosition never sees zero or negative sizes, and a
    // negative index gives -1.
    const int64_t position = DescribesVolume(info) && sliceIndex >= 0 ? SlicePosition(info, sliceIndex) : -1;
    // An empty path means the record's name reduced to nothing.
    if (dataPath.empty() || position < 0) {
      SetError(err, kErrBadArguments);
      return 0;
    }
    WriteSlice(dataPath, pixels, info, position);
  }
  if (!sliceOnly) {
    if (const int32_t cause = WriteKeys(headerFile, info)) {
      SetError(err, cause);
      return 0;
    }
  }
  return 1;
}

}  // namespace

int ReadInterfileHeader(const char* headerFile, InterfileInfo* info, F4fHeader* f4f, BitmapInfoHeader* bitmapHeader,
                        int32_t* err) {
  // Outputs are reset first, so a failure leaves cleared records rather than values from an
  // earlier call.
  SetError(err, 0);
  if (info) *info = InterfileInfo{};
  if (f4f) *f4f = F4fHeader{};
  if (bitmapHeader) *bitmapHeader = BitmapInfoHeader{};
  // A null name becomes an empty path before the probe.
  const std::string file = headerFile ? headerFile : "";
  // Opening for read first makes an unreadable header end with the open failure's cause before any
  // key is read.
  if (const int cause = dataset_log::ProbeOpen(file, platform::OpenMode::kRead)) {
    SetError(err, cause);
    return 0;
  }
  return dataset_log::GuardedOperation(err, [&] { return ReadHeader(file, info, f4f, bitmapHeader, err); });
}

int WriteInterfileHeader(const char* headerFile, const void* pixels, const InterfileInfo* info, bool sliceOnly,
                         int32_t* err, int32_t sliceIndex) {
  SetError(err, 0);
  // `pixels` may be null, which writes the header alone. A null or empty header name, or a null
  // record, is rejected before anything is opened.
  if (!headerFile || !*headerFile || !info) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  return dataset_log::GuardedOperation(
      err, [&] { return WriteHeader(headerFile, pixels, *info, sliceOnly, err, sliceIndex); });
}

BitmapInfoHeader InterfileBitmapHeader(const InterfileInfo& info) {
  BitmapInfoHeader header;
  header.biWidth = info.matrixSize[0];
  header.biHeight = info.matrixSize[1];
  // Bytes become bits: 2 bytes per pixel gives 16.
  header.biBitCount = static_cast<uint16_t>(8 * info.bytesPerPixel);
  // Millimetres per pixel to pixels per metre, by the rule of the f4f header.
  header.biXPelsPerMeter = F4fPelsPerMetre(info.scalingFactor[0]);
  header.biYPelsPerMeter = F4fPelsPerMetre(info.scalingFactor[1]);
  return header;
}

std::string InterfileDataPath(const std::string& headerFile, const InterfileInfo& info) {
  // An empty path results when the stated name reduces to nothing, and WriteHeader refuses that.
  const std::string name = DataFileNamePart(FieldText(info.dataFileName));
  if (name.empty()) return {};
  return GetFileFolder(headerFile, 1) + name;
}

std::string InterfileImagePath(const std::string& headerFile, const InterfileInfo& info, int32_t sequence) {
  const std::string data = InterfileDataPath(headerFile, info);
  if (!info.multipleFiles || data.empty()) return data;
  const size_t dot = data.rfind('.');
  // A dot that lies before the last '/' belongs to a folder name, so the stem then runs to the end
  // of the path.
  const size_t stemEnd = dot == std::string::npos || dot < data.rfind('/') + 1 ? data.size() : dot;
  size_t digitsStart = stemEnd;
  while (digitsStart > 0 && data[digitsStart - 1] >= '0' && data[digitsStart - 1] <= '9') --digitsStart;
  const int width = int(stemEnd - digitsStart);
  if (width == 0) return data;
  // The new number is zero-padded to the old digit count: "/d/scan0001.raw" with sequence 27 gives
  // "/d/scan0027.raw".
  return data.substr(0, digitsStart) + platform::FormatC("%0*d", width, sequence) + data.substr(stemEnd);
}
