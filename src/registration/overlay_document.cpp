// The overlay composition over the program's document (see overlay_document.h).
#include "registration/overlay_document.h"

#include <cstring>
#include <vector>

#include "formats/display_bitmap.h"
#include "formats/io_errors.h"
#include "imaging/image.h"
#include "ui/sim_prog_dlg.h"

namespace {

// The progress window of a long composition, centred on the main window.
class DialogProgress : public OverlayProgress {
 public:
  explicit DialogProgress(QWidget* parent) {
    // The window is created, tied to the main taskbar owner, placed and shown at once, so it
    // appears before the first Show.
    dialog_.Create(CSimProgDlg::kTemplateId, parent);
    dialog_.StartProgress(platform::MainTaskbarOwner(), true);
    dialog_.PlaceProgressDialog(0);
    dialog_.ShowWindow();
  }
  // Pumping messages keeps the window responsive, and a non-zero return is taken as a request to
  // stop.
  bool StopRequested() override { return dialog_.PumpMessages() != 0; }
  void Show(int32_t percent, const std::string& text) override {
    dialog_.SetText(text);
    dialog_.SetProgressPercent(percent);
  }

 private:
  CSimProgDlg dialog_;
};

}  // namespace

// Overlay mode needs both the flag and a setup; a flag without a setup counts as off.
bool DocumentOverlaySource::OverlayMode() const { return doc_.Dataset().bOverlay != 0 && doc_.Dataset().pOverlaySetup != nullptr; }
const DatasetInfo* DocumentOverlaySource::PrimaryRecord() const { return &doc_.Dataset().dsInfoOrig; }
const DatasetInfo* DocumentOverlaySource::SecondaryRecord() const { return doc_.Dataset().pDsInfoSecondary.get(); }
std::string DocumentOverlaySource::CurrentFile() const { return doc_.Dataset().sFileName; }
int8_t DocumentOverlaySource::SequenceDigits() const { return int8_t(doc_.Dataset().nSeqDigits); }
std::string DocumentOverlaySource::SecondaryFile(int32_t i) const {
  // An index outside 0..kMaxOverlayLayers-1 gives an empty name instead of reading past the array.
  return i >= 0 && i < kMaxOverlayLayers ? doc_.Dataset().sSecondaryNames[size_t(i)] : std::string();
}
uint32_t DocumentOverlaySource::LayerColour(int32_t i) const {
  // A colour needs an index below nLayerColors and a colour array; anything else gives 0.
  return i >= 0 && i < doc_.Dataset().nLayerColors && doc_.Dataset().pLayerColors ? uint32_t(doc_.Dataset().pLayerColors[size_t(i)]) : 0u;
}

int32_t DocumentOverlaySource::ReadSlice(const std::string& file, int32_t bytes, uint8_t* out, int32_t width,
                                         int32_t height) {
  // Some readers (bitmaps) give rows padded to 4 bytes: read such rows apart, then pack them.
  const size_t row = size_t(bytes) * size_t(width), padded = size_t(PaddedRowBytes(width, 8 * bytes));
  std::vector<uint8_t> scratch;
  uint8_t* target = out;
  // When the padded row is longer than the packed row, the read goes into a scratch buffer of
  // padded rows; otherwise it goes straight into `out`.
  if (padded != row) {
    scratch.resize(padded * size_t(height));
    target = scratch.data();
  }
  int32_t error = 0;
  // A failure that reports no error code becomes kErrInvalidFile, so any failed read returns
  // non-zero.
  if (!doc_.ReadImageData(file.c_str(), bytes, target, width, height, nullptr, nullptr, nullptr, &error,
                          int32_t(padded), 0, nullptr, 1, 0, 100))
    return error != 0 ? error : kErrInvalidFile;
  // Copies the first `row` bytes of each padded row, dropping the padding.
  if (target != out)
    for (int32_t y = 0; y < height; ++y) std::memcpy(out + size_t(y) * row, target + size_t(y) * padded, row);
  return 0;
}

std::unique_ptr<OverlayProgress> DocumentOverlaySource::OpenProgress() {
  // Without a host, the progress window has no parent.
  return std::make_unique<DialogProgress>(doc_.Host() ? doc_.Host()->MainWindow() : nullptr);
}

bool DocumentOverlayView::Ready() const { return doc_.HasView(); }

uint8_t* DocumentOverlayView::PrepareColourPane(int32_t width, int32_t height, float pixelSizeMmX,
                                                float pixelSizeMmY, const std::vector<OverlayLegendLine>& legend,
                                                size_t& stride) {
  IDocumentHost& host = *doc_.Host();
  // The pane is cleared and given the legend lines before its bitmap is rebuilt.
  host.ClearImage(DocPane::k2D, false, false);
  std::vector<OverlayTextLine> lines;
  for (const OverlayLegendLine& line : legend) lines.push_back({line.text, line.colour});
  host.SetOverlayTexts(DocPane::k2D, lines);
  // The pane takes micrometres and the bitmap millimetres, so 0.001 mm is set as 1.0 on the pane.
  host.SetPanePixelSize(DocPane::k2D, pixelSizeMmX * 1000.0f, pixelSizeMmY * 1000.0f, 0);
  CDib* dib = host.PaneImagesOf(DocPane::k2D).bitmap;
  if (!dib) return nullptr;
  // A 24-bit bitmap receives the RGB composition. A missing bitmap or pixel buffer returns null.
  dib->Create(ISize{width, height}, 24, ColorScaleType(0), 0, 255, -1, -1, 50, 0, nullptr);
  dib->SetPixelSize(pixelSizeMmX, pixelSizeMmY);
  if (!dib->Pixels()) return nullptr;
  // The stride comes from the bitmap, since its rows may be wider than width * 3.
  stride = dib->GetRowBytes();
  return dib->Pixels();
}

