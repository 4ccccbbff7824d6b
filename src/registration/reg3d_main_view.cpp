// The 3D registration pane in the main view: Load onto the common matrix, the registration views
// handed to the view's three panes as target and reference layers, their display and the VOI boxes.
#include <bit>

#include <QSignalBlocker>
#include <QLabel>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>

#include "dataset/file_names.h"
#include "display/model/voi_selection.h"
#include "display/pallaskop_view.h"
#include "document/document_host.h"
#include "document/pallaskop_doc.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "registration/reg3d_busy.h"
#include "registration/reg3d_dlg.h"

namespace {

// The size of view v of a channel volume as the pane shows it.
ISize ViewSize(const ImgDscp& v, int view) {
  // X-Y gives width by height, X-Z gives width by slices, and any other view (Z-Y) gives slices by
  // height; a 256×200×40 volume gives 256×200, 256×40 and 40×200.
  return view == reg3d::kViewXY ? ISize{v.width, v.height}
         : view == reg3d::kViewXZ ? ISize{v.width, v.NrSlice}
                                  : ISize{v.NrSlice, v.height};
}

}  // namespace

// The order transverse, coronal, sagittal matches the view indices X-Y, X-Z, Z-Y used as array
// positions throughout; all three are null when no view is available.
std::array<CImageWinEx*, 3> C3DRegDlg::Panes() const {
  CPallaskopView* view = view_ ? view_() : nullptr;
  if (!view) return {nullptr, nullptr, nullptr};
  return {&view->paneTra, &view->paneCor, &view->paneSag};
}

// The transverse pane always counts as shown; the coronal and sagittal panes follow the document
// preferences, and without a document all three count as shown.
std::array<bool, 3> C3DRegDlg::PanesShown() const {
  const CPallaskopDoc* doc = documentAdapter_.Document();
  if (!doc) return {true, true, true};
  return {true, doc->Prefs().bShowCoronal != 0, doc->Prefs().bShowSagittal != 0};
}

// Checks both sides were pre-loaded, warns on what looks like the same dataset twice, then loads
// onto the common matrix; on failure it undoes the load and gives the Load and flip controls back.
void C3DRegDlg::OnLoad() {
  CPallaskopDoc* doc = documentAdapter_.Document();
  ShowStateText("");
  if (doc) doc->SetReadingState(10);
  SetBusyState(1);
  session_.SetCancelFlag(0);
  ShowStateText("Loading target and reference image volumes ... ");
  session_.flipX = flipX_->isChecked();
  session_.flipY = flipY_->isChecked();
  session_.useTargetResolution = useTarget_->isChecked();
  // Load, the flips and the resolution choice stay disabled while loading so the settings read
  // just above cannot change mid-load; every branch below re-enables them unless the load
  // succeeded.
  for (QWidget* w : std::initializer_list<QWidget*>{load_, flipX_, flipY_, useTarget_}) w->setEnabled(false);
  const reg3d::RegSideData& t = session_.side[reg3d::kTarget];
  const reg3d::RegSideData& r = session_.side[reg3d::kReference];
  // Drops the last digits+4 characters of the first file name; with digits 3, "scan001.img" (11
  // characters) loses 7 and gives "scan". A name no longer than the cut is compared whole.
  auto stem = [](const reg3d::RegSideData& d) {
    const size_t cut = size_t(d.digits) + 4;
    return d.files[0].size() > cut ? d.files[0].substr(0, d.files[0].size() - cut) : d.files[0];
  };
  bool go = true;
  // A state of 0 means that side has not been pre-loaded, so there is nothing to load.
  if (t.state == 0 || r.state == 0) {
    platform::MessageBox("Both target and reference datasets should have been pre-loaded. "
                         "\nPlease double-click to select datasets. ",
                         "Attention!");
    go = false;
  } else if (t.digits == r.digits && platform::EqualsNoCase(stem(t), stem(r)) &&
             platform::MessageBox("Target dataset and reference dataset seem to be identical. \nContinue anyway? ",
                                  "Attention!", platform::MsgButtons::kYesNo) != platform::kIdYes) {
    go = false;
  }
  std::string messages;
  bool loaded = false;
  if (go) {
    loaded = LoadCommonMatrix(messages);
    // A failed load goes back to the pre-loaded sides so Load can be pressed again.
    if (!loaded) session_.UndoLoad();
  }
  SetBusyState(0);
  if (loaded) {
    voi_->setEnabled(true);
    voi_->setCurrentIndex(session_.voiDisplay);
    ShowStateText(session_.LoadedStateText());
  } else if (go) {
    load_->setEnabled(true);
    flipX_->setEnabled(true);
    flipY_->setEnabled(true);
    // The target-resolution choice only matters, and is only offered, when the two sides' pixel
    // sizes are not almost the same.
    useTarget_->setEnabled(!session_.AlmostSamePixelSize());
    // A cancel is recognised by the word "interruption" in the load messages and reported without
    // a message box.
    if (messages.find("interruption") != std::string::npos) {
      ShowStateText("User cancel.");
    } else {
      platform::MessageBox("Failed load images to main display: \n" + messages, "Attention!");
      ShowStateText("! Failed loading.");
    }
  } else {
    load_->setEnabled(true);
    flipX_->setEnabled(true);
    flipY_->setEnabled(true);
  }
  // Cleared after every Load, used or not, so a later Load picks up a stored record instead of a
  // stale carried transform.
  session_.carriedTransform.reset();
  session_.SetCancelFlag(0);
  if (doc) {
    doc->SetReadingState(0);
    if (doc->Host()) doc->Host()->SetFrameTitle(session_.TitleText());
  }
}

