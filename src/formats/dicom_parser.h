// CDicomHelper walks a DICOM file element by element, keeps a fixed set of attributes in typed members
// and records where the pixel data lies; it decodes no pixels. Values are read by tag, never through a
// dictionary, and every element that is not kept costs one seek.
//
// The file is hostile: lengths are checked against the bytes left, text values are capped, nesting is
// capped, and an element that cannot be walked ends the walk with what was read so far.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// A tag as the parser keeps it: element << 16 | group, so Rows (0028,0010) is 0x00100028.
constexpr uint32_t DicomTag(uint16_t group, uint16_t element) noexcept {
  return uint32_t{element} << 16 | group;
}
// The two VR characters read as a little-endian 16-bit number: "UL" is 0x4C55.
constexpr uint16_t DicomVr(const char (&vr)[3]) noexcept {
  return static_cast<uint16_t>(uint8_t(vr[0]) | uint8_t(vr[1]) << 8);
}

inline constexpr uint32_t kDicomItemTag = DicomTag(0xFFFE, 0xE000);
inline constexpr uint32_t kDicomItemEndTag = DicomTag(0xFFFE, 0xE00D);
inline constexpr uint32_t kDicomSequenceEndTag = DicomTag(0xFFFE, 0xE0DD);
inline constexpr uint32_t kDicomPixelDataTag = DicomTag(0x7FE0, 0x0010);
inline constexpr uint32_t kDicomUndefinedLength = 0xFFFFFFFFu;

// One stored attribute; tag, VR and value type are part of its type.
template <uint32_t Tag, uint16_t Vr, class T>
class CTag {
 public:
  using value_type = T;
  static constexpr uint32_t kTag = Tag;
  virtual ~CTag() = default;
  uint32_t tag = Tag;
  uint16_t vr = Vr;
  T value{};
};

template <uint32_t Tag, uint16_t Vr>
class CTagS : public CTag<Tag, Vr, std::string> {};

enum e_PhotoInt : int32_t {
  kPhotoUnknown = 0,
  kPhotoMonochrome1 = 1,
  kPhotoMonochrome2 = 2,
  kPhotoRgb = 3,
  kPhotoPaletteColor = 4,
};

enum e_RescaleType : int32_t {
  kRescaleOther = 0,
  kRescaleOd = 1,
  kRescaleHu = 2,
};

// A palette descriptor with the location of its lookup-table data.
struct Dicom_LookupTableChannel {
  uint16_t entryCount = 0;
  uint16_t firstMapped = 0;
  uint16_t bitsPerEntry = 0;
  uint64_t dataLength = 0;
  int64_t dataOffset = 0;  // 0: the data element was not seen
};

using DicomVector2 = std::array<double, 2>;
using DicomVector3 = std::array<double, 3>;
using DicomCosines = std::array<DicomVector3, 2>;  // row direction, then column direction

// Every value of a group back to zero or the empty string.
template <class Group>
void ClearValues(Group& group) {
  group.Visit([](auto& attribute) { attribute.value = {}; });
}

#define PK_DICOM_TAG(g, e) DicomTag(0x##g, 0x##e)

struct Dicom_FileMetaGroup {
  CTag<PK_DICOM_TAG(0002, 0000), DicomVr("UL"), uint32_t> groupLength;
  CTag<PK_DICOM_TAG(0002, 0001), DicomVr("OB"), uint16_t> informationVersion;
  CTagS<PK_DICOM_TAG(0002, 0002), DicomVr("UI")> mediaStorageSopClassUid;
  CTagS<PK_DICOM_TAG(0002, 0003), DicomVr("UI")> mediaStorageSopInstanceUid;
  CTagS<PK_DICOM_TAG(0002, 0010), DicomVr("UI")> transferSyntaxUid;
  CTagS<PK_DICOM_TAG(0002, 0012), DicomVr("UI")> implementationClassUid;
  CTagS<PK_DICOM_TAG(0002, 0013), DicomVr("SH")> implementationVersionName;
  CTagS<PK_DICOM_TAG(0002, 0016), DicomVr("AE")> sourceApplicationEntityTitle;

  Dicom_FileMetaGroup() { Clear(); }
  void Clear() { ClearValues(*this); }
  template <class F>
  void Visit(F&& f) {
    f(groupLength), f(informationVersion), f(mediaStorageSopClassUid), f(mediaStorageSopInstanceUid),
        f(transferSyntaxUid), f(implementationClassUid), f(implementationVersionName),
        f(sourceApplicationEntityTitle);
  }
};

