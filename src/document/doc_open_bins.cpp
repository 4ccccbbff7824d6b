// Opening a dataset: the bins of a gated, list-mode or sub-scan dataset, the channel labels from the
// logs, and the choice between 2D and 3D viewing.
#include <algorithm>
#include <string>

#include "dataset/file_names.h"
#include "dataset/settings.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/prompts.h"

namespace {

// The bin segment of a name: its index, the number of bins and the kind.
struct BinSegment {
  uint16_t index = 0;
  uint16_t count = 1;
  SequenceNameStyle style = kNamePlain;
};

BinSegment ParseBinSegment(const std::string& file, int8_t digits) {
  BinSegment segment;
  GetSequenceNumber(file, &segment.index, &segment.count, &segment.style, digits);
  return segment;
}

bool HasSegment(const BinSegment& segment) {
  return segment.style == kNameTimeBin || segment.style == kNameGate || segment.style == kNameSubScan;
}

// The gate, time bin or sub-scan index of a name; -1 when it has none.
int32_t OwnGate(const std::string& file, int8_t digits) {
  const BinSegment segment = ParseBinSegment(file, digits);
  return HasSegment(segment) ? segment.index : -1;
}

int LeadingBins(const std::array<uint16_t, kMaxBins>& present) {
  return static_cast<int>(std::find(present.begin(), present.end(), uint16_t{0}) - present.begin());
}

std::string ChannelLabelOfLog(const std::string& imageFile, int8_t digits) {
  const std::string log = StripSequenceAndExt(imageFile, 0, digits) + ".log";
  char text[256] = {};
  ReadIniString(log, "Acquisition", "Characteristic Lines", "", text, sizeof text);
  return text;
}

}  // namespace

void CPallaskopDoc::CountBinsAtOpening(const std::string& dataFile, int8_t seqDigits, bool showMessages) {
  const BinSegment segment = ParseBinSegment(dataFile, seqDigits);
  if (HasSegment(segment) && segment.count < 10000 && segment.index < segment.count) {
    nBinsTotal = nBins = segment.count;
    nBinKind = segment.style;
  }
  if (nBinsTotal > 1) {
    std::string report;
    if (!RecountBins(dataFile, seqDigits, report)) ReportIncompleteBins(report, showMessages);
  }
  if (nBins == 1 && binPresent[0] != 0) iCurFrame = binPresent[0] - 1;
}

// Sub-scan parts are separate scans, not bins of one: the counter refuses their names, so the part
// opened is taken alone. So is the file's own bin when the counter found none (more bins than the
// table holds, say), instead of leaving no bin at all.
bool CPallaskopDoc::RecountBins(const std::string& dataFile, int8_t seqDigits, std::string& report) {
  report.clear();
  binPresent.fill(0);
  bool complete = true;
  if (nBinKind != kNameSubScan)
    complete = CountGatedBins(dataFile, dsInfoOrig, report, binPresent.data(), seqDigits) != 0;
  nBins = static_cast<uint16_t>(LeadingBins(binPresent));
  if (nBins == 0) {
    binPresent.fill(0);
    binPresent[0] = static_cast<uint16_t>(ParseBinSegment(dataFile, seqDigits).index + 1);
    nBins = 1;
  }
  binReport_ = report;
  return complete;
}

void CPallaskopDoc::ReportIncompleteBins(const std::string& report, bool showMessages) {
  host_->Beep(4000, 300);
  const std::string text =
      platform::FormatC("This multi-gate/bin dataset is incomplete. %d gates found instead of %d. \nPossible reason: "
                        "\n %s.",
                        nBins, nBinsTotal, report.c_str()) +
      "\n\nIgnore the missing gate(s). Continue?";
  if (showMessages)
    platform::MessageBox(text, "Error!", platform::MsgButtons::kOk, platform::MsgIcon::kError, 1, host_->MainWindow());
}

// Entry g is gate g's label, read from the log beside that gate's files, for each gate held among the
// first eight; entry 0 starts as the label of the file opened, so that a set without gate 0 still tells
// that its gates are named.
void CPallaskopDoc::ReadChannelLabels(const std::string& dataFile, int8_t seqDigits) {
  sChannelLabels[0] = ChannelLabelOfLog(dataFile, seqDigits);
  if (nBinsTotal <= 1) return;
  const std::string prefix = StripSequenceAndExt(dataFile, 0, seqDigits);
  const std::string ext = GetFileExt(dataFile);
  const int32_t sequence = GetSequenceNumber(dataFile, seqDigits);
  for (int32_t k = 0; k < nBins && k < kMaxBins; ++k) {
    const int32_t gate = GateOfHeldBin(k);
    if (gate < 0 || gate >= int32_t(sChannelLabels.size())) continue;
    const std::string gateFile = BuildSequenceFileName(prefix, ext, sequence, SequenceNameStyle(nBinKind),
                                                       uint16_t(gate), nBinsTotal, seqDigits);
    if (!gateFile.empty()) sChannelLabels[size_t(gate)] = ChannelLabelOfLog(gateFile, seqDigits);
  }
}

