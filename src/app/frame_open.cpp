/*
 * Carries out the frame's open, 3D-load and clear commands over FrameShell and FrameDocument, so
 * they run without a window. OnFileOpen, OpenFileByName and LoadDatasetFor3D each stop the
 * animation, end a link session and leave both registration modes before the document opens
 * anything. A session the user keeps, or a mode that will not clear, ends the route there.
 * OpenDatasetFromFile reads the header before the open to work out down-sampling factors.
 * Successful opens are noted in the recent files.
 */
#include "app/frame_open.h"

#include <exception>

#include "dataset/file_names.h"
#include "dataset/sequence_scan.h"
#include "document/doc_sleep.h"
#include "document/document_host.h"
#include "formats/bitmap_info.h"
#include "platform/message_pump.h"
#include "platform/numbers.h"
#include "platform/qt/prompt_service.h"
#include "projection_tools/gating_pane.h"

// Pixels per metre become millimetres per pixel. For example, 2000 and 4000 give x 0.5 and y 0.25,
// and with step 2 z is 2 x 0.25 = 0.5. A y of 0 would instead give y = x = 0.5.
PixelSizes HeaderPixelSizes(int32_t xPelsPerMeter, int32_t yPelsPerMeter, int32_t step) {
  PixelSizes sizes;
  // A resolution of 0 or below is no resolution.
  sizes.x = xPelsPerMeter > 0 ? 1000.0 / xPelsPerMeter : 1.0;
  sizes.y = yPelsPerMeter > 0 ? 1000.0 / yPelsPerMeter : sizes.x;
  sizes.z = step * (sizes.x < sizes.y ? sizes.x : sizes.y);
  return sizes;
}

void FrameOpen::StartAnimationIfWanted(FrameDocument& doc) {
  // Only mode 1 with more than one file found starts the animation. The frame is redrawn first so
  // it is painted before the animation begins.
  if (doc.StartAnimationAutomatically() && doc.ViewingMode() == 1 && doc.FilesFound() > 1) {
    frame_.RedrawNow();
    frame_.StartAnimation();
  }
}

void FrameOpen::StopAnimationBeforeOpen() {
  // With no animation running, the open goes on without the 1000 ms pause.
  if (!frame_.AnimationRunning()) return;
  frame_.StopAnimation(0);
  DocSleep(1000);
}

void FrameOpen::OpenDatasetFromFile(const std::string& file, int digits, int animationFlag) {
  FrameDocument* doc = frame_.Document();
  if (!doc) return;
  StopAnimationBeforeOpen();
  // The header and the series are read from the folder as a save interrupted there is put right.
  if (const std::string refusal = doc->SettleFolderOf(file); !refusal.empty()) {
    // Leading line breaks are dropped from the refusal before the box shows it.
    platform::MessageBox(refusal.substr(refusal.find_first_not_of('\n')), "Error!");
    doc->CloseDataset(1, 1, 0);
    return;
  }
  const bool downsample = doc->AlwaysDownsample();
  // Every open starts with all factors at 1. Only a recognised series with down-sampling switched
  // on sets others below.
  doc->SetResizeFactors(0, 0, 1, 1, 1);
  std::string messages;
  BitmapInfoHeader header;
  if (!doc->ReadImageFileInfo(file, messages, header, digits)) {
    // In engineering mode a failed header read shows a box only for an empty file, and the dataset
    // is not closed.
    if (doc->EngineeringMode()) {
      if (doc->FileLength(file) == 0)
        platform::MessageBox(platform::FormatC("Failed to open raw data file %s", file.c_str()), "Error!");
      return;
    }
    // A message shorter than two characters counts as none and is replaced by a generic one.
    if (messages.size() < 2) messages = platform::FormatC("Failed to retrieve dataset information from %s", file.c_str());
    platform::MessageBox(messages, "Error!");
    doc->CloseDataset(1, 1, 0);
    return;
  }
  int32_t totalSeq = 0;
  int32_t step = 1;
  // Down-sampling is worked out only when recognition identifies the series and the preference
  // asks for it.
  if (doc->IdentifyDataset(file, digits, totalSeq, step) && downsample) {
    const PixelSizes sizes = HeaderPixelSizes(header.biXPelsPerMeter, header.biYPelsPerMeter, step);
    int32_t limitX = 0, limitY = 0, limitZ = 0;
    doc->DownsampleLimits(limitX, limitY, limitZ);
    // 64 bits: a 1024 x 1024 x 50000 budget and a large series both overflow 32.
    const int64_t voxels = int64_t{totalSeq} * header.biWidth * header.biHeight;
    const int64_t budget = int64_t{limitX} * limitY * limitZ;
    doc->SetResizeFactors(voxels, budget, sizes.x, sizes.y, sizes.z);
  }
  doc->OpenDataset(file, 0, false, digits, false, true);
  // Flag 0 starts the animation here; any other flag leaves it to the caller.
  if (animationFlag == 0) StartAnimationIfWanted(*doc);
}