struct Dicom_StudySeriesGroup {
  CTagS<PK_DICOM_TAG(0008, 0014), DicomVr("UI")> instanceCreatorUid;
  CTagS<PK_DICOM_TAG(0008, 0016), DicomVr("UI")> sopClassUid;
  CTagS<PK_DICOM_TAG(0008, 0018), DicomVr("UI")> sopInstanceUid;
  CTagS<PK_DICOM_TAG(0008, 0020), DicomVr("DA")> studyDate;
  CTagS<PK_DICOM_TAG(0008, 0023), DicomVr("DA")> contentDate;
  CTagS<PK_DICOM_TAG(0008, 0030), DicomVr("TM")> studyTime;
  CTagS<PK_DICOM_TAG(0008, 0033), DicomVr("TM")> contentTime;
  CTagS<PK_DICOM_TAG(0008, 0050), DicomVr("SH")> accessionNumber;
  CTagS<PK_DICOM_TAG(0008, 0060), DicomVr("CS")> modality;
  CTagS<PK_DICOM_TAG(0008, 0070), DicomVr("LO")> manufacturer;
  CTagS<PK_DICOM_TAG(0008, 0090), DicomVr("PN")> referringPhysicianName;

  Dicom_StudySeriesGroup() { Clear(); }
  void Clear() { ClearValues(*this); }
  template <class F>
  void Visit(F&& f) {
    f(instanceCreatorUid), f(sopClassUid), f(sopInstanceUid), f(studyDate), f(contentDate), f(studyTime),
        f(contentTime), f(accessionNumber), f(modality), f(manufacturer), f(referringPhysicianName);
  }
};

struct Dicom_PatientGroup {
  CTagS<PK_DICOM_TAG(0010, 0010), DicomVr("PN")> patientName;
  CTagS<PK_DICOM_TAG(0010, 0020), DicomVr("LO")> patientId;
  CTagS<PK_DICOM_TAG(0010, 0030), DicomVr("DA")> patientBirthDate;
  CTagS<PK_DICOM_TAG(0010, 0040), DicomVr("CS")> patientSex;

  Dicom_PatientGroup() { Clear(); }
  void Clear() { ClearValues(*this); }
  template <class F>
  void Visit(F&& f) {
    f(patientName), f(patientId), f(patientBirthDate), f(patientSex);
  }
};

struct Dicom_AcquisitionGroup {
  CTag<PK_DICOM_TAG(0018, 0050), DicomVr("DS"), double> sliceThickness;
  CTag<PK_DICOM_TAG(0018, 0088), DicomVr("DS"), double> spacingBetweenSlices;
  CTag<PK_DICOM_TAG(0018, 1050), DicomVr("DS"), double> spatialResolution;

  Dicom_AcquisitionGroup() { Clear(); }
  void Clear() { ClearValues(*this); }
  template <class F>
  void Visit(F&& f) {
    f(sliceThickness), f(spacingBetweenSlices), f(spatialResolution);
  }
};

struct Dicom_RelationshipGroup {
  CTagS<PK_DICOM_TAG(0020, 000D), DicomVr("UI")> studyInstanceUid;
  CTagS<PK_DICOM_TAG(0020, 000E), DicomVr("UI")> seriesInstanceUid;
  CTagS<PK_DICOM_TAG(0020, 0010), DicomVr("SH")> studyId;
  CTag<PK_DICOM_TAG(0020, 0011), DicomVr("IS"), int32_t> seriesNumber;
  CTag<PK_DICOM_TAG(0020, 0012), DicomVr("IS"), int32_t> acquisitionNumber;
  CTag<PK_DICOM_TAG(0020, 0013), DicomVr("IS"), int32_t> instanceNumber;
  CTag<PK_DICOM_TAG(0020, 0032), DicomVr("DS"), DicomVector3> imagePositionPatient;
  CTag<PK_DICOM_TAG(0020, 0037), DicomVr("DS"), DicomCosines> imageOrientationPatient;
  CTag<PK_DICOM_TAG(0020, 1041), DicomVr("DS"), double> sliceLocation;

  Dicom_RelationshipGroup() { Clear(); }
  void Clear() { ClearValues(*this); }
  template <class F>
  void Visit(F&& f) {
    f(studyInstanceUid), f(seriesInstanceUid), f(studyId), f(seriesNumber), f(acquisitionNumber),
        f(instanceNumber), f(imagePositionPatient), f(imageOrientationPatient), f(sliceLocation);
  }
};

