// Construction, destruction and closing a dataset; the busy and reading states; interrupting workers.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <new>
#include <thread>

#include "document/doc_sleep.h"
#include "document/pallaskop_doc.h"
#include "platform/call_checks.h"
#include "platform/paths.h"
#include "platform/registry_store.h"
#include "platform/worker_pool.h"

namespace {

// The folder of the running program, without its trailing separator; empty when it cannot be read.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<size_t>(n));
  const size_t slash = platform::LastSeparator(exe);
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace

uint8_t MachineWorkerCount() {
  return uint8_t(std::clamp<int32_t>(platform::UsableProcessors(), 1, kMaxWorkers));
}

CPallaskopDoc::CPallaskopDoc(IDocumentHost* host, DocumentServices services)
    : host_(host), services_(std::move(services)) {
  services_.FillDefaults();
  SetDefaultWindowSize();

  pPalette.reset(new (std::nothrow) RgbQuad[256]());
  nPaletteEntries = pPalette ? 256 : 0;

  sTempDir = platform::DefaultTempFolder();
  sProgramFolder = ProgramFolder();
  // Settings files belong to the user, beside the registry file: the program's folder is an installation
  // or build folder, often not writable. A folder the user chose is read with the preferences below.
  sSystemFolder = platform::RegistryFolder();
  sAnnotationIni = platform::JoinPath(sSystemFolder, "PK_Annotation.ini");

  ResetDatasetBuffers();
  distancePoints.clear();
  FreeVoiList(voiList);
  FreeGatingRoiList(gatingRois);

  services_.shell->ReadPreferences(*this);
  gatingRois.iShape = gating.roiShape;
}

CPallaskopDoc::~CPallaskopDoc() {
  // The kept worker threads end before anything they could reach goes (they are idle: every job has
  // returned).
  EndKeptThreads();
  CloseDataset(1, 1, 0);
  pPalette.reset();
  services_.shell->SavePreferences(*this, false);
}

void CPallaskopDoc::SetDefaultWindowSize() {
  const ISize screen = host_ ? host_->ScreenSize() : ISize{};
  iWindowW = static_cast<int32_t>(0.8 * screen.cx);
  iWindowH = static_cast<int32_t>(0.6 * screen.cy);
}

bool CPallaskopDoc::CloseDataset(int32_t releaseVolume, int32_t resetPanes, int32_t keepVoiList) {
  CheckNotInHostCall("CloseDataset");
  // Workers read the volume, the pages and the slice buffers: a close that arrives while they run (from
  // a progress pump, say) must not free them under their feet.
  if (WorkerBusy.load() != 0) return false;
  const bool hasView = HasView();
  const bool hasFrame = HasFrame();

  services_.shell->StopLinkSession(*this, false);
  nSeqDigits = 4;
  iRoiState = 0;


  if (releaseVolume) {
    fScrollCentreX = fScrollCentreY = 0.5f;
    memSecond.CloseMapping();
    memMain.CloseMapping();
    pMemBins.reset();
    nMemBins = 0;
    pMemBins2.reset();
    nMemBins2 = 0;
    pVolume.reset();
    bVolumeInRam = 0;
  }
  FreeSliceBuffers(1, 1, 1);

  if (keepVoiList) {
    KeepVoiListForReopen();
  } else {
    UpdateAnnotationInfo(true, false);
    if (hasView) ShowDisplayChange(kDisplayInfoPane);
    ResetDatasetBuffers();
    orient.ResetFrame();
    fInPlaneAngle = 0;
    ClearDatasetDescription();
  }

  SetDefaultWindowSize();
  b3DLoaded = 0;
  ViewingMode = kViewNone;
  iCurSeq = 0;
  iPoiX = iPoiY = iPoiZ = 0;
  if (!keepVoiList) iCurFrame = 0;
  iSeqFirst = iSeqStep = iSeqCount = 0;
  bMultiSlice = 0;
  fPixelSizeX = fPixelSizeY = fPixelSizeZ = -1.0f;
  fPixelSize2DX = fPixelSize2DY = 1.0f;
  iSlicesLoaded = 0;
  pHistogram3D.reset();
  pHistogram2D.reset();
  nPaletteEntries = 0;
  std::fill(std::begin(imageMakerInfo), std::end(imageMakerInfo), uint8_t{0});
  imageTiffTags = TiffTagRecord{};
  FreeGatingRoiList(gatingRois);
  bGatingActive = bGatingEdit = 0;
  for (int32_t& flag : gatingCurveFlags) flag = 1;

  const int32_t closed = (resetPanes ? kClosedProfile : 0) | (releaseVolume ? kClosedImages : 0) |
                         (keepVoiList ? 0 : kClosedDescription);
  Notify([closed](IDocumentEvents& s) { s.DatasetClosed(closed); });
  if (hasFrame) ResetFrameAfterClose();
  return true;
}

// The description of the open dataset, back to "no dataset".
void CPallaskopDoc::ClearDatasetDescription() {
  acqRecord = AcquisitionRecord{};
  recRecord = ReconstructionRecord{};
  dsInfoOrig = DatasetInfo{};
  dsInfoOrig.iSeqStep = 1;
  pInterfile.reset();
  pRawHeader.reset();
  fWindowLow = fWindowHigh = 0;
  fDataMin = fDataMax = 0;
  ValueUnit = kUnitGrey;
  sFileName.clear();
  nBins = nBinsTotal = 1;
  nBinKind = 0;
  nSeqDigits = 4;
  binPresent.fill(0);
  distancePoints.clear();
  FreeVoiList(voiList);
}

// The same dataset is opened again, perhaps with other down-sampling factors: the VOI list follows them.
void CPallaskopDoc::KeepVoiListForReopen() {
  const int32_t resize[3] = {iResizeX, iResizeY, iResizeZ};
  const bool sameFactors = voiList.downsampling[0] == resize[0] && voiList.downsampling[1] == resize[1] &&
                           voiList.downsampling[2] == resize[2];
  if (voiList.count > 0 && !sameFactors) {
    const VoiList old = voiList;
    for (int axis = 0; axis < 3; ++axis) {
      voiList.downsampling[axis] = resize[axis];
      // The entries are expressed in the volume the new factors give.
      if (voiList.globalDims[axis] > 0 && resize[axis] > 0)
        voiList.currentDims[axis] = voiList.globalDims[axis] / resize[axis];
    }
    voiList.entries.clear();
    voiList.capacity = 0;
    voiList.count = 0;
    if (services_.voi->CopyVoiList(*this, old, voiList) < old.count) FreeVoiList(voiList);
  }
  if (voiList.count > 0) iRoiState = 1;
}

void CPallaskopDoc::ResetFrameAfterClose() {
  for (FramePane pane : {FramePane::kNavigation3D, FramePane::kMultiVoi, FramePane::kGatingSort})
    if (host_->IsPaneVisible(pane)) host_->ShowPane(pane, false);
  services_.projection->ResetGatingCurves(*this);
}

bool CPallaskopDoc::ResetDatasetBuffers() {
  if (WorkerBusy.load() != 0) return false;
  bOverlay = 0;
  if (pMemSecondary) pMemSecondary->CloseMapping();
  pMemSecondary.reset();
  pOverlaySetup.reset();
  pLayerColors.reset();
  nLayerColors = 0;
  pDsInfoSecondary.reset();
  for (std::string& name : sSecondaryNames) name.clear();
  for (std::string& label : sChannelLabels) label.clear();
  return true;
}

bool CPallaskopDoc::FreeSliceBuffers(int32_t tra, int32_t cor, int32_t sag) {
  if (WorkerBusy.load() != 0) return false;
  if (tra) pSliceTRA.reset();
  if (cor) pSliceCOR.reset();
  if (sag) pSliceSAG.reset();
  return true;
}

void CPallaskopDoc::DeleteContents() {
  InterruptFlag.exchange(1);
  DocSleep(50);
  for (int round = 0; WorkerBusy.load() != 0 && round < 6; ++round) {
    InterruptFlag.exchange(1);
    DocSleep(100);
  }
}

int32_t CPallaskopDoc::InterruptAndWait(int32_t rounds, int32_t raise) {
  for (int32_t round = 0; WorkerBusy.load() != 0 && round < rounds; ++round) {
    if (raise) InterruptFlag.exchange(1);
    DocSleep(100);
  }
  return WorkerBusy.load() == 0 ? 1 : 0;
}

std::unique_ptr<platform::ProgressWindow> CPallaskopDoc::MakeProgressWindow(std::string stopCaption) const {
  return platform::MakeProgressWindow({host_ ? host_->MainWindow() : nullptr, std::move(stopCaption)});
}

void CPallaskopDoc::SetBusyState(int32_t busy, const char* text) {
  BusyFlag.exchange(busy);
  sBusyText = text ? text : "";
  // The busy text is part of the frame's caption ("Please wait. ..."): it goes with the busy state.
  if (HasFrame()) ShowDisplayChange(kDisplayEnabled | kDisplayTitle);
}

// While a dataset is read the panes, the image-control pane and the navigator wait and dropped files
// are refused, as while the views are cut.
void CPallaskopDoc::SetReadingState(int32_t reading) {
  ReadingFlag.exchange(reading);
  LockViewInput(reading != 0);
}


void CPallaskopDoc::CheckNotInHostCall(const char* what) const {
  if (host_.Depth() == 0 || !platform::CallChecksOn()) return;
  platform::ReportCallCheck(std::string("the document was entered (") + what + ") from inside one of its host calls (" +
                            std::to_string(host_.Depth()) + " in progress)");
}
