// The 2D registration pane in the main view: Load onto the common grid as the single pane's two layers,
// the display of target, reference or fusion through the transform, the search run and the saving of
// the transformed images.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "dataset/file_names.h"
#include "display/pallaskop_view.h"
#include "document/document_host.h"
#include "document/pallaskop_doc.h"
#include "formats/bmp.h"
#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/qt/modal_dialog.h"
#include "registration/reg2d_dlg.h"
#include "registration/reg_option_dlg.h"
#include "registration/reg_colour_controls.h"
#include "registration/registration_run.h"
#include "ui/curve_win.h"
#include "ui/sim_prog_dlg.h"

namespace {

// 3 bytes per pixel gives an RGB layer, 2 a 16-bit layer, and any other value an 8-bit palette
// layer.
int32_t LayerType(int32_t bytesPerPixel) {
  return bytesPerPixel == 3 ? kLayerRgb : bytesPerPixel == 2 ? kLayer16 : kLayerPalette8;
}

}  // namespace

// The main view's 2D pane, or nullptr when there is no view.
CImageWinEx* C2DRegDlg::MainPane() const {
  CPallaskopView* view = View();
  return view ? &view->pane2D : nullptr;
}

// Modes: 0 target, 1 reference, 2 fusion; an out-of-range mode keeps the current one. Returns
// false, after emptying the panes and refreshing the controls, when there is no document or pane
// or the images are not loaded.
bool C2DRegDlg::ShowInMainView(int mode, bool keepHistogram, bool redrawAll) {
  CPallaskopDoc* doc = Document();
  CImageWinEx* pane = MainPane();
  if (!doc || !pane) return false;
  if (mode >= 0 && mode <= 2) session_.displayMode = mode;
  mode = session_.displayMode;
  if (!session_.ready) {
    load_->setEnabled(session_.FilesChosen() && !session_.ready);
    View()->EmptyPanes(true);
    colour_->ClearHistogram();
    UpdateDisplayControls(reg2d::kKeepMode);
    return false;
  }
  ImagePaneModel& m = pane->Model();
  // The fusion is drawn as a 24-bit bitmap, so the model is switched to RGB only in mode 2.
  m.bRgb = mode == 2 ? 1 : 0;
  {
    // Selecting the row under the blocker keeps OnListItemChanged from calling back into this
    // method.
    const QSignalBlocker quiet(list_);
    list_->setCurrentItem(list_->topLevelItem(reg2d::Reg2DSession::ModeRow(mode)));
  }
  const reg2d::Reg2DImage& grid = session_.common;
  const ISize size{grid.width, grid.height};
  if (mode == 2) {
    for (int s : {reg2d::kTarget, reg2d::kReference})
      m.SetChannelWeight(session_.image[size_t(s)].weight, 1, s == reg2d::kReference);
    m.dib.Create(size, 24, 0, 0, 255, -1, -1, 50, 0, nullptr);
  } else {
    const bool reference = mode == 1;
    const reg2d::Reg2DImage& im = session_.image[size_t(reference ? reg2d::kReference : reg2d::kTarget)];
    const uint32_t c = im.layerColour;
    // The low byte of layerColour goes to the first field, the next byte to the second, the third
    // byte to the third, and the top byte is dropped: 0x00FF8000 gives {0x00, 0x80, 0xFF, 0}.
    const RgbQuad colour{uint8_t(c & 0xFF), uint8_t(c >> 8 & 0xFF), uint8_t(c >> 16 & 0xFF), 0};
    // A 24-bit bitmap for an RGB image, 8-bit otherwise; only the reference gets the tint colour.
    m.dib.Create(size, im.bytesPerPixel == 3 ? 24 : 8, im.paletteType, im.displayLow, im.displayHigh, -1, -1,
                 im.gamma, 0, reference ? &colour : nullptr);
    const int32_t tint = int32_t(c);
    m.SetChannelRange(im.rangeLow, im.rangeHigh, im.displayLow, im.displayHigh, 1, im.gamma, reference, &tint);
    m.SetChannelPalette(im.paletteType, im.palette.empty() ? nullptr : im.palette.data(), 1, reference);
  }
  // The controls are rebuilt before blending unless the caller asked to keep the histogram.
  if (!keepHistogram) UpdateDisplayControls(mode);
  m.dib.SetPixelSize(grid.pixelSizeX, grid.pixelSizeY);
  const reg2d::Reg2DTransform& t = session_.regTransform;
  // The session's transform is copied into the model on every showing, so a change to regTransform
  // appears only after another ShowInMainView.
  m.targetXform = LayerTransform{t.shiftX, t.shiftY, t.rotation, t.scaleX, t.scaleY};
  if (redrawAll) doc->UpdateAnnotationInfo(false, true);
  float scale = 1.0f;
  // BlendLayers draws the chosen mode into the display bitmap that repaint then shows.
  m.BlendLayers(mode, 0, &scale, session_.fusionVariant, 0, 0, 50, nullptr, nullptr);
  pane->repaint();
  if (redrawAll) {
    if (CPallaskopView* view = View()) view->paneInfo.update();
  }
  return true;
}

