// UpdateTitle: after every image change in 2D viewing the image is (re)loaded, the annotation texts
// refreshed and the window title and status panes rewritten.
#include <algorithm>
#include <cstdio>

#include "dataset/file_names.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"

namespace {

constexpr const char* kFailed = "Failed updating image";

// Returns the last `n` characters of `text`, or the whole text when it is no longer than `n`; the
// titles below take the last four characters of the file name.
std::string LastChars(const std::string& text, size_t n) { return text.size() > n ? text.substr(text.size() - n) : text; }

}  // namespace

// Builds the 2D window caption from the dataset and view state. `ok` turns false only when the
// rebuilt bin file name has an empty name part. For a binned dataset showing a frame, the
// dataset's file name is rewritten to the built one as a side effect.
std::string TwoDimensionalTitle(CPallaskopDoc& doc, bool& ok) {
  ok = true;
  const std::string name = GetFileNamePart(doc.Dataset().sFileName);
  const int8_t digits = int8_t(doc.Dataset().nSeqDigits);
  if (doc.View().iCurSeq < 0) return "Pallaskop - " + name;
  if (doc.Dataset().bOverlay) {
    char text[64];
    std::snprintf(text, sizeof text, ". Slice: %d ", doc.View().iCurSeq);
    return "Pallaskop - " + GetFileTitlePart(name) + text;
  }
  // Rebuilds the name of the file holding the current sequence and bin from the stripped base
  // name, the extension, the bin naming style and the digit count.
  if (doc.Dataset().nBinsTotal > 1 && doc.View().iCurFrame >= 0) {
    const std::string built = BuildSequenceFileName(StripSequenceAndExt(doc.Dataset().sFileName, 0, digits),
                                                    GetFileExt(doc.Dataset().sFileName), doc.View().iCurSeq,
                                                    SequenceNameStyle(doc.Dataset().nBinKind),
                                                    uint16_t(doc.View().iCurFrame), doc.Dataset().nBinsTotal, digits);
    const std::string builtName = GetFileNamePart(built);
    if (builtName.empty()) {
      ok = false;
      return {};
    }
    // Keeps the folder of the current file name and swaps in the built name, so later reads use
    // the file of the shown bin.
    MutableDataset(doc).sFileName = GetFileFolder(MutableDataset(doc).sFileName, 1) + builtName;
    return "Pallaskop - " + builtName;
  }
  if (doc.Dataset().nBinsTotal > 1) return "Pallaskop - " + name + "(?)";
  const std::string prefix = GetFilePrefix(name, digits);
  const int32_t seq = doc.View().iCurSeq;
  if (doc.Dataset().nSeqDigits > 0)
    return "Pallaskop - " + prefix + FormatSequenceIndex(seq, digits, 0) + LastChars(name, 4);
  // Frame index example: first sequence 10, step 2, current sequence 16 gives (16 - 10) / 2 = 3,
  // shown as "(frm3)".
  if (doc.Dataset().dsInfoOrig.iTotalSeq > 0 && doc.Dataset().dsInfoOrig.iSeqStep >= 1) {
    char frame[32];
    std::snprintf(frame, sizeof frame, "(frm%d)",
                  (seq - doc.Dataset().dsInfoOrig.iFirstSeq) / doc.Dataset().dsInfoOrig.iSeqStep);
    return "Pallaskop - " + prefix + LastChars(name, 4) + frame;
  }
  return "Pallaskop - " + prefix + LastChars(name, 4);
}

// Returns 1 on success. Returns 0 with "Failed updating image" in pane 0 when there is no view,
// the image fails to show, or the title fails. With no host it returns 0 and writes nothing.
int32_t CPallaskopDoc::UpdateTitle(int32_t reload, int32_t seq, int32_t step, int32_t stepBins, int32_t bin,
                                   int32_t retitle) {
  CheckNotInHostCall("UpdateTitle");
  if (!host_) return 0;
  // Clears pane 0 first, so a failure message from an earlier call does not outlive a later
  // success.
  host_->SetStatusText(0, "");
  if (!HasView()) {
    host_->SetStatusText(0, kFailed);
    return 0;
  }
  if (reload) {
    std::string messages;
    const bool shown = bOverlay ? services_.overlay->ShowOverlaySlice(*this, seq, messages)
                                : LoadSliceImage(seq, messages, step, stepBins, bin, 1) != 0;
    if (!shown) {
      host_->SetStatusText(0, kFailed);
      return 0;
    }
  }
  UpdateAnnotationInfo(false, true);
  // With `retitle` zero the call ends after the annotation refresh, leaving the caption and panes
  // 1 to 3 as they were.
  if (!retitle) return 1;
  host_->RedrawPane(DocPane::k2D, true);
  bool ok = true;
  const std::string title = TwoDimensionalTitle(*this, ok);
  if (!ok) {
    host_->SetStatusText(0, kFailed);
    return 0;
  }
  host_->SetFrameTitle(title);
  host_->SetStatusText(1, "view in 2D mode");
  host_->SetStatusText(3, "");
  host_->SetStatusText(2, "");
  // The frame position is passed only for binned datasets; -1 otherwise.
  host_->UpdatePositionControls(true, -1, -1, iCurSeq, nBinsTotal > 1 ? iCurFrame : -1);
  ShowDisplayChange(kDisplayImageControl);
  return 1;
}