// Configures the common matrix within the memory budget, puts the document into its registration
// view on target channel 0, loads the preview volumes, allocates view buffers, resets the VOI
// boxes and builds the first views; any failing step returns false with a message.
bool C3DRegDlg::LoadCommonMatrix(std::string& messages) {
  messages.clear();
  CPallaskopDoc* doc = documentAdapter_.Document();
  CPallaskopView* view = view_ ? view_() : nullptr;
  if (!doc || !view) {
    messages += "Not ready: null pointer.\n";
    return false;
  }
  if (!session_.ConfigureCommonMatrix(session_.useTargetResolution,
                                      reg3d::CommonMatrixBudget(documentAdapter_.AvailableMemory()))) {
    messages += "Failed to configure a common matrix.\n";
    return false;
  }
  // A Load onto another grid keeps the user's transform, in micrometres; any other takes a stored record.
  if (!session_.TakeCarriedTransform()) PickUpPreviousRecord();
  // The document shows target channel 0 in the common matrix; its own dataset goes first, so that its
  // memory is free for the channel volumes.
  const reg3d::RegChannel& t0 = *session_.side[reg3d::kTarget].channels[0];
  const ImgDscp& tv = t0.image.dscp;
  Registration3DGeometry geometry;
  geometry.width = tv.width;
  geometry.height = tv.height;
  geometry.depth = tv.NrSlice;
  // Pixel sizes are scaled by 1000 for the document geometry, the same factor HandLayersToPanes
  // applies to the layers' pixel sizes.
  geometry.pixelSizeX = tv.pixelSizeX * 1000;
  geometry.pixelSizeY = tv.pixelSizeY * 1000;
  geometry.pixelSizeZ = tv.pixelSizeZ * 1000;
  geometry.file = session_.side[reg3d::kTarget].files[0];
  geometry.digits = int8_t(session_.side[reg3d::kTarget].digits);
  geometry.acquisition = session_.side[reg3d::kTarget].acq;
  geometry.reconstruction = session_.side[reg3d::kTarget].rec;
  // Integer halves: a 257-wide volume gives 128.
  geometry.point = {tv.width / 2, tv.height / 2, tv.NrSlice / 2};
  if (!doc->EnterRegistration3DView(geometry)) {
    messages += "Not ready: null pointer.\n";
    return false;
  }
  view->ApplyDisplaySettings();
  // The panes turn the Z-Y views by their type; a closed dataset or a 2D registration may have left
  // them all of the X-Y type.
  view->SetOrthogonalPaneTypes();
  // The panes' largest rotation step follows the registration options, as OnOptions also sets it.
  for (CImageWinEx* pane : Panes()) pane->Model().fMaxRotStep = session_.options.rotationStep;
  if (!session_.LoadPreviewVolumes(messages)) {
    messages += "Failed to load for preview.\n";
    return false;
  }
  session_.AutoRangeAll();
  const ImgDscp& rv = session_.side[reg3d::kReference].channels[0]->image.dscp;
  session_.volDims = {rv.width, rv.height, rv.NrSlice};
  // An allocation failure returns false with no message, and OnLoad then reports a failed load.
  if (!session_.AllocateViewBuffers()) return false;
  for (CImageWinEx* pane : Panes()) pane->Model().ClearImage(true, false);
  // The closed dataset took the block from every pane; the information pane draws it here too.
  view->AttachAnnotationToThreeViews();
  // Mode 2 is a fusion mode, which ShowInMainView draws as a blend of both sides.
  session_.displayMode = 2;
  session_.displayChannel = 0;
  session_.RebuildAnnotation();
  // The VOI boxes start as the whole reference volume: rectangles drawn as outlines, whatever the panes
  // showed before (a fresh pane's ROI is an empty region, which nothing can grab).
  const ISize sizes[3] = {{rv.width, rv.height}, {rv.width, rv.NrSlice}, {rv.NrSlice, rv.height}};
  const auto panes = Panes();
  for (int v = 0; v < 3; ++v) {
    const IRect box{0, 0, sizes[v].cx, sizes[v].cy};
    CRoi& roi = panes[size_t(v)]->Model().roi;
    roi.shape = kRoiRectangle;
    roi.hollow = 1;
    // VOI display 1 gives state 0 and any other -1, the same split UpdateViewVois makes.
    roi.SetState(session_.voiDisplay == 1 ? 0 : -1, 1, &box, &sizes[v]);
  }
  // The HSV fusion scale applies only with one channel per side and neither side of element kind
  // 3.
  session_.fusionHsv = session_.side[reg3d::kTarget].Count() == 1 && session_.side[reg3d::kReference].Count() == 1 &&
                       tv.elementKind != 3 && rv.elementKind != 3;
  // Marking both sides stale makes UpdateViews rebuild the target and the reference views.
  session_.tarViewsStale = session_.refViewsStale = true;
  const std::array<int32_t, 3> centre{tv.width / 2, tv.height / 2, tv.NrSlice / 2};
  const int32_t result = UpdateViews(&centre);
  doc->SetFitToScreen(true);
  doc->SetZoomPercent(100);
  view->LayoutPanes();
  ShowInMainView(reg3d::kKeepMode, -1, true, true, true);
  UpdateControls(reg3d::kKeepMode, -1, nullptr);
  view->UpdateSelectionStatus(-1);
  FillDatasetList(reg3d::kKeepMode, -1, false, nullptr, false, true);
  // Success needs UpdateViews to answer 1, but the display, layout and dataset list are refreshed
  // either way.
  return result == 1;
}