void C2DRegDlg::OnLoad() {
  // The check boxes are read into the session here because the flips are only applied when the
  // images are loaded.
  session_.flipX = flipX_->isChecked();
  session_.flipY = flipY_->isChecked();
  session_.useTargetResolution = useTarget_->isChecked();
  if (CPallaskopDoc* doc = Document()) session_.rgbToGrey = doc->Dataset().iRgbToGray;
  std::string messages;
  if (LoadToMainDisplay(messages)) {
    load_->setEnabled(false);
    flipX_->setEnabled(false);
    flipY_->setEnabled(false);
    session_.commonWidth = session_.common.width;
    session_.commonHeight = session_.common.height;
  } else if (!session_.UserCancelled(messages) && messages.find("interruption") == std::string::npos) {
    platform::MessageBox("Failed load images to main display: \n" + messages, "Attention!");
  }
  // Save follows the session's ready state, which the load just set.
  save_->setEnabled(session_.ready);
  FillDatasetList(reg2d::kKeepMode);
  SetTitle();
}

bool C2DRegDlg::LoadToMainDisplay(std::string& messages) {
  messages.clear();
  CPallaskopDoc* doc = Document();
  CImageWinEx* pane = MainPane();
  CPallaskopView* view = View();
  if (!doc || !pane || !view) {
    messages += "Not ready: null pointer.\n";
    return false;
  }
  // The session stays not ready until both layers are in the pane; any early return leaves it that
  // way.
  session_.ready = false;
  if (!session_.LoadBoth(messages)) return false;
  if (!doc->EnterRegistration2DView()) {
    messages += "Not ready: null pointer.\n";
    return false;
  }
  ImagePaneModel& m = pane->Model();
  m.ClearImage(false, false);
  m.bKeep8BitSource = 1;
  m.SetAnnotation(&doc->Dataset().annotation);
  m.fMaxRotStep = session_.rotationStep;
  const reg2d::Reg2DImage& grid = session_.common;
  bool ok = true;
  // Both images, resampled onto the common grid, go into the one pane as its two layers, the
  // reference flagged as such. The first failure stops the loop.
  for (int s : {reg2d::kTarget, reg2d::kReference}) {
    const reg2d::Reg2DImage& im = session_.image[size_t(s)];
    const bool reference = s == reg2d::kReference;
    std::vector<uint8_t> pixels;
    if (!session_.CommonPixels(s, pixels)) {
      ok = false;
      break;
    }
    const void* images[1] = {pixels.data()};
    if (!m.LoadLayer(1, grid.width, grid.height, LayerType(im.bytesPerPixel), images, nullptr, reference, !reference)) {
      ok = false;
      break;
    }
    // The pixel size is scaled by 1000 here, as in WriteSaved.
    m.SetLayerPixelSize(grid.pixelSizeX * 1000, grid.pixelSizeY * 1000, grid.centreX, grid.centreY, reference);
    const int32_t tint = int32_t(im.layerColour);
    m.SetChannelRange(im.rangeLow, im.rangeHigh, im.displayLow, im.displayHigh, 1, im.gamma, reference, &tint);
    m.SetChannelPalette(im.paletteType, im.palette.empty() ? nullptr : im.palette.data(), 1, reference);
    m.SetChannelWeight(im.weight, 1, reference);
  }
  session_.ready = ok;
  if (!ok) return false;
  doc->UpdateAnnotationInfo(false, true);
  doc->Registration2DShown(session_.tarFile);
  // The ROI starts as the central 80 % of the grid.
  const int32_t left = int32_t(grid.width * 0.1 + 0.5), top = int32_t(grid.height * 0.1 + 0.5);
  const IRect box{left, top, grid.width - left, grid.height - top};
  const ISize boxSize{grid.width, grid.height};
  m.roi.shape = kRoiRectangle;
  m.roi.SetState(1, 1, &box, &boxSize);
  // Passing false applies the session's VOI setting to the new ROI without repainting yet.
  UpdateViewRoi(false);
  // The layout places the pane by its display bitmap, which the first showing makes.
  ShowInMainView(reg2d::kKeepMode, false, true);
  view->LayoutPanes();
  pane->update();
  return true;
}

