// The registration session's view of the document: its readers, memory status, preferences and
// temporary folder.
#pragma once

#include <functional>

#include "registration/model/reg3d_session.h"

class CPallaskopDoc;

// Implements the session's reg3d::Reg3DDocument interface over a callback rather than a stored
// document pointer, so every call can reach whichever document is current at that moment.
class Reg3DDocumentAdapter : public reg3d::Reg3DDocument {
 public:
  // `document` answers the document of the moment (none: the session's "not ready" paths).
  explicit Reg3DDocumentAdapter(std::function<CPallaskopDoc*()> document) : document_(std::move(document)) {}

  // Null both when no callback was given and when the callback answers none; callers in the pane
  // test for null before touching the document.
  CPallaskopDoc* Document() const { return document_ ? document_() : nullptr; }

  std::optional<uint64_t> AvailableMemory() override;
  reg3d::RegOptions Options() override;
  int32_t RgbToGrey() override;
  void SetPreferredBlendMode(int32_t variant) override;
  int32_t ReadImageFileInfo(const std::string& file, std::string& messages, BitmapInfoHeader& header, int8_t digits,
                            int32_t rgbMode) override;
  int32_t IdentifyDataset(const std::string& file, DatasetInfo& info, std::string& messages, AcquisitionRecord& acq,
                          ReconstructionRecord& rec, int8_t digits) override;
  int32_t CountGatedBins(const std::string& file, const DatasetInfo& info, std::string& report, uint16_t* present,
                         int8_t digits) override;
  int32_t LoadFromDisk(const std::string& file, const DatasetInfo& info, Image3D& image, std::string& messages,
                       int32_t flipFlags, const PixelScaleRecord& scale, int32_t rgbMode, int32_t keepCentre) override;
  std::string TempFolder() override;

 private:
  // Asked again on every Document() call, so a document opened or closed after construction is
  // seen without rebuilding the adapter.
  std::function<CPallaskopDoc*()> document_;
};
