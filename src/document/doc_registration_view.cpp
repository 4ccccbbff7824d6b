// The document as the display of a registration: in 3D the target's first channel, in the common matrix,
// stands for the dataset while the registration views are shown; in 2D the registration's pane shows its
// two images and the document holds none.
#include "dataset/file_names.h"
#include "document/doc_access.h"
#include "document/document_services.h"
#include "document/pallaskop_doc.h"

bool CPallaskopDoc::EnterRegistration3DView(const Registration3DGeometry& g) {
  if (!CloseDataset(1, 1, 0)) return false;
  ViewingMode = kView3DReg;
  EditPrefs([](Preferences& p) {
    p.bShowCoronal = 1;
    p.bShowSagittal = 1;
  });
  iVolWidth = iSrcWidth = g.width;
  iVolHeight = iSrcHeight = g.height;
  iNrSlice = g.depth;
  fPixelSizeX = g.pixelSizeX;
  fPixelSizeY = g.pixelSizeY;
  fPixelSizeZ = g.pixelSizeZ;
  iResizeX = iResizeY = iResizeZ = 1;
  sFileName = g.file;
  acqRecord = g.acquisition;
  recRecord = g.reconstruction;
  nSeqDigits = uint8_t(g.digits);
  if (sFileName.size() > 4) services_.shell->UpdateRecentFiles(*this, sFileName, g.digits);
  SetFitToScreen(true);
  SetZoomPercent(100);
  SetRegistrationPoint(g.point[0], g.point[1], g.point[2]);
  return true;
}

void CPallaskopDoc::SetRegistrationPoint(int32_t x, int32_t y, int32_t z) {
  CheckNotInHostCall("SetRegistrationPoint");
  ViewState& view = MutableView(*this);
  view.iPoiX = x;
  view.iPoiY = y;
  view.iPoiZ = z;
}

void CPallaskopDoc::SetSequenceDigits(int32_t digits) {
  if (IsValidDigitCount(digits)) nSeqDigits = uint8_t(digits);
}

bool CPallaskopDoc::EnterRegistration2DView() {
  if (!CloseDataset(1, 1, 0)) return false;
  ViewingMode = kView2DReg;
  return true;
}

void CPallaskopDoc::Registration2DShown(const std::string& targetFile) {
  SetFitToScreen(true);
  SetZoomPercent(100);
  if (targetFile.size() > 4 && ViewingMode >= 1 && ViewingMode <= 7)
    services_.shell->UpdateRecentFiles(*this, targetFile, int8_t(nSeqDigits));
}