struct Dicom_ImagePixelGroup {
  CTag<PK_DICOM_TAG(0028, 0002), DicomVr("US"), uint16_t> samplesPerPixel;
  CTag<PK_DICOM_TAG(0028, 0004), DicomVr("CS"), e_PhotoInt> photometricInterpretation;
  CTag<PK_DICOM_TAG(0028, 0006), DicomVr("US"), uint16_t> planarConfiguration;
  CTag<PK_DICOM_TAG(0028, 0008), DicomVr("IS"), int32_t> numberOfFrames;
  CTag<PK_DICOM_TAG(0028, 0010), DicomVr("US"), uint16_t> rows;
  CTag<PK_DICOM_TAG(0028, 0011), DicomVr("US"), uint16_t> columns;
  CTag<PK_DICOM_TAG(0028, 0030), DicomVr("DS"), DicomVector2> pixelSpacing;
  CTag<PK_DICOM_TAG(0028, 0100), DicomVr("US"), uint16_t> bitsAllocated;
  CTag<PK_DICOM_TAG(0028, 0101), DicomVr("US"), uint16_t> bitsStored;
  CTag<PK_DICOM_TAG(0028, 0102), DicomVr("US"), uint16_t> highBit;
  CTag<PK_DICOM_TAG(0028, 0103), DicomVr("US"), uint16_t> pixelRepresentation;
  CTag<PK_DICOM_TAG(0028, 0106), DicomVr("US"), uint16_t> smallestImagePixelValue;
  CTag<PK_DICOM_TAG(0028, 0107), DicomVr("US"), uint16_t> largestImagePixelValue;
  CTag<PK_DICOM_TAG(0028, 0120), DicomVr("US"), uint16_t> pixelPaddingValue;
  CTag<PK_DICOM_TAG(0028, 1050), DicomVr("DS"), double> windowCenter;
  CTag<PK_DICOM_TAG(0028, 1051), DicomVr("DS"), double> windowWidth;
  CTag<PK_DICOM_TAG(0028, 1052), DicomVr("DS"), double> rescaleIntercept;
  CTag<PK_DICOM_TAG(0028, 1053), DicomVr("DS"), double> rescaleSlope;
  CTag<PK_DICOM_TAG(0028, 1054), DicomVr("LO"), e_RescaleType> rescaleType;
  CTag<PK_DICOM_TAG(0028, 1101), DicomVr("SS"), Dicom_LookupTableChannel> redPaletteDescriptor;
  CTag<PK_DICOM_TAG(0028, 1102), DicomVr("SS"), Dicom_LookupTableChannel> greenPaletteDescriptor;
  CTag<PK_DICOM_TAG(0028, 1103), DicomVr("SS"), Dicom_LookupTableChannel> bluePaletteDescriptor;

  Dicom_ImagePixelGroup() { Clear(); }
  void Clear();  // Photometric Interpretation becomes MONOCHROME2
  template <class F>
  void Visit(F&& f) {
    f(samplesPerPixel), f(photometricInterpretation), f(planarConfiguration), f(numberOfFrames), f(rows),
        f(columns), f(pixelSpacing), f(bitsAllocated), f(bitsStored), f(highBit), f(pixelRepresentation),
        f(smallestImagePixelValue), f(largestImagePixelValue), f(pixelPaddingValue), f(windowCenter),
        f(windowWidth), f(rescaleIntercept), f(rescaleSlope), f(rescaleType), f(redPaletteDescriptor),
        f(greenPaletteDescriptor), f(bluePaletteDescriptor);
  }
};

#undef PK_DICOM_TAG

// The transfer syntaxes the parser knows.
inline constexpr const char* kDicomImplicitLittle = "1.2.840.10008.1.2";
inline constexpr const char* kDicomExplicitLittle = "1.2.840.10008.1.2.1";
inline constexpr const char* kDicomExplicitBig = "1.2.840.10008.1.2.2";
inline constexpr const char* kDicomRleLossless = "1.2.840.10008.1.2.5";

inline constexpr int32_t kDicomNativePixels = 0;
inline constexpr int32_t kDicomRlePixels = 1;
inline constexpr int32_t kDicomOtherEncoding = 0xFFFF;

// Deepest nesting of sequences that is walked; a deeper one ends the walk.
inline constexpr int kDicomMaxSequenceDepth = 32;
// Longest text value that is read; longer ones (and ones running past the end of the file) are skipped.
inline constexpr uint32_t kDicomMaxTextLength = 64 * 1024;

class DicomStream;
namespace platform {
class File;
}

