// What the main frame's routines (opening, closing, registration modes, animation) ask of the frame's
// windows and of the active document. The frame implements it over its widgets and CPallaskopDoc; tests
// record the calls. Keeping the routines on this seam lets them run without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "document/document_host.h"

struct BitmapInfoHeader;

// The document as the frame's routines see it; null from FrameShell::Document() when there is none.
class FrameDocument {
 public:
  virtual ~FrameDocument() = default;

  // ---- state ----
  virtual int32_t ViewingMode() const = 0;
  virtual int32_t ReadingFlag() const = 0;
  virtual int32_t WorkerBusy() const = 0;
  virtual bool VolumeLoaded() const = 0;
  virtual std::string CurrentFile() const = 0;
  virtual int DigitCount() const = 0;
  virtual int32_t TotalSeq() const = 0;
  virtual int32_t FilesFound() const = 0;
  virtual bool EngineeringMode() const = 0;
  virtual bool StartAnimationAutomatically() const = 0;

  // ---- opening ----
  // Puts right the saves that were interrupted in the folder of `file` before anything of it is read
  // (what cannot be put right is told by the open itself); "" or why the open is refused.
  virtual std::string SettleFolderOf(const std::string& file) = 0;
  // The header read of the named image and its series; false with reasons in `messages`.
  virtual bool ReadImageFileInfo(const std::string& file, std::string& messages, BitmapInfoHeader& header,
                                 int digits) = 0;
  // The series' image count and sequence step as recognition finds them; false when not identified.
  virtual bool IdentifyDataset(const std::string& file, int digits, int32_t& totalSeq, int32_t& step) = 0;
  virtual int64_t FileLength(const std::string& file) const = 0;
  virtual bool AlwaysDownsample() const = 0;
  virtual void DownsampleLimits(int32_t& x, int32_t& y, int32_t& z) const = 0;
  // Sets the three down-sampling factors from the voxel count, the budget and the pixel sizes (all 1
  // when the count fits).
  virtual void SetResizeFactors(int64_t voxels, int64_t budget, double pixelX, double pixelY, double pixelZ) = 0;

  // ---- operations ----
  virtual bool InterruptAndWait(int rounds, bool raise) = 0;
  // True when the link is still on afterwards (the user kept it).
  virtual bool StopLinkSession(bool ask) = 0;
  virtual bool CloseDataset(int releaseVolume, int resetPanes, int keepVoiList) = 0;
  virtual bool OpenDataset(const std::string& file, int choice3D, bool keepVoiList, int digits,
                           bool keepDisplayRange, bool interactive) = 0;
  virtual bool OpenDatasetWithDialog() = 0;
  // Why the last open failed, as the document collected it (also when no box showed it).
  virtual std::string OpenFailureText() const { return {}; }
  virtual void UpdateRecentFiles(const std::string& file, int digits) = 0;
  // The clearing of the multi-VOI list and the single-VOI flag of a reset.
  virtual void ClearVoiList() = 0;
  // Sets the keep-in-memory preference and the down-sampling factors given (negative: unchanged).
  virtual void SetLoadOptions(int keepInMemory, int factorX, int factorY, int factorZ) = 0;
};

class FrameShell {
 public:
  virtual ~FrameShell() = default;

  virtual FrameDocument* Document() = 0;

  virtual bool IsPaneVisible(FramePane pane) const = 0;
  virtual void ShowPane(FramePane pane, bool show) = 0;
  virtual void SetStatusText(int pane, const std::string& text) = 0;
  virtual void SetTitleBase(const std::string& title) = 0;
  virtual void UpdateFrameTitle() = 0;
  // Redraws the frame at once (invalidate, erase, update now).
  virtual void RedrawNow() = 0;
  virtual void Invalidate() = 0;

  virtual bool AnimationRunning() const = 0;
  virtual void StartAnimation() = 0;
  virtual void StopAnimation(int delayMs) = 0;

  virtual bool FileExists(const std::string& file) const = 0;
  // Runs `action` from the event loop after `milliseconds`; the interface stays live meanwhile.
  virtual void RunAfter(int milliseconds, std::function<void()> action) = 0;
};