// Rebuilds the session's views around `point` (or the current cursor when null) and, for each side
// that got new views, moves crosshairs and slices to the cursor, hands the layers to the panes and
// redraws.
int32_t C3DRegDlg::UpdateViews(const std::array<int32_t, 3>* point) {
  CPallaskopDoc* doc = documentAdapter_.Document();
  CPallaskopView* view = view_ ? view_() : nullptr;
  if (!doc || !view) return 0;
  std::string messages;
  std::array<bool, 2> cut{};
  session_.panesShown = PanesShown();
  // A projection runs over the whole depth: behind a progress window whose Stop ends it.
  CSimProgDlg progress;
  // Only a MIP with stale views needs the progress window; the plain view kind builds without it.
  const bool projecting = session_.viewKind == reg3d::kMipView && (session_.tarViewsStale || session_.refViewsStale);
  if (projecting) {
    OpenProgress(progress, window(), platform::FormatC("Retrieving %s views ..... 0%% done", "MIP"), true);
    // Answers true to keep going while PumpMessages answers 0. It captures the local progress
    // window by reference, which is why it is cleared right after the session call and before that
    // window is destroyed.
    session_.mipProgress = [&progress](int percent) {
      progress.SetText(platform::FormatC("Retrieving views .....%d%% done", percent));
      progress.SetProgressPercent(percent);
      return progress.PumpMessages() == 0;
    };
  }
  const int32_t result = session_.UpdateViews(messages, point, nullptr, nullptr, &cut);
  session_.mipProgress = nullptr;
  if (!messages.empty()) ShowStateText(messages);
  // `cut` says which sides got new views; with neither, the panes keep what they have.
  if (!cut[0] && !cut[1]) return result;
  const auto& c = session_.cursor;
  const auto panes = Panes();
  // Each pane's crosshair takes the cursor's two in-plane axes (X-Y: x,y; X-Z: x,z; Z-Y: z,y) and
  // its slice index the remaining axis.
  panes[0]->Model().ptCrossHair = IPoint{c[0], c[1]};
  panes[1]->Model().ptCrossHair = IPoint{c[0], c[2]};
  panes[2]->Model().ptCrossHair = IPoint{c[2], c[1]};
  panes[0]->Model().iSliceIndex = c[2];
  panes[1]->Model().iSliceIndex = c[1];
  panes[2]->Model().iSliceIndex = c[0];
  doc->SetRegistrationPoint(c[0], c[1], c[2]);
  HandLayersToPanes(cut);
  UpdateViewVois(false);
  ShowInMainView(reg3d::kKeepMode, -1, false, false, true);
  return result;
}

