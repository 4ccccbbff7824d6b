// The overlay composition over the program's document: the document as the composition reads it, its
// 2D pane, and the overlay services the document calls (composition, the shown slice, the dialog at
// opening). Installed by the program with InstallOverlayServices.
#pragma once

#include <memory>

#include "document/pallaskop_doc.h"
#include "registration/model/overlay_display.h"
#include "registration/model/overlay_layer_preview.h"

// The document as the composition reads it. Everything but OpenProgress only reads state that stays
// fixed while a fused volume loads, so the reader threads may share one.
class DocumentOverlaySource : public OverlaySource {
 public:
  explicit DocumentOverlaySource(CPallaskopDoc& doc) : doc_(doc) {}
  bool OverlayMode() const override;
  const DatasetInfo* PrimaryRecord() const override;
  const DatasetInfo* SecondaryRecord() const override;
  std::string CurrentFile() const override;
  int8_t SequenceDigits() const override;
  std::string SecondaryFile(int32_t i) const override;
  uint32_t LayerColour(int32_t i) const override;
  int32_t ReadSlice(const std::string& file, int32_t bytes, uint8_t* out, int32_t width, int32_t height) override;
  std::unique_ptr<OverlayProgress> OpenProgress() override;

 private:
  CPallaskopDoc& doc_;
};

// The document's 2D pane, reached through the document's host.
class DocumentOverlayView : public OverlayView {
 public:
  explicit DocumentOverlayView(CPallaskopDoc& doc) : doc_(doc) {}
  bool Ready() const override;
  uint8_t* PrepareColourPane(int32_t width, int32_t height, float pixelSizeMmX, float pixelSizeMmY,
                             const std::vector<OverlayLegendLine>& legend, size_t& stride) override;
  int32_t CurrentSlice() const override;
  void SetShownSlice(int32_t slice, int32_t width, int32_t height, float pixelSizeX, float pixelSizeY) override;
  std::string LegendText(int32_t i) const override;

 private:
  CPallaskopDoc& doc_;
};

// The document's 2D pane as the overlay dialog's preview of one layer fills it.
class DocumentLayerPane : public OverlayLayerPane {
 public:
  explicit DocumentLayerPane(CPallaskopDoc& doc) : doc_(doc) {}
  bool Ready() const override;
  void Clear() override;
  bool ReadHeader(const std::string& file, BitmapInfoHeader& header) override;
  uint8_t* PrepareGreyPane(int32_t width, int32_t height, float pixelSizeX, float pixelSizeY, size_t& stride) override;
  uint16_t* PrepareSource16(int32_t width, int32_t height) override;
  int32_t ReadLayer(const std::string& file, int32_t bytes, uint8_t* out, int32_t width, int32_t height, size_t stride,
                    const OverlaySetup* setup) override;
  void ApplyWindow(int32_t low, int32_t high) override;
  void Finish() override;

 private:
  CPallaskopDoc& doc_;
};

// The document's overlay services with the composition installed; the channel dialog at opening is the
// one `dialog` runs (none: the services' default, which declines).
class OverlayServices : public IOverlayServices {
 public:
  using ChannelDialog = std::function<bool(CPallaskopDoc&, const OverlayProposal&, OverlaySetup&, OverlayDialogAnswer&)>;
  explicit OverlayServices(ChannelDialog dialog = {}) : dialog_(std::move(dialog)) {}
  bool RunChannelOverlayDialog(CPallaskopDoc& doc, const OverlayProposal& proposal, OverlaySetup& setup,
                               OverlayDialogAnswer& answer) override;
  bool ShowOverlaySlice(CPallaskopDoc& doc, int32_t slice, std::string& messages) override;
  int32_t ComposeOverlayImages(CPallaskopDoc& doc, std::string& messages, const OverlaySetup& setup, int32_t first,
                               int32_t end, const std::string& outputName, uint8_t* rgb, size_t stride,
                               const OverlayMaskPlace* masks) override;

 private:
  ChannelDialog dialog_;
};

// Installs the overlay services in the document, keeping nothing else of its services.
void InstallOverlayServices(CPallaskopDoc& doc, OverlayServices::ChannelDialog dialog = {});
