// Opening a micro-XRF dataset: every element channel is a gate of a gated series with its own log. The
// channels are proposed to the overlay dialog as layers (file, value range, colour mark, label) with
// the last-used primary image; accepting enters overlay mode with them.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "formats/display_bitmap.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace {

// The log of a data file: without its extension when the name is short, else without the sequence
// digits too, plus ".log".
std::string DatasetLogOf(const std::string& file, int8_t digits) {
  const std::string name = GetFileNamePart(file);
  if (name.size() <= 8) return file.substr(0, file.size() >= 4 ? file.size() - 4 : 0) + ".log";
  return StripSequenceAndExt(file, 0, digits) + ".log";
}

// "%d %d %d" as red, green, blue, each clamped to a byte, stored blue, green, red; false when the
// text does not hold three integers.
bool ParseColourMark(const std::string& text, uint8_t (&bgr)[3]) {
  long r = 0, g = 0, b = 0;
  if (std::sscanf(text.c_str(), "%ld %ld %ld", &r, &g, &b) != 3) return false;
  const auto byte = [](long v) { return uint8_t(std::clamp(v, 0L, 255L)); };
  bgr[0] = byte(b), bgr[1] = byte(g), bgr[2] = byte(r);
  return true;
}

}  // namespace

int32_t CPallaskopDoc::SetUpChannelOverlay(const std::string& openedFile, std::string& messages, bool showMessages) {
  const int8_t digits = int8_t(nSeqDigits);
  nBins = 1;
  uint16_t gate = 0, gates = 1;
  SequenceNameStyle style = kNamePlain;
  GetSequenceNumber(sFileName, &gate, &gates, &style, digits);
  if (gates > 1) {
    nBinsTotal = gates;
    nBinKind = style;
    std::string report;
    const int32_t complete = CountGatedBins(sFileName, dsInfoOrig, report, binPresent.data(), digits);
    nBins = 0;
    while (nBins < kMaxBins && binPresent[nBins] != 0) ++nBins;
    // A quiet open (the load for 3D of a named file) goes on with the gates found, without a word.
    if (!complete && showMessages) {
      if (host_) host_->Beep(0, 0);
      platform::MessageBox(
          platform::FormatC("This multi-gate/bin dataset might be incomplete or contain gates with variable number "
                            "of images. \n%d gates with smae number of images found instead of %d. \nPossible "
                            "reason: \n %s.",
                            nBins, nBinsTotal, report.c_str()) +
              "\n\nIgnore the missing gate(s). Continue?",
          "Attention!", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1,
          host_ ? host_->MainWindow() : nullptr);
    }
  }

  // The last-used primary image of the dataset's log, when it still exists.
  std::string primary = platform::ReadProfileString(DatasetLogOf(sFileName, digits), "Viewing options",
                                                    "Last-used primary image", "");
  if (primary.size() > 256) primary.resize(256);
  if (primary.size() < 5 || !platform::PathExists(primary)) primary.clear();

  OverlayProposal proposal = ProposeChannelLayers(primary);
  std::string reasons;
  if (!ReadImageFileInfo(sFileName, reasons, &imgInfo, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         digits, 100)) {
    messages += reasons;
    return 0;
  }
  const int32_t layerHigh = FullWindowHigh(imgInfo.biBitCount);
  for (OverlayLayerProposal& layer : proposal.layers) layer.high = layerHigh;

  ViewingMode = kView2D;
  if (host_) host_->ClearImage(DocPane::k2D, false, false);  // a composed overlay goes with the image

  OverlaySetup setup{};
  OverlayDialogAnswer answer;
  const bool answered = services_.overlay->RunChannelOverlayDialog(*this, proposal, setup, answer);
  // The primary is the one the dialog ended with: the user may have chosen one, or removed the proposed one.
  const std::string& chosen = answer.primary;
  const bool accepted = answered && (chosen.size() >= 4 || proposal.layers.size() > 1);
  if (accepted && InitOverlaySecondary(setup)) {
    iResizeX = iResizeY = iResizeZ = 1;
    // The set-up may name more layers than were proposed; the document keeps eight at most.
    const size_t layers = std::min({size_t(setup.NrSecondary), proposal.layers.size(), size_t(kMaxOverlayLayers)});
    for (size_t i = 0; i < layers; ++i) {
      sSecondaryNames[i] = proposal.layers[i].file;
      sChannelLabels[i] = proposal.layers[i].label;
    }
    for (int32_t i = 0; i < std::min<int32_t>(nLayerColors, int32_t(proposal.layers.size())); ++i) {
      const uint8_t* c = proposal.layers[size_t(i)].colourMark;
      const uint32_t mark = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
      pLayerColors[size_t(i)] = int32_t(answer.colours[i] != 0 ? answer.colours[i] & 0xFFFFFF : mark);
    }
    RecogniseAgain(proposal.layers.front().file, *pDsInfoSecondary, false);
    sFileName = chosen.size() >= 5 ? chosen : openedFile;
    RecogniseAgain(sFileName, dsInfoOrig, true);
    // The composed images have the primary's size: the loaders size their planes from its header.
    if (chosen.size() >= 5) {
      BitmapInfoHeader header;
      std::string ignored;
      if (ReadImageFileInfo(sFileName, ignored, &header, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, digits, 100))
        imgInfo = header;
    }
    ViewingMode = answer.loadIn3D ? kView3DFusion : kView2D;
    iCurSeq = PrimarySliceOf(setup, answer.currentSlice, iCurSeq);
    nBins = nBinsTotal = 1;
    return 1;
  }
  ResetDatasetBuffers();
  sFileName = openedFile;
  RecogniseAgain(sFileName, dsInfoOrig, true);
  return 1;
}