void CPallaskopDoc::ChooseViewingMode(const std::string& dataFile, int32_t mode3D, int32_t reopen, int8_t seqDigits,
                                      bool showMessages) {
  const int32_t type = dsInfoOrig.iDatasetType;
  const int32_t images = dsInfoOrig.iTotalSeq;
  const bool only2D =
      bRgb3D ? images < 2 : (type == kDatasetColour || type == kDatasetShadowSubScan || images < 2);
  bool threeD = false;
  if (only2D || mode3D == -1) threeD = false;
  else if (mode3D == 1) threeD = true;
  else threeD = bAutoLoad3D && (bShadow3D || type >= kDatasetCrossSection);
  ViewingMode = kView2D;
  if (threeD && nBinsTotal > 1) threeD = ChooseBinsFor3D(dataFile, reopen, seqDigits, showMessages);
  if (threeD) ViewingMode = kView3D;
}

bool CPallaskopDoc::ChooseBinsFor3D(const std::string& dataFile, int32_t reopen, int8_t seqDigits,
                                    bool showMessages) {
  const int32_t type = dsInfoOrig.iDatasetType;
  uint16_t binIndex = 0;
  int32_t width = 0;
  if (ParseTildeIndex(dataFile, &binIndex, nullptr, seqDigits, &width) || type == kDatasetShadowSubScan) {
    if (showMessages)
      platform::MessageBox(type == kDatasetShadowSubScan
                               ? "3D-viewing of phase-step images is not provided.\nView in 2D instead."
                               : "3D-viewing of a raw listmode dataset is not provided.\nView in 2D instead.",
                           "Attention", platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1, nullptr);
    return false;
  }
  if (type < kDatasetCrossSection) {
    if (!showMessages) return false;
    if (platform::MessageBox("Sorted/gated listmode data. Not reconstructed. Do you really want to view it in 3D?",
                             "Attention", platform::MsgButtons::kYesNo, platform::MsgIcon::kQuestion, 1,
                             nullptr) != platform::kIdYes)
      return false;
  }
  if (!reopen && binPresent[0] == 0) {
    std::string report;
    if (!RecountBins(dataFile, seqDigits, report)) ReportIncompleteBins(report, showMessages);
  }
  if (nBins >= 2 && showMessages) {
    const int answer = platform::MessageBox(
        platform::FormatC("%s data with %d bins. \n%s \nLoad all available bins for 3D viewing?\n Press NO to load "
                          "the chosen bin only. ",
                          "Gated", nBins, binReport_.c_str()),
        "Attention", platform::MsgButtons::kYesNoCancel, platform::MsgIcon::kQuestion, 1, nullptr);
    if (answer == platform::kIdCancel) return false;
    if (answer == platform::kIdNo) nBins = 1;
  } else {
    nBins = 1;
  }
  if (nBins > 1) {
    pMemBins = std::make_unique<MemManager[]>(nBins - 1);
    pMemBins2 = std::make_unique<MemManager[]>(nBins - 1);
    nMemBins = nMemBins2 = nBins - 1;
  }
  return true;
}

// With several bins held the reader takes held bin k from gate binPresent[k] - 1; with one it reads the
// series of the dataset's file, whatever the table's first entry (a user who loads the chosen bin only).
int32_t CPallaskopDoc::GateOfHeldBin(int32_t bin) const {
  if (bin < 0 || bin >= nBins || bin >= kMaxBins) return -1;
  const int32_t own = nBins == 1 ? OwnGate(sFileName, int8_t(nSeqDigits)) : -1;
  const int32_t gate = own >= 0 ? own : binPresent[size_t(bin)] - 1;
  return gate >= 0 && gate < nBinsTotal ? gate : -1;
}

int32_t CPallaskopDoc::GateShown() const {
  if (nBinsTotal <= 1) return -1;
  if (b3DLoaded) return GateOfHeldBin(iCurFrame);
  return iCurFrame >= 0 && iCurFrame < nBinsTotal ? iCurFrame : -1;
}

int32_t CPallaskopDoc::HeldBinOfGate(int32_t gate) const {
  for (int32_t k = 0; gate >= 0 && k < nBins && k < kMaxBins; ++k)
    if (GateOfHeldBin(k) == gate) return k;
  return -1;
}

std::string CPallaskopDoc::GatesHeldText() const {
  std::string text;
  for (int32_t k = 0; k < nBins && k < kMaxBins; ++k)
    if (const int32_t gate = GateOfHeldBin(k); gate >= 0) text += (text.empty() ? "" : ", ") + std::to_string(gate);
  return text;
}

const std::string& CPallaskopDoc::ChannelLabelOfGate(int32_t gate) const {
  static const std::string none;
  return gate >= 0 && gate < int32_t(sChannelLabels.size()) ? sChannelLabels[size_t(gate)] : none;
}

const std::string& CPallaskopDoc::ChannelLabelOfHeldBin(int32_t bin) const {
  return ChannelLabelOfGate(nBinsTotal > 1 ? GateOfHeldBin(bin) : 0);
}

bool CPallaskopDoc::NameFileAfterGateShown() {
  const int32_t gate = GateShown();
  if (gate < 0) return false;
  const std::string renamed = ReplaceTildeIndex(sFileName, gate, int8_t(nSeqDigits));
  if (renamed.size() != sFileName.size()) return false;
  sFileName = renamed;
  return true;
}

// iCurFrame arrives from 2D as a gate, and bin k is gate k only when no gate before it is missing. When the
// file's gate is not held (a short bin ended the load) the bin stays within the held ones, and the file is
// named after that bin's gate.
void CPallaskopDoc::StartOnTheFilesGate() {
  const int32_t held = HeldBinOfGate(OwnGate(sFileName, int8_t(nSeqDigits)));
  iCurFrame = held >= 0 ? held : std::clamp(iCurFrame, 0, std::max(int32_t(nBins) - 1, 0));
  NameFileAfterGateShown();
}
