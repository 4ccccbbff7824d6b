// Opening a dataset: the bins of a gated, list-mode or sub-scan dataset, the channel labels from the
// logs, and the choice between 2D and 3D viewing.
#include <algorithm>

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
  const bool hasSegment =
      segment.style == kNameTimeBin || segment.style == kNameGate || segment.style == kNameSubScan;
  if (hasSegment && segment.count < 10000 && segment.index < segment.count) {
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

void CPallaskopDoc::ReadChannelLabels(const std::string& dataFile, int8_t seqDigits) {
  sChannelLabels[0] = ChannelLabelOfLog(dataFile, seqDigits);
  if (nBins <= 1) return;
  const std::string prefix = StripSequenceAndExt(dataFile, 0, seqDigits);
  const std::string ext = GetFileExt(dataFile);
  const int32_t sequence = GetSequenceNumber(dataFile, seqDigits);
  for (int i = 0; i < std::min<int>(nBins, 8); ++i) {
    const std::string binFile = BuildSequenceFileName(prefix, ext, sequence, SequenceNameStyle(nBinKind),
                                                      static_cast<uint16_t>(binPresent[i] - 1), nBinsTotal, seqDigits);
    if (!binFile.empty()) sChannelLabels[i] = ChannelLabelOfLog(binFile, seqDigits);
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