// Loads each flagged side's channel buffers as the target or reference layer of every shown pane,
// then sets the layer's pixel size and centre and each channel's range, palette and weight.
void C3DRegDlg::HandLayersToPanes(const std::array<bool, 2>& sides) {
  const auto panes = Panes();
  const std::array<bool, 3> shown = PanesShown();
  for (int s : {reg3d::kTarget, reg3d::kReference}) {
    if (!sides[size_t(s)]) continue;
    const reg3d::RegSideData& d = session_.side[size_t(s)];
    const int count = d.Count();
    if (count < 1 || !d.channels[0]) continue;
    const ImgDscp& v = d.channels[0]->image.dscp;
    const bool toReference = s == reg3d::kReference;
    const float px = v.pixelSizeX * 1000, py = v.pixelSizeY * 1000, pz = v.pixelSizeZ * 1000;
    for (int view = 0; view < 3; ++view) {
      if (!shown[size_t(view)]) continue;
      ImagePaneModel& pane = panes[size_t(view)]->Model();
      std::array<const void*, reg3d::kMaxChannels> images{};
      for (int k = 0; k < count; ++k) images[size_t(k)] = session_.viewBuffers[size_t(s)][size_t(k)][size_t(view)].data();
      // Z-Y buffers hold depth rows of height values; the pane turns them.
      const int32_t w = view == reg3d::kViewZY ? v.height : v.width;
      const int32_t h = view == reg3d::kViewXY ? v.height : v.NrSlice;
      // The last flag is true only for the target when the reference is handed over in the same
      // call; a pane that refuses the layer is skipped.
      if (!pane.LoadLayer(count, w, h, v.elementKind, images.data(), nullptr, toReference,
                          !toReference && sides[reg3d::kReference]))
        continue;
      // The layer's centre is half its view size, with the pixel sizes of the two axes that view
      // shows.
      if (view == reg3d::kViewXY) pane.SetLayerPixelSize(px, px, v.width / 2.0f, v.height / 2.0f, toReference);
      else if (view == reg3d::kViewXZ) pane.SetLayerPixelSize(px, pz, v.width / 2.0f, v.NrSlice / 2.0f, toReference);
      else pane.SetLayerPixelSize(pz, py, v.NrSlice / 2.0f, v.height / 2.0f, toReference);
      for (int k = 0; k < count; ++k) {
        const reg3d::RegChannel& ch = *d.channels[size_t(k)];
        const auto [low, high] = ch.DisplayWindow();
        const int32_t tint = int32_t(ch.display.colour);
        // Channels are numbered from 1 for the pane, so channel k goes to k+1.
        pane.SetChannelRange(low, high, ch.display.barLow, ch.display.barHigh, k + 1, ch.display.gamma, toReference,
                             &tint);
        pane.SetChannelPalette(ch.display.paletteType, nullptr, k + 1, toReference);
        pane.SetChannelWeight(ch.display.weight, k + 1, toReference);
      }
    }
  }
}

