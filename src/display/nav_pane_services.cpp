// The image-control pane's calls of the document and of the frame and view through its host.
#include "display/nav_controls.h"
#include "display/data_range_dlg.h"
#include "document/pallaskop_doc.h"

namespace {

// Without a document there is no host. Each forwarder below then does nothing or returns 0.
IDocumentHost* HostOf(CPallaskopDoc* doc) { return doc ? doc->Host() : nullptr; }

}  // namespace

int32_t NavPaneServices::UpdateTitle(int32_t reload, int32_t seq, int32_t step, int32_t stepBins, int32_t bin,
                                     int32_t retitle) {
  // The step argument gives the direction of the move. A bin of -1 keeps the current frame.
  return doc_ ? doc_->UpdateTitle(reload, seq, step, stepBins, bin, retitle) : 0;
}

int32_t NavPaneServices::SetPointOfInterest(int32_t x, int32_t y, int32_t z, int32_t redraw, int32_t bin,
                                            int32_t broadcast) {
  return doc_ ? doc_->SetPointOfInterest(x, y, z, redraw, bin, broadcast) : 0;
}

void NavPaneServices::SetColorScale(int32_t type, int32_t low, int32_t high, int32_t gamma) {
  if (doc_) doc_->SetColorScale(type, low, high, gamma);
}

int32_t NavPaneServices::CreateSprFile(const std::string& path, uint8_t digits) {
  // A non-zero result means the SPR file was created, and the pane then loads it.
  return doc_ ? doc_->CreateSprFile(path, nullptr, digits) : 0;
}

void NavPaneServices::LoadSprImage() {
  if (doc_) doc_->LoadSprImage(false);
}

void NavPaneServices::StopAnimation(int32_t waitMs) {
  if (IDocumentHost* host = HostOf(doc_)) host->StopAnimation(waitMs);
}

void NavPaneServices::SetStatusText(int32_t pane, const std::string& text) {
  if (IDocumentHost* host = HostOf(doc_)) host->SetStatusText(pane, text);
}

bool NavPaneServices::ViewShowsColour() const {
  // The host is used only after HasView confirms a view. Without one the image counts as grey.
  return doc_ && doc_->HasView() && doc_->Host()->PaneStateOf(DocPane::k2D).colour;
}

const CDib* NavPaneServices::ViewBitmap() const {
  // Without a view, no bitmap is returned and the bar's palette stays unchanged.
  return doc_ && doc_->HasView() ? doc_->Host()->PaneImagesOf(DocPane::k2D).bitmap : nullptr;
}

void NavPaneServices::RunDataRangeDialog() {
  if (!doc_) return;
  IDocumentHost* host = HostOf(doc_);
  ::RunDataRangeDialog(*doc_, host ? host->MainWindow() : nullptr);
}

// The image number is not used. The projection service is given only the document, and only when
// it exists.
void NavPaneServices::ImageNumberShown(int32_t) {
  if (doc_ && doc_->Services().projection) doc_->Services().projection->ImageShown(*doc_);
}
