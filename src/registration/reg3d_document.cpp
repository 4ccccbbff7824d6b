/*
 * Passes the registration session's queries on to the document that Document() returns. Every
 * member except IdentifyDataset first checks for that document and returns a neutral value without
 * one: no memory figure, default options, 0 or an empty folder.
 */
#include "registration/reg3d_document.h"

#include "dataset/recognition.h"
#include "document/pallaskop_doc.h"

// A reported zero is treated like a missing document, so callers get no figure rather than zero
// bytes.
std::optional<uint64_t> Reg3DDocumentAdapter::AvailableMemory() {
  CPallaskopDoc* doc = Document();
  if (!doc) return std::nullopt;
  const platform::PhysicalMemory status = doc->MemoryStatus();
  if (status.available == 0) return std::nullopt;
  return status.available;
}

// Copies the document's registration preferences into the options; default options when no
// document is attached.
reg3d::RegOptions Reg3DDocumentAdapter::Options() {
  reg3d::RegOptions o;
  CPallaskopDoc* doc = Document();
  if (!doc) return o;
  const Preferences& p = doc->Prefs();
  o.strategy = p.iRegStrategy3D;
  o.previewDimension = p.iRegPreviewDim;
  o.shiftStep = p.fRegShiftStep;
  o.rotationStep = p.fRegRotationStep;
  o.scalingStep = p.fRegScalingStep;
  o.keepLoadOption = p.iRegKeepLoadOption;
  o.pseudo3DIterations = p.iRegPseudo3DIterations;
  o.fusionVariant = p.iBlendingMode;
  return o;
}

int32_t Reg3DDocumentAdapter::RgbToGrey() {
  CPallaskopDoc* doc = Document();
  return doc ? doc->Dataset().iRgbToGray : 0;
}

// Writes the same preference that Options reads as fusionVariant, so the next Options call returns
// this variant; does nothing without a document.
void Reg3DDocumentAdapter::SetPreferredBlendMode(int32_t variant) {
  if (CPallaskopDoc* doc = Document()) doc->EditPrefs([variant](Preferences& p) { p.iBlendingMode = variant; });
}

// The slice count, first and step that the document fills are local and dropped; only the header
// and messages reach the caller.
int32_t Reg3DDocumentAdapter::ReadImageFileInfo(const std::string& file, std::string& messages,
                                                BitmapInfoHeader& header, int8_t digits, int32_t rgbMode) {
  CPallaskopDoc* doc = Document();
  if (!doc) return 0;
  int32_t count = 0, first = 0, step = 0;
  return doc->ReadImageFileInfo(file, messages, &header, &count, &first, &step, nullptr, nullptr, nullptr, nullptr,
                                digits, rgbMode);
}

// Calls the free identification function directly, so unlike the other members it needs no
// attached document.
int32_t Reg3DDocumentAdapter::IdentifyDataset(const std::string& file, DatasetInfo& info, std::string& messages,
                                              AcquisitionRecord& acq, ReconstructionRecord& rec, int8_t digits) {
  return ::IdentifyDataset(file, &info, messages, 1, &acq, &rec, nullptr, digits, 1);
}

int32_t Reg3DDocumentAdapter::CountGatedBins(const std::string& file, const DatasetInfo& info, std::string& report,
                                             uint16_t* present, int8_t digits) {
  CPallaskopDoc* doc = Document();
  return doc ? doc->CountGatedBins(file, info, report, present, digits) : 0;
}

int32_t Reg3DDocumentAdapter::LoadFromDisk(const std::string& file, const DatasetInfo& info, Image3D& image,
                                           std::string& messages, int32_t flipFlags, const PixelScaleRecord& scale,
                                           int32_t rgbMode, int32_t keepCentre) {
  CPallaskopDoc* doc = Document();
  if (!doc) return 0;
  // The histogram of every channel is made while it is read: the session's auto range needs it.
  return doc->LoadFromDisk(file, &info, &image, messages, 0, 1, flipFlags, &scale, rgbMode, keepCentre);
}

// An empty path when no document is attached.
std::string Reg3DDocumentAdapter::TempFolder() {
  CPallaskopDoc* doc = Document();
  return doc ? doc->Prefs().sTempDir : std::string();
}