bool FrameOpen::OpenFileByName(const std::string& file) {
  FrameDocument* doc = frame_.Document();
  // Refused before anything changes, so a busy document keeps its animation and its dataset.
  if (!doc || doc->ReadingFlag() != 0 || doc->WorkerBusy() != 0 || platform::LongOperationRunning()) return false;
  if (!frame_.FileExists(file)) return false;
  StopAnimationBeforeOpen();
  // The stop pumps: a message handled meanwhile may have started a read.
  if (doc->ReadingFlag() != 0 || doc->WorkerBusy() != 0) return false;
  // A link session the user keeps ends the open with nothing closed.
  if (doc->StopLinkSession(true)) return false;
  // Both are asked; what the user answers does not stop the open.
  registration_.Clear2DRegistration(true);
  registration_.Clear3DRegistration(true);
  if (!frame_.IsPaneVisible(FramePane::kImageControl)) frame_.ShowPane(FramePane::kImageControl, true);
  // A close the document refuses ends the open. The registration modes left and the pane shown
  // above stay as they are.
  if (!doc->CloseDataset(1, 1, 0)) return false;
  int8_t digits = 0;
  GetFilePrefix(file, kDefaultDigits, &digits);
  if (digits > 8) digits = kDefaultDigits;
  OpenDatasetFromFile(file, digits, 0);
  const int mode = doc->ViewingMode();
  // Only a name longer than four characters in modes 1 to 7 is recorded. A single image (mode 1,
  // fewer than two in the series) is stored with 0 digits.
  if (doc->CurrentFile().size() > 4 && mode >= 1 && mode <= 7) {
    const bool singleImage = mode == 1 && doc->TotalSeq() < 2;
    doc->UpdateRecentFiles(doc->CurrentFile(), singleImage ? 0 : doc->DigitCount());
  }
  return true;
}

bool FrameOpen::LoadDatasetFor3D(std::string& messages, const std::string& file, int keepInMemory, int factorX,
                                 int factorY, int factorZ, bool ask, int digits, std::function<void()> retry) {
  FrameDocument* doc = frame_.Document();
  if (!doc) {
    messages += "\nNull pointer: not ready.";
    return false;
  }
  // Any std::exception from the load becomes a message and false; other exceptions reach the
  // caller.
  try {
    return LoadFor3D(*doc, messages, file, keepInMemory, factorX, factorY, factorZ, ask, digits, retry);
  } catch (const std::exception&) {
    messages += "\n CException caught.";
    return false;
  }
}

bool FrameOpen::LoadFor3D(FrameDocument& doc, std::string& messages, const std::string& file, int keepInMemory,
                          int factorX, int factorY, int factorZ, bool ask, int digits,
                          const std::function<void()>& retry) {
  StopAnimationBeforeOpen();
  // The document's running work is interrupted and waited for, up to three rounds, before the link
  // or the registration modes are touched.
  doc.InterruptAndWait(3, true);
  if (doc.StopLinkSession(ask)) {
    messages += "\nFailed to stop a linked session";
    return false;
  }
  // Both modes are asked to clear before either result is checked, so each may queue `retry`.
  const bool cleared2D = registration_.Clear2DRegistration(ask, retry);
  const bool cleared3D = registration_.Clear3DRegistration(ask, retry);
  if (!cleared2D || !cleared3D) {
    messages += "\nFailed to clear registration session";
    return false;
  }
  if (!frame_.IsPaneVisible(FramePane::kImageControl)) frame_.ShowPane(FramePane::kImageControl, true);
  doc.SetLoadOptions(keepInMemory, factorX, factorY, factorZ);
  // Anything the caller had in `messages` is dropped; only this load's reasons come back.
  messages.clear();
  const bool named = !file.empty();
  // Named before the open: a failed open leaves no dataset to name.
  const std::string shown = named ? file : doc.CurrentFile();
  if (named) {
    if (!frame_.FileExists(file)) {
      messages += platform::FormatC("\nFile not found: %s", file.c_str());
      return false;
    }
    // A named file replaces the current dataset: it is closed first, then the file opens with
    // choice 1 and without the VOI list.
    doc.CloseDataset(1, 1, 0);
    doc.OpenDataset(file, 1, false, digits, false, ask);
  } else if (doc.CurrentFile().size() > 4 && (doc.ViewingMode() == 1 || doc.ViewingMode() == 2) &&
             doc.TotalSeq() > 1) {
    // With no name, a series of more than one image in mode 1 or 2 is reopened from its own file
    // with its digit count, keeping the VOI list and the display range.
    doc.OpenDataset(doc.CurrentFile(), 1, true, doc.DigitCount(), true, ask);
  } else if (doc.CurrentFile().size() > 4 && doc.ViewingMode() == 1) {
    // Nothing was tried: the reason is the dataset's own.
    messages += "\nThe dataset holds a single image: 3D viewing needs two or more.";
  }
  // Success is judged by the document's state afterwards, a loaded volume in mode 2, not by
  // OpenDataset's result.
  if (doc.VolumeLoaded() && doc.ViewingMode() == 2) {
    doc.UpdateRecentFiles(doc.CurrentFile(), doc.DigitCount());
    return true;
  }
  // OpenFailureText is empty unless the document collected a reason.
  messages += doc.OpenFailureText();
  messages += platform::FormatC("\nFailed to load file for 3D viewing: %s", shown.c_str());
  return false;
}

