/*
 * Maps the document's fields and calls onto the interfaces the frame's routines use. DocAdapter
 * serves the open routine and the view's host: it turns flags into bools, narrows digit counts to
 * int8_t and turns result codes into success. AnimationAdapter gives the animation the dataset,
 * view and preference values and routes its steps back to the document. The profile methods reach
 * the frame's profile dialog and do nothing while it has none. Every value is read from the
 * document on each call, so nothing is cached.
 */
#include "app/main_frame_adapters.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "dataset/dataset_log.h"
#include "dataset/recognition.h"
#include "display/profile_bar.h"
#include "document/document_services.h"
#include "dataset/folder_settle.h"
#include "document/open_dialog_logic.h"
#include "document/pallaskop_doc.h"
#include "voi_export/model/voi_list.h"
#include "formats/bitmap_info.h"
#include "projection_tools/gating_pane.h"
#include "ui/sizing_control_bar_cf.h"

// ---- the document for the frame's routines --------------------------------------------------------

int32_t CMainFrame::DocAdapter::ViewingMode() const { return doc_.Dataset().ViewingMode; }
// Both busy flags are atomics, read with load.
int32_t CMainFrame::DocAdapter::ReadingFlag() const { return doc_.Busy().ReadingFlag.load(); }
int32_t CMainFrame::DocAdapter::WorkerBusy() const { return doc_.Jobs().WorkerBusy.load(); }
bool CMainFrame::DocAdapter::VolumeLoaded() const { return doc_.Dataset().b3DLoaded != 0; }
std::string CMainFrame::DocAdapter::CurrentFile() const { return doc_.Dataset().sFileName; }
int CMainFrame::DocAdapter::DigitCount() const { return doc_.Dataset().nSeqDigits; }
int32_t CMainFrame::DocAdapter::TotalSeq() const { return doc_.Dataset().dsInfoOrig.iTotalSeq; }
int32_t CMainFrame::DocAdapter::FilesFound() const { return doc_.Dataset().dsInfoOrig.iFoundSeq; }
bool CMainFrame::DocAdapter::EngineeringMode() const { return doc_.EngineeringMode(); }
bool CMainFrame::DocAdapter::StartAnimationAutomatically() const { return doc_.Prefs().bAutoAnimation != 0; }

// Only the refusal text of the settle check is passed on.
std::string CMainFrame::DocAdapter::SettleFolderOf(const std::string& file) { return ::SettleFolderOf(file).refusal; }

bool CMainFrame::DocAdapter::ReadImageFileInfo(const std::string& file, std::string& messages,
                                               BitmapInfoHeader& header, int digits) {
  // The count, first index and step are discarded; only the header and the messages reach the
  // caller.
  int32_t count = 0, first = 0, step = 0;
  return doc_.ReadImageFileInfo(file, messages, &header, &count, &first, &step, nullptr, nullptr, nullptr, nullptr,
                                static_cast<int8_t>(digits), 100) != 0;
}

bool CMainFrame::DocAdapter::IdentifyDataset(const std::string& file, int digits, int32_t& totalSeq, int32_t& step) {
  // On failure totalSeq and step are left untouched and the messages are dropped.
  DatasetInfo info{};
  std::string messages;
  if (::IdentifyDataset(file, &info, messages, 0, nullptr, nullptr, nullptr, static_cast<int8_t>(digits), 1) == 0)
    return false;
  totalSeq = info.iTotalSeq;
  step = info.iSeqStep;
  return true;
}

int64_t CMainFrame::DocAdapter::FileLength(const std::string& file) const {
  // The error code is discarded; the caller gets only the length.
  int32_t err = 0;
  return GetFileLength(file.c_str(), &err);
}

bool CMainFrame::DocAdapter::AlwaysDownsample() const { return doc_.Prefs().bAlwaysDownsample != 0; }

void CMainFrame::DocAdapter::DownsampleLimits(int32_t& x, int32_t& y, int32_t& z) const {
  x = doc_.Prefs().iDownsampleLimitX;
  y = doc_.Prefs().iDownsampleLimitY;
  z = doc_.Prefs().iDownsampleLimitZ;
}

void CMainFrame::DocAdapter::SetResizeFactors(int64_t voxels, int64_t budget, double pixelX, double pixelY,
                                              double pixelZ) {
  // 1 on each axis means no resize; with no voxels or budget, or a factor of 1 or less, the
  // document gets 1, 1, 1.
  int32_t x = 1, y = 1, z = 1;
  if (voxels > 0 && budget > 0) {
    // Pixel sizes are narrowed to float for the resize routines.
    const auto px = float(pixelX), py = float(pixelY), pz = float(pixelZ);
    const int32_t factor = CalcResizeFactor(uint64_t(voxels), uint64_t(budget), px, py, pz);
    if (factor > 1) CalcAxisResizeFactors(&x, &y, &z, factor, px, py, pz);
  }
  doc_.SetResizeFactors(x, y, z);
}