// What identifies the contents of a file without reading it: the file (device and inode), its size and
// its modification and change times. Two parses of files with equal stamps read the same bytes.
struct DicomFileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;
  bool operator==(const DicomFileStamp&) const = default;
};
// Opens `path` for reading and takes the stamp of the file opened; 0, or the file-exception cause.
int OpenDicomFile(const std::string& path, platform::File& file, DicomFileStamp& stamp);

class CDicomHelper {
 public:
  CDicomHelper() { Reset(); }
  virtual ~CDicomHelper() { Reset(); }
  CDicomHelper(const CDicomHelper&) = delete;
  CDicomHelper& operator=(const CDicomHelper&) = delete;
  CDicomHelper(CDicomHelper&&) = default;

  // 1 when the file could be opened and walked (what was read before a truncation or a failure of the
  // walk stays), 0 when it could not be opened or a read failed; fileError then holds the cause.
  int32_t ParseDicomFile(const std::string& path);
  // The same for a file opened by OpenDicomFile (`stamp` its stamp, `path` its name), which stays open
  // for the caller to read the pixels from.
  int32_t ParseDicomFile(platform::File& file, const DicomFileStamp& stamp, const std::string& path);
  // 0 supported, 1 transfer syntax, 2 photometric interpretation, 3 Bits Allocated, 4 pixel encoding.
  // These are the parser's own outcomes; callers report them through DicomFileError.
  int32_t CheckSupport() const;
  void Reset();

  // Calls f(attribute) for each of the stored attributes, group by group in tag order.
  template <class F>
  void VisitAttributes(F&& f) {
    metaGroup.Visit(f);
    studyGroup.Visit(f);
    patientGroup.Visit(f);
    acquisitionGroup.Visit(f);
    relationshipGroup.Visit(f);
    pixelGroup.Visit(f);
  }

  Dicom_FileMetaGroup metaGroup;
  Dicom_StudySeriesGroup studyGroup;
  Dicom_PatientGroup patientGroup;
  Dicom_AcquisitionGroup acquisitionGroup;
  Dicom_RelationshipGroup relationshipGroup;
  Dicom_ImagePixelGroup pixelGroup;

  uint64_t pixelDataLength = 0;  // kDicomUndefinedLength: encapsulated
  int64_t pixelDataOffset = 0;   // first byte after the Pixel Data header; 0: none seen
  int64_t pixelDataItems = 0;    // encapsulated: the items the file holds whole, the offset table among them
  uint64_t smallestFrameItem = 0;  // encapsulated: the length of the shortest whole item after the offset table
  int32_t explicitVR = 1;
  int32_t bigEndian = 0;
  int32_t pixelEncoding = kDicomNativePixels;
  std::string fileName;
  int32_t fileError = 0;  // file-exception cause of a failed parse
  DicomFileStamp stamp;   // of the file parsed, taken when it was opened

 private:
  // The tag of the element read (delimiters included), or nothing when the walk must end. `store` is
  // false inside an icon image, whose attributes must not overwrite those of the image.
  std::optional<uint32_t> ReadElement(DicomStream& in, int depth, bool store);
  std::optional<uint32_t> ReadNested(DicomStream& in, int depth, bool store, int64_t end, uint32_t endTag,
                                     uint32_t ownTag);
  std::optional<uint32_t> ReadUndefinedUn(DicomStream& in, int depth, bool store, uint32_t ownTag);
  void ReadValue(DicomStream& in, uint32_t tag, uint32_t length, bool swapped);
  // Walks items up to the sequence delimiter; the number of items whose value the file holds whole, and
  // the length of the shortest of them after the first (the offset table) in `smallest` (0: none).
  int64_t SkipEncapsulatedItems(DicomStream& in, uint64_t& smallest);
  void RepairAfterParse();
};

// The code of the file-error convention (io_errors.h) for a parse and its support check, the one both
// DICOM entry points store, so that IoErrorText(code) tells the user what happened:
//   0    the file parsed (`parseResult` 1) and is one the readers read;
//   1-13 the cause of the file exception that stopped the parse (2 "file not found", 5 "access denied");
//   -4   "invalid or corrupted file": a parse that failed without a cause;
//   -10  "Invalid file type": a transfer syntax, photometric interpretation, Bits Allocated or pixel
//        encoding the readers do not decode (CheckSupport 1 to 4; JPEG-compressed files among them).
// The parser's own numbers never reach a caller, so no text of the table is shown for a meaning it
// does not have.
int32_t DicomFileError(const CDicomHelper& parser, int32_t parseResult);