void FrameOpen::OnFileOpen() {
  try {
    StopAnimationBeforeOpen();
    FrameDocument* doc = frame_.Document();
    // A busy gating pane ends the command after the animation stop, before the document is
    // interrupted.
    if (!doc || (gating_ && gating_->IsBusy())) return;
    doc->InterruptAndWait(3, true);
    if (doc->StopLinkSession(true)) return;
    // A busy run is waited for: the command comes again once it has ended.
    const auto retry = [this] { OnFileOpen(); };
    const bool cleared2D = registration_.Clear2DRegistration(true, retry);
    const bool cleared3D = registration_.Clear3DRegistration(true, retry);
    if (!cleared2D || !cleared3D) return;
    if (!frame_.IsPaneVisible(FramePane::kImageControl)) frame_.ShowPane(FramePane::kImageControl, true);
    // A cancelled or failed open from the dialog ends here with nothing recorded and no animation.
    if (!doc->OpenDatasetWithDialog()) return;
    const int mode = doc->ViewingMode();
    if (doc->CurrentFile().size() > 4 && mode >= 1 && mode <= 7) {
      const bool singleImage = mode == 1 && doc->TotalSeq() < 2;
      doc->UpdateRecentFiles(doc->CurrentFile(), singleImage ? 0 : doc->DigitCount());
    }
    StartAnimationIfWanted(*doc);
  } catch (...) {
    // The command ends quietly; the document reports its own failures.
  }
}

void FrameOpen::OnLoadFor3D() {
  std::string messages;
  // The -1 values leave the keep flag and all three factors unchanged. The retry reruns this same
  // command with fresh messages.
  LoadDatasetFor3D(messages, "", -1, -1, -1, -1, true, 4, [this] { OnLoadFor3D(); });
}

void FrameOpen::OnClearWindows() {
  FrameDocument* doc = frame_.Document();
  if (!doc || doc->ReadingFlag() >= 1) return;
  // The sorting pane's running work reads the list and curves that clearing frees.
  if (gating_ && gating_->IsBusy()) return;
  // The link and the registration modes are ended without asking, and their results are not
  // checked, so clearing goes on whatever they return.
  doc->StopLinkSession(false);
  frame_.StopAnimation(0);
  registration_.Clear2DRegistration(false);
  registration_.Clear3DRegistration(false);
  // Stopping the animation pumps messages, which may have started a read.
  if (doc->ReadingFlag() < 1) {
    if (frame_.IsPaneVisible(FramePane::kMultiVoi)) frame_.ShowPane(FramePane::kMultiVoi, false);
    doc->ClearVoiList();
    frame_.Invalidate();
  }
  if (doc->ReadingFlag() < 1) {
    if (gating_) gating_->ResetGatingCurves();
    if (frame_.IsPaneVisible(FramePane::kGatingSort)) frame_.ShowPane(FramePane::kGatingSort, false);
  }
  // The dataset closes and the title goes back to Untitled even when a read skipped the list and
  // curve clearing above.
  doc->CloseDataset(1, 1, 0);
  frame_.SetTitleBase("Pallaskop - Untitled");
  frame_.UpdateFrameTitle();
  frame_.Invalidate();
}