int32_t DocumentOverlayView::CurrentSlice() const { return doc_.View().iCurSeq; }

void DocumentOverlayView::SetShownSlice(int32_t slice, int32_t width, int32_t height, float pixelSizeX,
                                        float pixelSizeY) {
  doc_.ShowOverlayPlane(slice, width, height, pixelSizeX, pixelSizeY);
}

std::string DocumentOverlayView::LegendText(int32_t i) const {
  return i >= 0 && i < kMaxOverlayLayers ? doc_.Dataset().sChannelLabels[size_t(i)] : std::string();
}

bool DocumentLayerPane::Ready() const { return doc_.HasView() && doc_.Host(); }

void DocumentLayerPane::Clear() { doc_.Host()->ClearImage(DocPane::k2D, false, false); }

bool DocumentLayerPane::ReadHeader(const std::string& file, BitmapInfoHeader& header) {
  std::string ignored;
  return doc_.ReadImageFileInfo(file, ignored, &header, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                int8_t(doc_.Dataset().nSeqDigits), 100) != 0;
}

uint8_t* DocumentLayerPane::PrepareGreyPane(int32_t width, int32_t height, float pixelSizeX, float pixelSizeY,
                                            size_t& stride) {
  IDocumentHost& host = *doc_.Host();
  host.SetPanePixelSize(DocPane::k2D, pixelSizeX, pixelSizeY, 0);
  // The current slice is shown with the new size before its bitmap is rebuilt.
  doc_.ShowOverlayPlane(doc_.View().iCurSeq, width, height, pixelSizeX, pixelSizeY);
  CDib* dib = host.PaneImagesOf(DocPane::k2D).bitmap;
  if (!dib) return nullptr;
  dib->Create(ISize{width, height}, 8, ColorScaleType(0), 0, 255, -1, -1, 50, 0, nullptr);
  // Here the sizes arrive in micrometres: the pane takes them as given and the bitmap gets
  // millimetres, the reverse of PrepareColourPane.
  dib->SetPixelSize(pixelSizeX / 1000.0f, pixelSizeY / 1000.0f);
  if (!dib->Pixels()) return nullptr;
  stride = dib->GetRowBytes();
  return dib->Pixels();
}

uint16_t* DocumentLayerPane::PrepareSource16(int32_t width, int32_t height) {
  CImg16* source = doc_.Host()->NewPaneSource(DocPane::k2D, 16).source16;
  if (!source) return nullptr;
  *source = CImg16(width, height, 1);
  // The pane's 16-bit source is replaced by a blank image of the given size, and an empty result
  // gives null.
  return source->IsEmpty() ? nullptr : source->Row(0);
}

int32_t DocumentLayerPane::ReadLayer(const std::string& file, int32_t bytes, uint8_t* out, int32_t width,
                                     int32_t height, size_t stride, const OverlaySetup* setup) {
  int32_t error = 0;
  // Unlike ReadSlice, this reads straight into `out` with the caller's stride and passes the setup
  // on to the reader.
  if (doc_.ReadImageData(file.c_str(), bytes, out, width, height, nullptr, nullptr, nullptr, &error, int32_t(stride),
                         0, setup, 0, 0, 100))
    return 0;
  return error != 0 ? error : kErrInvalidFile;
}

void DocumentLayerPane::ApplyWindow(int32_t low, int32_t high) {
  doc_.Host()->ApplyContrast(DocPane::k2D, low, high, 50);
}

void DocumentLayerPane::Finish() {
  // The image's size may differ from the last one shown: the view lays its panes out for it.
  doc_.ShowDisplayChange(kDisplayLayout);
  doc_.Host()->RedrawPane(DocPane::k2D, false);
}

bool OverlayServices::RunChannelOverlayDialog(CPallaskopDoc& doc, const OverlayProposal& proposal,
                                              OverlaySetup& setup, OverlayDialogAnswer& answer) {
  // Without a dialog function the request is declined by returning false.
  return dialog_ && dialog_(doc, proposal, setup, answer);
}

bool OverlayServices::ShowOverlaySlice(CPallaskopDoc& doc, int32_t slice, std::string& messages) {
  // Without a setup, the message is appended and nothing is drawn.
  if (!doc.Dataset().pOverlaySetup) {
    messages += "Image overlapping is not properly initialized.";
    return false;
  }
  DocumentOverlaySource source(doc);
  DocumentOverlayView view(doc);
  const OverlaySetup setup = *doc.Dataset().pOverlaySetup;
  const bool shown = ::ShowOverlaySlice(source, view, setup, slice, messages) != 0;
  // The pane is redrawn whether or not the slice was shown.
  if (doc.Host()) doc.Host()->RedrawPane(DocPane::k2D, false);
  return shown;
}

int32_t OverlayServices::ComposeOverlayImages(CPallaskopDoc& doc, std::string& messages, const OverlaySetup& setup,
                                              int32_t first, int32_t end, const std::string& outputName,
                                              uint8_t* rgb, size_t stride, const OverlayMaskPlace* masks) {
  DocumentOverlaySource source(doc);
  // The mask place is copied only when masks are given. The flag in the targets tells the
  // composition whether to use it.
  OverlayTargets targets{rgb, stride, outputName, masks != nullptr, {}};
  if (masks) targets.maskPlace = *masks;
  return ::ComposeOverlayImages(source, messages, setup, first, end, targets);
}

void InstallOverlayServices(CPallaskopDoc& doc, OverlayServices::ChannelDialog dialog) {
  // Replaces any overlay services the document held before.
  doc.Services().overlay = std::make_unique<OverlayServices>(std::move(dialog));
}