bool CMainFrame::DocAdapter::InterruptAndWait(int rounds, bool raise) {
  return doc_.InterruptAndWait(rounds, raise ? 1 : 0) != 0;
}

bool CMainFrame::DocAdapter::StopLinkSession(bool ask) { return doc_.Services().shell->StopLinkSession(doc_, ask) != 0; }

bool CMainFrame::DocAdapter::CloseDataset(int releaseVolume, int resetPanes, int keepVoiList) {
  return doc_.CloseDataset(releaseVolume, resetPanes, keepVoiList);
}

bool CMainFrame::DocAdapter::OpenDataset(const std::string& file, int choice3D, bool keepVoiList, int digits,
                                         bool keepDisplayRange, bool interactive) {
  const int32_t result = doc_.OpenDataset(file.c_str(), choice3D, keepVoiList ? 1 : 0, static_cast<int8_t>(digits),
                                          keepDisplayRange, interactive);
  // An incomplete open still counts as a success.
  return result == kOpenDone || result == kOpenIncomplete;
}

std::string CMainFrame::DocAdapter::OpenFailureText() const { return doc_.OpenFailureText(); }

bool CMainFrame::DocAdapter::OpenDatasetWithDialog() {
  std::string messages;
  // The dialog's messages are discarded.
  return doc_.OpenDatasetWithDialog(messages, 0);
}

void CMainFrame::DocAdapter::QueueOpen(const std::string& path) {
  // Posted: it runs from the event loop the command runs in once the command has returned, never from a
  // loop nested inside it (the box that says where the dataset was saved), and waits while a read,
  // workers or a long operation (whose progress pump may run it) are still on.
  const int level = QThread::currentThread()->loopLevel();
  // With the frame as context, Qt drops the call if the frame is destroyed first.
  QTimer::singleShot(0, &frame_, [frame = &frame_, path, level] { frame->OpenWhenIdle(path, level); });
}

void CMainFrame::DocAdapter::UpdateRecentFiles(const std::string& file, int digits) {
  doc_.Services().shell->UpdateRecentFiles(doc_, file, static_cast<int8_t>(digits));
}

void CMainFrame::DocAdapter::ClearVoiList() { doc_.ClearVoiList(); }

void CMainFrame::DocAdapter::SetLoadOptions(int keepInMemory, int factorX, int factorY, int factorZ) {
  const DatasetState& ds = doc_.Dataset();
  // A factor of 0 or less keeps the current one, e.g. (0, 2, 0) over 1, 1, 3 gives 1, 2, 3; a
  // negative keepInMemory leaves that setting alone.
  doc_.SetResizeFactors(factorX > 0 ? factorX : ds.iResizeX, factorY > 0 ? factorY : ds.iResizeY,
                        factorZ > 0 ? factorZ : ds.iResizeZ);
  if (keepInMemory >= 0) doc_.SetKeepInMemory(keepInMemory != 0);
}

ISize CMainFrame::DocAdapter::ScreenSize() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // An empty size when there is no primary screen.
  return screen ? ISize{screen->size().width(), screen->size().height()} : ISize{};
}