// Divides each axis shift by the session's Ratio for that axis and bit-casts the view's two
// in-plane shifts into the first two integer slots; X-Z takes x and z, Z-Y takes z and y, and the
// other three slots stay 0.
std::array<int32_t, 5> C3DRegDlg::TargetCentreOffset(int view) const {
  // The transform's shift in the view's pixels: the target layer's centre offset. The pane resets its
  // own warp of the target with it; the target's views carry the shift already.
  const RegTransform& t = session_.regTransform;
  const float shift[3] = {t.shiftX / session_.Ratio(0), t.shiftY / session_.Ratio(1), t.shiftZ / session_.Ratio(2)};
  static constexpr int kAxes[3][2] = {{0, 1}, {0, 2}, {2, 1}};
  std::array<int32_t, 5> centre{};
  centre[0] = std::bit_cast<int32_t>(shift[kAxes[view][0]]);
  centre[1] = std::bit_cast<int32_t>(shift[kAxes[view][1]]);
  return centre;
}

// Modes 0 and 1 show one channel of the target or the reference and 2 or 3 blend both; a mode
// outside 0–3 or a negative channel keeps the session's, and a missing channel falls back to
// channel 0.
bool C3DRegDlg::ShowInMainView(int mode, int channel, bool allRanges, bool fusionScale, bool annotation) {
  if (channel < 0) channel = session_.displayChannel;
  if (mode >= 0 && mode <= 3) session_.displayMode = mode;
  mode = session_.displayMode;
  CPallaskopView* view = view_ ? view_() : nullptr;
  CPallaskopDoc* doc = documentAdapter_.Document();
  if (!view) return false;
  if (!session_.BothLoaded()) {
    // No views, nor their VOI boxes: none is left for the status bar to describe.
    const ISize none{0, 0};
    for (CImageWinEx* pane : Panes()) pane->Model().roi.SetState(0, 0, nullptr, &none);
    view->EmptyPanes(true);
    return false;
  }
  const int shownSide = mode == 0 ? reg3d::kTarget : reg3d::kReference;
  const reg3d::RegChannel* shown = session_.side[size_t(shownSide)].Channel(channel);
  if (!shown) shown = session_.side[size_t(shownSide)].Channel(channel = 0);
  if (!shown) return false;
  const auto panes = Panes();
  const std::array<bool, 3> visible = PanesShown();
  const ImgDscp& v = shown->image.dscp;
  const bool fusion = mode >= 2;
  for (int i = 0; i < 3; ++i) {
    if (!visible[size_t(i)]) continue;
    ImagePaneModel& pane = panes[size_t(i)]->Model();
    pane.bRgb = fusion ? 1 : 0;  // the pane shows colour in fusion only
    // Fusion needs a 24-bit image; a single channel is drawn as an 8-bit image with its palette.
    pane.dib.Create(ViewSize(v, i), fusion ? 24 : 8, shown->display.paletteType, shown->display.barLow,
                    shown->display.barHigh, -1, -1, shown->display.gamma, 0, nullptr);
    if (!fusion) {
      const auto [low, high] = shown->DisplayWindow();
      const int32_t tint = int32_t(shown->display.colour);
      pane.SetChannelRange(low, high, shown->display.barLow, shown->display.barHigh, channel + 1,
                           shown->display.gamma, mode == 1, &tint);
      pane.SetChannelPalette(shown->display.paletteType, nullptr, channel + 1, mode == 1);
    } else if (allRanges) {
      for (int s : {reg3d::kTarget, reg3d::kReference})
        for (int k = 0; k < session_.side[size_t(s)].Count(); ++k) {
          const reg3d::RegChannel& ch = *session_.side[size_t(s)].channels[size_t(k)];
          const auto [low, high] = ch.DisplayWindow();
          const int32_t tint = int32_t(ch.display.colour);
          pane.SetChannelRange(low, high, ch.display.barLow, ch.display.barHigh, k + 1, ch.display.gamma,
                               s == reg3d::kReference, &tint);
        }
    }
    if (fusion) {
      if (i == 0) pane.InitOverlayText(0);
      for (int s : {reg3d::kTarget, reg3d::kReference})
        for (int k = 0; k < session_.side[size_t(s)].Count(); ++k) {
          const int weight = session_.side[size_t(s)].channels[size_t(k)]->display.weight;
          // Each channel's weight goes through the session's blend for its side before reaching
          // the pane.
          pane.SetChannelWeight(session_.BlendedWeight(s, weight), k + 1, s == reg3d::kReference);
        }
    } else if (i == 0 && pane.InitOverlayText(1)) {
      pane.SetOverlayText(0, int32_t(shown->display.colour), shown->display.label.c_str());
    }
    float scale = 1.0f;
    const std::array<int32_t, 5> centre = TargetCentreOffset(i);
    // Mode 3 is blended as mode 2; the difference between them is carried by the fusion variant.
    pane.BlendLayers(std::min(mode, 2), channel, &scale, session_.fusionVariant, 0, 0, 50, nullptr, centre.data());
  }
  // Stored after any fallback to channel 0, so the annotation describes what is actually shown.
  session_.displayMode = mode;
  session_.displayChannel = channel;
  session_.annotation.displayMode = uint8_t(mode);
  session_.annotation.channel = uint8_t(channel);
  if (fusionScale && session_.fusionHsv) ShowFusionScale();
  // The information pane shows the shown side's or both sides' texts and ranges.
  if (annotation && doc && doc->UpdateAnnotationInfo(false, true)) view->RedrawInfoPane();
  for (int i = 0; i < 3; ++i)
    if (visible[size_t(i)]) panes[size_t(i)]->update();
  return true;
}

// Recomputes each pane's VOI state from the cursor and the three ROI rectangles, or sets all to 0
// when VOI display is 1, and repaints the panes only when `redraw` is set.
void C3DRegDlg::UpdateViewVois(bool redraw) {
  CPallaskopView* view = view_ ? view_() : nullptr;
  if (!view) return;
  view->viewport()->update();
  const auto panes = Panes();
  const VoiRects rects{panes[0]->Model().roi.rect, panes[1]->Model().roi.rect, panes[2]->Model().roi.rect};
  const auto& c = session_.cursor;
  const std::array<int32_t, 3> states = session_.voiDisplay == 1
                                            ? std::array<int32_t, 3>{0, 0, 0}
                                            : RoiStates(1, c[0], c[1], c[2], rects, panes[0]->Model().roi.imageHeight);
  for (int i = 0; i < 3; ++i) panes[size_t(i)]->Model().roi.SetState(states[size_t(i)], 1, nullptr, nullptr);
  if (redraw)
    for (CImageWinEx* pane : panes) pane->repaint();
}