OverlayProposal CPallaskopDoc::ProposeChannelLayers(const std::string& primary) {
  const int8_t digits = int8_t(nSeqDigits);
  OverlayProposal proposal;
  proposal.digits = digits;
  if (!primary.empty()) {
    BitmapInfoHeader header;
    std::string reasons;
    proposal.primary = primary;
    if (ReadImageFileInfo(primary, reasons, &header, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          digits, 100))
      proposal.primaryHigh = header.biBitCount == 16 ? 65535 : 255;
  }
  // One layer per gate found, the first eight of them.
  const int32_t count = std::clamp<int32_t>(nBins, 1, kMaxOverlayLayers);
  const std::string prefix = StripSequenceAndExt(sFileName, 0, digits);
  const std::string ext = GetFileExt(sFileName);
  const int32_t number = GetSequenceNumber(sFileName, digits);
  for (int32_t i = 0; i < count; ++i) {
    OverlayLayerProposal layer;
    layer.file = count == 1 ? sFileName
                                          : BuildSequenceFileName(prefix, ext, number, kNameGate,
                                                                  uint16_t(binPresent[size_t(i)] - 1), nBinsTotal,
                                                                  digits);
    const std::string log = StripSequenceAndExt(layer.file, 0, digits) + ".log";
    std::string mark = platform::ReadProfileString(log, "Acquisition", "Color Mark (RGB)", "");
    if (mark.size() > 255) mark.resize(255);
    ParseColourMark(mark, layer.colourMark);
    layer.label = platform::ReadProfileString(log, "Acquisition", "Characteristic Lines", "");
    proposal.layers.push_back(std::move(layer));
  }
  return proposal;
}

void CPallaskopDoc::RecogniseAgain(const std::string& file, DatasetInfo& info, bool withRecords) {
  std::string ignored;
  if (!IdentifyDataset(file, &info, ignored, withRecords ? 1 : 0, withRecords ? &acqRecord : nullptr,
                       withRecords ? &recRecord : nullptr, nullptr, int8_t(nSeqDigits), 1))
    info = DatasetInfo{};
  if (info.iDatasetType == kDatasetColour && iRgbToGray != 0) info.iDatasetType = kDatasetColourShownGrey;
}

void CPallaskopDoc::SetRecognition(const DatasetInfo& info, const AcquisitionRecord& acquisition,
                                   const ReconstructionRecord& reconstruction) {
  dsInfoOrig = info;
  acqRecord = acquisition;
  recRecord = reconstruction;
  if (iRgbToGray > 0 && dsInfoOrig.iDatasetType == kDatasetColour) dsInfoOrig.iDatasetType = kDatasetColourShownGrey;
}

void CPallaskopDoc::SetOverlaySetup(const OverlaySetup& setup, const std::string& currentFile) {
  if (!pOverlaySetup) pOverlaySetup = std::make_unique<OverlaySetup>();
  *pOverlaySetup = setup;
  if (!currentFile.empty()) sFileName = currentFile;
}

bool CPallaskopDoc::ShowsComposedOverlay() const {
  if (!bOverlay || !HasView()) return false;
  const CDib* dib = host_->PaneImagesOf(DocPane::k2D).bitmap;
  const BitmapInfoHeader* header = dib ? dib->Header() : nullptr;
  return header && header->biBitCount == 24;
}