void CMainFrame::DocAdapter::ShowWaitCursor(bool wait) {
  // Each true pushes an override cursor and each false pops one, so the calls must pair.
  if (wait)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// ---- the document for the animation ---------------------------------------------------------------

int32_t CMainFrame::AnimationAdapter::ViewingMode() const { return doc_.Dataset().ViewingMode; }
bool CMainFrame::AnimationAdapter::VolumeLoaded() const { return doc_.Dataset().b3DLoaded != 0; }
int32_t CMainFrame::AnimationAdapter::LoadedSlices() const { return doc_.Dataset().iNrSlice; }
int32_t CMainFrame::AnimationAdapter::ImageCount() const { return doc_.Dataset().dsInfoOrig.iTotalSeq; }
bool CMainFrame::AnimationAdapter::CoronalShown() const { return doc_.Prefs().bShowCoronal != 0; }
bool CMainFrame::AnimationAdapter::SagittalShown() const { return doc_.Prefs().bShowSagittal != 0; }
int32_t CMainFrame::AnimationAdapter::BinCount() const { return doc_.Dataset().nBins; }
int32_t CMainFrame::AnimationAdapter::CurrentBin() const { return doc_.View().iCurFrame; }
int32_t CMainFrame::AnimationAdapter::ImageIndex() const { return doc_.View().iCurSeq; }
int32_t CMainFrame::AnimationAdapter::FirstIndex() const { return doc_.Dataset().dsInfoOrig.iFirstSeq; }
int32_t CMainFrame::AnimationAdapter::LastIndex() const {
  // First index plus (count - 1) steps, e.g. first 5, 10 images, step 2 gives 5 + 9 * 2 = 23.
  return doc_.Dataset().dsInfoOrig.iFirstSeq + (doc_.Dataset().dsInfoOrig.iTotalSeq - 1) * SequenceStep();
}
int32_t CMainFrame::AnimationAdapter::SequenceStep() const {
  // A step of 0 or less is read as 1.
  return doc_.Dataset().dsInfoOrig.iSeqStep > 0 ? doc_.Dataset().dsInfoOrig.iSeqStep : 1;
}
uint8_t CMainFrame::AnimationAdapter::Speed() const { return doc_.Prefs().nAnimationFps; }
uint8_t CMainFrame::AnimationAdapter::Axis() const { return doc_.Prefs().iAnimationAxis; }
void CMainFrame::AnimationAdapter::SetAxis(uint8_t axis) {
  doc_.EditPrefs([&](Preferences& p) { p.iAnimationAxis = axis; });
}
// The direction is kept in bAnimationCyclic.
int32_t CMainFrame::AnimationAdapter::Direction() const { return doc_.Prefs().bAnimationCyclic; }
void CMainFrame::AnimationAdapter::SetDirection(int32_t direction) {
  doc_.EditPrefs([&](Preferences& p) { p.bAnimationCyclic = direction; });
}
// The document's 2D image routine with the title refreshed, and its 3D step with refresh.
bool CMainFrame::AnimationAdapter::ShowImage(int32_t index, int32_t direction, bool binFlag, int32_t bin) {
  // Goes through UpdateTitle with the index, direction and bin; a nonzero result counts as shown.
  return doc_.UpdateTitle(1, index, direction, binFlag ? 1 : 0, bin, 1) != 0;
}
void CMainFrame::AnimationAdapter::StepAnimation(int axis) { doc_.StepAnimation(axis, 1, 1, 0); }
bool CMainFrame::AnimationAdapter::HasGatingRois() const { return doc_.View().bGatingActive != 0; }
void CMainFrame::AnimationAdapter::UpdateGating() {
  // Nothing happens without a gating pane.
  if (gating_) gating_->ImageShown();
}

// ---- the profile pane ----

CurveSet* CMainFrame::DocAdapter::ProfileCurves() {
  // Null while the frame has no profile pane.
  return frame_.ProfilePane() ? &frame_.ProfilePane()->cwProfile.set : nullptr;
}

bool CMainFrame::DocAdapter::ProfileFixedRange() const {
  return frame_.ProfilePane() && frame_.ProfilePane()->bGlobalScale != 0;
}

bool CMainFrame::DocAdapter::ProfileStatisticsOption() const {
  return frame_.ProfilePane() && frame_.ProfilePane()->bShowStatistics != 0;
}

void CMainFrame::DocAdapter::SetProfileRange(float xMin, float xMax, float yMin, float yMax, bool fixed) {
  CProfileDlg* pane = frame_.ProfilePane();
  if (!pane) return;
  // The range is passed with !fixed, and the curves are repainted immediately.
  pane->cwProfile.set.SetCurveRange(!fixed, &xMin, &xMax, &yMin, &yMax);
  pane->cwProfile.repaint();
}

void CMainFrame::DocAdapter::SetProfileLengthText(const std::string& text) {
  if (CProfileDlg* pane = frame_.ProfilePane()) pane->SetInfoText(text);
}

void CMainFrame::DocAdapter::SetProfileLegend(bool withStatistics) {
  if (CProfileDlg* pane = frame_.ProfilePane()) pane->cwProfile.ShowCurveStatistics(withStatistics, true);
}

// A close: the profile pane takes the statistics preference again, the side image and the navigator reset.
void CMainFrame::DocAdapter::DatasetClosed(int32_t what) {
  // On each close the pane takes the statistics preference again; only the description bit clears
  // the side image, while the navigator is always reset.
  if (CProfileDlg* pane = frame_.ProfilePane()) pane->bShowStatistics = doc_.Prefs().bProfileStats != 0 ? 1 : 0;
  if (what & kClosedDescription) ClearSprImage(true, false);
  ResetNavigator(true);
}
