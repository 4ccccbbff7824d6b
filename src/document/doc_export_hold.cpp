// What the exports need of the document beyond its accessors: the pages of the volume shown, and a hold
// that keeps the volume and the 2D pane where they are while an export pumps messages.
#include "document/pallaskop_doc.h"
#include "document/volume_storage.h"
#include "platform/message_pump.h"

MemManager* CPallaskopDoc::ShownVolumePages() {
  const int32_t bin = nBins > 1 && iCurFrame < nBins ? iCurFrame : 0;
  MemManager* pages = BinPages(*this, bin);
  return pages && pages->PageCount() > 0 ? pages : nullptr;
}

bool CPallaskopDoc::BeginExportHold() {
  if (platform::LongOperationRunning()) return false;
  int32_t idle = 0;
  if (!WorkerBusy.compare_exchange_strong(idle, kExportBusyMark)) return false;
  exportReadingBefore_ = ReadingFlag.load();
  SetReadingState(2);
  return true;
}

void CPallaskopDoc::EndExportHold() {
  SetReadingState(exportReadingBefore_);
  WorkerBusy.store(0);
}