void C2DRegDlg::UpdateViewRoi(bool redraw) {
  // An ROI in state 0 is left alone; otherwise voiDisplay 1 hides it and any other setting shows
  // it.
  CImageWinEx* pane = MainPane();
  CPallaskopView* view = View();
  if (!pane || !view) return;
  CRoi& roi = pane->Model().roi;
  if (roi.state != 0) {
    if (session_.voiDisplay == 1) roi.SetState(-1, 0, nullptr, nullptr);
    else roi.SetState(1, 1, nullptr, nullptr);
  }
  if (redraw) pane->repaint();
  view->UpdateSelectionStatus(-1);
}

// Returns width * height bytes without row padding; 8-bit rows are copied, 24-bit pixels averaged,
// e.g. (30, 60, 90) gives 60 and (1, 1, 2) gives 1 after integer division.
bool C2DRegDlg::CaptureDisplay(std::vector<uint8_t>& out, std::string& messages) {
  CImageWinEx* pane = MainPane();
  if (!pane) return false;
  const CDib& dib = pane->Model().dib;
  const ISize size = dib.GetDimensions();
  const int32_t bits = pane->Model().BitmapBytesPerPixel() * 8;
  const uint8_t* pixels = dib.Pixels();
  if (!pixels || (bits != 8 && bits != 24)) {
    messages += platform::FormatC("\nDisplay image should be either 8-bit or 24-bit (%d bit).", bits);
    return false;
  }
  const size_t stride = dib.GetRowBytes();
  out.resize(size_t(size.cx) * size_t(size.cy));
  // Rows in storage order (bottom-up), as the engine and the writers take them.
  for (int32_t r = 0; r < size.cy; ++r) {
    const uint8_t* row = pixels + size_t(r) * stride;
    uint8_t* dst = out.data() + size_t(r) * size_t(size.cx);
    if (bits == 8) std::copy(row, row + size.cx, dst);
    else
      for (int32_t x = 0; x < size.cx; ++x) dst[x] = uint8_t((row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3);
  }
  return true;
}

void C2DRegDlg::OnRegister() {
  // A search needs the session ready and both images loaded; otherwise the click does nothing.
  if (!session_.ready || !session_.tarLoaded || !session_.refLoaded) return;
  CPallaskopDoc* doc = Document();
  const std::optional<reg2d::SearchPlan> plan = session_.PlanSearch();
  if (!plan) {
    platform::MessageBox("All options are disabled. No matching can be performed.", "Attention!");
    return;
  }
  std::string messages;
  CSimProgDlg progress;
  if (doc) doc->SetReadingState(11);
  SetBusy(1);
  session_.SetCancelFlag(0);
  progress.Create(CSimProgDlg::kTemplateId, window());
  progress.StartProgress(platform::MainTaskbarOwner(), true);
  progress.PlaceProgressDialog(0);
  progress.ShowWindow();
  progress.SetText("2D registration in progress. Please wait ...   ");
  // The transform is saved so that a failed or stopped run can restore it.
  const reg2d::Reg2DTransform kept = session_.regTransform;
  bool ok = false;
  [&] {
    CImageWinEx* pane = MainPane();
    if (!pane) {
      messages += "\nNot ready: null pointer.\n";
      return;
    }
    // The transform is cleared only for this drawing, so the captured target is untransformed; it
    // is restored before the capture because the bitmap is already drawn.
    session_.regTransform = reg2d::Reg2DTransform{};
    std::vector<uint8_t> target, reference;
    const bool shown = ShowInMainView(0, false, true);
    session_.regTransform = kept;
    if (!shown) {
      messages += "\nFailed displaying target image.\n";
      return;
    }
    if (!CaptureDisplay(target, messages)) return;
    // The size comes from the target's display bitmap and is used for both captures.
    const ISize size = pane->Model().dib.GetDimensions();
    if (!ShowInMainView(1, false, true)) {
      messages += "\nFailed displaying reference image.\n";
      return;
    }
    // A non-zero result from PumpMessages means the user asked to stop; cancel flag 2 then
    // suppresses the failure message box below.
    auto stopped = [&] {
      if (progress.PumpMessages() == 0) return false;
      messages += "\nUser interruption. ";
      session_.SetCancelFlag(2);
      return true;
    };
    if (stopped() || !CaptureDisplay(reference, messages)) return;
    const CRoi& roi = pane->Model().roi;
    // The ROI rectangle is passed only when the ROI is shown (state 1 or higher); otherwise the
    // whole image is searched.
    const std::array<int32_t, 4> rect{roi.rect.left, roi.rect.top, roi.rect.right, roi.rect.bottom};
    // The runner wraps the search so it reports through, and can be stopped from, the progress
    // dialog.
    const reg2d::SearchRunner runner = [&progress](RegistrationRun run, std::string& reasons) {
      return RunRegistrationSearch(std::move(run), &progress, reasons);
    };
    if (session_.RunSearch(target, reference, size.cx, size.cy, roi.state >= 1 ? &rect : nullptr, *plan, runner,
                           messages) != RegRunOutcome::kSuccess)
      return;
    ok = true;
  }();
  // A failed or stopped run leaves the transform as it was.
  if (!ok) session_.regTransform = kept;
  // A failure message is shown only when the run was not cancelled; messages shorter than three
  // characters get a generic text added.
  if (!ok && session_.cancel.load() == 0) {
    if (messages.size() < 3) messages += "The registration has failed. ";
    platform::MessageBox(messages, "Attention!");
  }
  if (doc) doc->SetReadingState(0);
  SetBusy(0);
  session_.SetCancelFlag(0);
  // Success shows the fusion (mode 2); a failure keeps the current mode.
  ShowInMainView(ok ? 2 : reg2d::kKeepMode, false, true);
}

// "bmp" goes to WriteBmp and any other format to WriteGdiplusImage; each failure appends a "path:
// reason" line to failures, and the result tells whether the file was written.
bool C2DRegDlg::WriteSaved(const std::string& path, const std::string& format, const std::vector<uint8_t>& pixels,
                           int32_t channels, std::string& failures) {
  const reg2d::Reg2DImage& grid = session_.common;
  const float umX = grid.pixelSizeX * 1000, umY = grid.pixelSizeY * 1000;
  int32_t err = 0;
  const bool written =
      format == "bmp"
          ? WriteBmp(path.c_str(), pixels.data(), grid.width, grid.height, umX, umY, 256, nullptr, nullptr, &err,
                     channels) == 1
          : WriteGdiplusImage(path.c_str(), 100, true, pixels.data(), grid.width, grid.height, umX, umY, nullptr,
                              false, &err) == 1;
  if (!written) failures += platform::FormatC("%s: %s\n", path.c_str(), IoErrorText(err));
  return written;
}

void C2DRegDlg::OnSave() {
  CImageWinEx* pane = MainPane();
  if (!session_.ready || !pane) {
    platform::MessageBox("Not ready for saving. Data loaded??", "Attention!");
    return;
  }
  const reg2d::Reg2DImage& tar = session_.image[reg2d::kTarget];
  const reg2d::Reg2DImage& ref = session_.image[reg2d::kReference];
  const int32_t tarChannels = tar.Channels(), refChannels = ref.Channels();
  const std::string defaultExt = reg2d::DefaultSaveExtension(session_.tarFile, tar.bytesPerPixel);
  platform::ValuePromptRequest request;
  request.caption = "Save transformed target, reference and/or difference image";
  request.message = platform::FormatC("Size: %d x %d -> %d x %d.  ", tar.width, tar.height, session_.common.width,
                                      session_.common.height);
  // The 8-bit format field appears only when the target is not a 3-channel image; the difference
  // image is offered only when neither image has 3 channels.
  if (tarChannels != 3) {
    request.showValue[0] = true;
    request.label[0] = "Save target image in a 8-bit format (PNG, JPG, BMP)";
    request.value[0] = defaultExt;
  }
  request.showCheck[0] = true;
  request.checkText[0] = "Save also reference image";
  if (tarChannels != 3 && refChannels != 3) {
    request.showCheck[1] = true;
    request.checkText[1] = "Save also difference image";
  }
  if (platform::AskValues(request) != platform::kIdOk) return;
  // withDifference also needs showCheck[1], so a set check on a box that was never shown is
  // ignored.
  const bool withReference = request.check[0] != 0, withDifference = request.showCheck[1] && request.check[1] != 0;
  std::string folder = GetFileFolder(session_.tarFile, 1);
  // The question repeats until the path is short enough; Cancel, no folder, or a folder path of
  // three characters or fewer ends the save without writing.
  while (reg2d::SavePathTooLong(folder, session_.tarFile, session_.refFile)) {
    if (platform::MessageBox("The output file path would be too long (>260). \nYou can select a shorter file path "
                             "for results.\nContinue?",
                             "Attention!", platform::MsgButtons::kOkCancel) != platform::kIdOk)
      return;
    platform::FolderRequest choose;
    choose.title = "Select a folder with shorter path to save results";
    choose.initialFolder = folder;
    const std::optional<std::string> chosen = platform::ChooseFolder(choose, this);
    if (!chosen || chosen->size() <= 3) return;
    folder = *chosen + "/";
  }
  const reg2d::SavePlan plan =
      reg2d::PlanSave(session_.tarFile, session_.refFile, tarChannels, refChannels, request.value[0], folder);
  // An output that is one of the inputs would destroy it: refused before anything is written.
  std::vector<std::string> outputs{plan.targetFile};
  if (withReference) outputs.push_back(plan.referenceFile);
  if (withDifference) outputs.push_back(plan.differenceFile);
  for (const std::string& out : outputs)
    for (const std::string& in : {session_.tarFile, session_.refFile})
      if (platform::CanonicalPath(out) == platform::CanonicalPath(in)) {
        platform::MessageBox("The output file would replace an input image:\n" + out + "\nNothing is saved.",
                             "Attention!");
        return;
      }
  const int32_t shownMode = session_.displayMode;
  std::string messages, failures;
  std::vector<uint8_t> target, reference;
  // capture redraws one mode into the display bitmap and copies width * channels bytes per row,
  // dropping the row padding; with no pixels the buffer stays zero-filled.
  auto capture = [&](int mode, int32_t channels, std::vector<uint8_t>& out) {
    ShowInMainView(mode, true, true);
    const CDib& dib = pane->Model().dib;
    const ISize size = dib.GetDimensions();
    const size_t rowBytes = size_t(size.cx) * size_t(channels);
    out.assign(rowBytes * size_t(size.cy), 0);
    if (!dib.Pixels()) return;
    for (int32_t r = 0; r < size.cy; ++r)
      std::copy_n(dib.Pixels() + size_t(r) * dib.GetRowBytes(), rowBytes, out.data() + size_t(r) * rowBytes);
  };
  // The target is written before the reference is captured, because both captures reuse the same
  // display bitmap.
  capture(0, tarChannels, target);
  WriteSaved(plan.targetFile, plan.targetFormat, target, tarChannels, failures);
  if (withReference || withDifference) {
    capture(1, refChannels, reference);
    if (withReference) WriteSaved(plan.referenceFile, plan.referenceFormat, reference, refChannels, failures);
  }
  if (withDifference) {
    // The difference is computed into the target buffer over the shorter length, after the target
    // file has been written, and is saved with the target's format and channels.
    reg2d::DifferencePixels(target.data(), reference.data(), std::min(target.size(), reference.size()));
    WriteSaved(plan.differenceFile, plan.targetFormat, target, tarChannels, failures);
  }
  (void)shownMode;
  // All failed files are reported together in one message.
  if (!failures.empty()) platform::MessageBox("These files were not written:\n" + failures, "Attention!");
}

void C2DRegDlg::OnOptions() {
  reg3d::RegOptionSet d;
  // The 2D steps and ranges are copied into the option set, with threeD set to 0.
  d.threeD = 0;
  d.shiftStep = session_.shiftStep;
  d.rotationStep = session_.rotationStep;
  d.scalingStep = session_.scalingStep;
  d.shiftRange = session_.shiftRange;
  d.rotationRange = session_.rotationRange;
  d.scalingRange = session_.scaleRange;
  // The steps are what the dialog started from (the preferences') after Cancel too.
  RunRegistrationOptions(this, Document(), d);
  // Everything is copied back whether or not the dialog was accepted.
  session_.shiftStep = d.shiftStep;
  session_.rotationStep = d.rotationStep;
  session_.scalingStep = d.scalingStep;
  session_.shiftRange = d.shiftRange;
  session_.rotationRange = d.rotationRange;
  session_.scaleRange = d.scalingRange;
  // The pane's maximum rotation step follows the new rotation step.
  if (CImageWinEx* pane = MainPane()) pane->Model().fMaxRotStep = session_.rotationStep;
}

void C2DRegDlg::OnDataInfo() {
  CRegDataInfoDlg dialog(this);
  // The dialog reads the session's data info through this callback.
  dialog.source = [this] { return session_.DataInfo(); };
  if (platform::ExecDialog(dialog) != QDialog::Accepted || !dialog.modifyFlag) return;
  // Both images are read again with the assigned sizes.
  session_.AssignPixelSizes(dialog.newReference, dialog.newTarget);
  OnLoad();
}
