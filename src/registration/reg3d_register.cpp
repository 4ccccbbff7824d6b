// The 3D registration pane's automatic registrations: "Register all" in true 3D or view by view, and the
// three "R" buttons. The searches run on their thread behind the progress dialog
// (RunRegistrationSearch); the regions come from the VOI boxes of the main view's panes.
#include <exception>

#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "registration/model/reg3d_runs.h"
#include "registration/reg3d_busy.h"
#include "registration/reg3d_dlg.h"
#include "registration/registration_run.h"
#include "ui/sim_prog_dlg.h"

namespace {

// Builds the callbacks a search is driven by, all tied to one progress dialog: a stop is requested
// when PumpMessages returns nonzero, progress text and percent go to the dialog, and a run goes to
// RunRegistrationSearch with that same dialog. With a null dialog no stop is ever requested and
// progress is dropped.
reg3d::SearchDriver DriverFor(CSimProgDlg* progress) {
  reg3d::SearchDriver d;
  d.stopRequested = [progress] { return progress != nullptr && progress->PumpMessages() != 0; };
  d.progress = [progress](const std::string& text, int32_t percent) {
    if (!progress) return;
    progress->SetText(text);
    progress->SetProgressPercent(percent);
  };
  d.run = [progress](RegistrationRun& run, std::string& messages) {
    return RunRegistrationSearch(run, progress, messages);
  };
  return d;
}

}  // namespace

// Copies the VOI rectangle, its shown state and the image size of the main view's pane at index
// view, which indexes Panes() directly, so callers pass 0 to 2. A pane that is absent gives a
// default PaneVoi.
reg3d::PaneVoi C3DRegDlg::PaneVoiOf(int view) const {
  reg3d::PaneVoi p;
  CImageWinEx* pane = Panes()[size_t(view)];
  if (!pane) return p;
  const ImagePaneModel& m = pane->Model();
  p.rect = m.roi.rect;
  p.visible = m.roi.state;
  const ISize size = m.dib.GetDimensions();
  p.width = size.cx;
  p.height = size.cy;
  return p;
}

// The cancel flag is set to 0 both before and after the run. The VOI checks run only when a main
// view exists.
void C3DRegDlg::OnRegisterAll() {
  CPallaskopDoc* doc = documentAdapter_.Document();
  ShowStateText("");
  DocumentBusy busy(doc);
  SetBusyState(1);
  session_.SetCancelFlag(0);
  bool go = true;
  if (view_ && view_()) {
    const std::array<reg3d::PaneVoi, 3> panes{PaneVoiOf(0), PaneVoiOf(1), PaneVoiOf(2)};
    // Only the view-by-view strategy requires every pane's VOI to be shown. For strategy 1 the
    // message is empty, so only the display-box check on panes 0 and 1 applies.
    const std::string hidden = session_.options.strategy != 1 ? reg3d::VoiNotVisibleMessage(panes) : "";
    if (!hidden.empty()) {
      platform::MessageBox(hidden, "Attention!");
      go = false;
    } else if (reg3d::VoiBeyondDisplayBox(panes[0], panes[1])) {
      platform::MessageBox(reg3d::kVoiBeyondMessage, "Attention!");
      go = false;
    }
  }
  // Strategy 1 runs one true-3D search behind this progress dialog. Any other strategy runs the
  // pseudo-3D sequence, which opens its own dialog.
  if (go && session_.options.strategy == 1) {
    CSimProgDlg progress;
    OpenProgress(progress, window(), "3D registration is busy. Please wait ... ", true);
    RegisterTrue3D(&progress);
  } else if (go) {
    RegisterPseudo3D();
  }
  SetBusyState(0);
  session_.SetCancelFlag(0);
}

// Returns 1 without searching when the common matrix, either side or the view is missing. The
// search box comes from the VOIs of panes 0 and 1. A thrown exception becomes code 10.
int32_t C3DRegDlg::RegisterTrue3D(CSimProgDlg* progress) {
  if (!session_.commonMatrix || session_.side[reg3d::kTarget].state == 0 ||
      session_.side[reg3d::kReference].state == 0 || !view_ || !view_())
    return 1;
  DocumentBusy busy(documentAdapter_.Document());
  std::string messages;
  int32_t result = 1;
  try {
    reg3d::True3DSearchResult found;
    const reg3d::Region3D box = reg3d::True3DRegion(PaneVoiOf(0), PaneVoiOf(1));
    result = reg3d::SearchTrue3D(session_, box, DriverFor(progress), messages, found);
    if (result == 0) {
      const std::string text = reg3d::True3DDoneText(session_.regTransform, found);
      // On success the fused display is shown (mode 2, channel 0) and the target views are marked
      // stale, so that the redraw reflects the new transform.
      session_.displayMode = 2;
      session_.displayChannel = 0;
      session_.tarViewsStale = true;
      UpdateViews(nullptr);
      UpdateControls(reg3d::kKeepMode, -1, &text);
    }
  } catch (const std::exception&) {
    messages += "Exception caught. ";
    result = 10;
  }
  if (result != 0) {
    ShowStateText(messages);
    // A message box appears only for codes 1 and 10 with no cancel set. Other nonzero codes go
    // only to the state text.
    if ((result == 1 || result == 10) && session_.cancel.load() == 0) platform::MessageBox(messages, "Attention!");
  }
  return result;
}

// Returns 0, not an error, when the matrix or a side is missing, so OnRegisterAll ends silently.
int32_t C3DRegDlg::RegisterPseudo3D() {
  if (!session_.commonMatrix || session_.side[reg3d::kTarget].state == 0 ||
      session_.side[reg3d::kReference].state == 0)
    return 0;
  ShowStateText("Start pseudo-3D registration, please wait ...");
  CSimProgDlg progress;
  OpenProgress(progress, window(), "Pseudo-3D registration: ", true);
  reg3d::Pseudo3DHooks hooks;
  // Each view is registered through the same progress dialog, and its cost is passed back to
  // RunPseudo3D.
  hooks.registerView = [this, &progress](int view, double& cost) { return RegisterViewPseudo3D(view, &cost, &progress); };
  hooks.progress = [&progress](const std::string& text, int32_t percent) {
    progress.SetText(text);
    progress.SetProgressPercent(percent);
  };
  hooks.restored = [this] {
    session_.tarViewsStale = true;
    UpdateViews(nullptr);
    UpdateControls(reg3d::kKeepMode, -1, nullptr);
  };
  // A copy is used so that the option's iteration count replaces element 0 for this run only,
  // leaving session_.pseudo3D unchanged.
  std::array<int32_t, 4> settings = session_.pseudo3D;
  settings[0] = session_.options.pseudo3DIterations;
  const reg3d::Pseudo3DOutcome out = reg3d::RunPseudo3D(session_.regTransform, session_.cancel, settings, hooks);
  ShowStateText(out.stateText);
  return out.code;
}

// Codes: 0 success, 1 missing prerequisites or hidden VOI, 2 user stop, 10 exception, and others
// from SearchView.
int32_t C3DRegDlg::RegisterViewPseudo3D(int view, double* cost, CSimProgDlg* progress) {
  if (!session_.commonMatrix || session_.side[reg3d::kTarget].state == 0 ||
      session_.side[reg3d::kReference].state == 0 || !view_ || !view_() || view < 0 || view > 2)
    return 1;
  DocumentBusy busy(documentAdapter_.Document());
  std::string messages;
  int32_t result = 1;
  // Besides reporting a stop, this sets the cancel flag to 2, which the checks at the end read to
  // skip the failure box and restore the fused display.
  auto stopped = [&] {
    if (!progress || progress->PumpMessages() == 0) return false;
    messages += "\nUser interruption. ";
    session_.SetCancelFlag(2);
    return true;
  };
  try {
    const reg3d::PaneVoi voi = PaneVoiOf(view);
    std::vector<uint8_t> images[2];
    int32_t width = 0, height = 0;
    // A pane whose VOI is not shown skips both captures and the search, so result stays 1.
    bool ready = voi.visible >= 1;
    // The target's channel 3 when it has more than three (the fourth is its grey), else channel 0.
    const int targetChannel = session_.side[reg3d::kTarget].Count() > 3 ? 3 : 0;
    // Side 0 is the target and side 1 the reference. Each is displayed first and then read from
    // the pane, so the DIB always holds the side just shown.
    for (int side = 0; side < 2 && ready && result != 2; ++side) {
      if (!ShowInMainView(side, side == 0 ? targetChannel : 0, false, false, true)) {
        messages += platform::FormatC("\nFailed displaying %s image.\n", side == 0 ? "target" : "reference");
        ready = false;
        break;
      }
      ShowStateText(platform::FormatC("Register view %s: searching ... ", reg3d::ViewNameShort(view)));
      if (stopped()) {
        result = 2;
        break;
      }
      const CDib& dib = Panes()[size_t(view)]->Model().dib;
      const ISize size = dib.GetDimensions();
      const int32_t bits = dib.Header() ? dib.Header()->biBitCount : 0;
      // The reference must match the target's size taken on side 0. For example, a 256x256 target
      // with a 256x200 reference never reaches SearchView.
      if (side == 1 && (size.cx != width || size.cy != height)) ready = false;
      width = size.cx;
      height = size.cy;
      // Rows in storage order: the bottom row first, as the region counts them.
      if (ready && !reg3d::GreyRowsOf(dib.Pixels(), width, height, dib.GetRowBytes(), bits, images[side])) {
        messages += platform::FormatC("\nDisplay image should be either 8-bit or 24-bit (%d bit).", bits);
        ready = false;
      }
    }
    // A final stop check between capture and search.
    if (ready && result != 2 && stopped()) result = 2;
    if (ready && result != 2) {
      reg3d::ViewSearchResult r;
      const reg3d::Region2D region = reg3d::ViewRegion(voi);
      result = reg3d::SearchView(images[0], images[1], width, height, region, session_.options.shiftRange,
                                 session_.options.rotationRangeView, session_.cancel, DriverFor(progress), messages, r);
      if (result == 0) {
        if (cost) *cost = r.cost;
        // All views are rebuilt only when the composed transform changed. Otherwise the current
        // display is re-shown and the result goes to the state text.
        const bool changed = session_.ComposeViewRegistration(view, r.dx, r.dy, r.rotation);
        const std::string text = reg3d::ViewResultText(view, r, changed);
        session_.displayMode = 2;
        session_.displayChannel = 0;
        if (changed) {
          UpdateViews(nullptr);
          UpdateControls(reg3d::kKeepMode, -1, &text);
        } else {
          ShowInMainView(reg3d::kKeepMode, -1, false, false, true);
          ShowStateText(text);
        }
      }
    }
  } catch (const std::exception&) {
    messages += "Exception caught. ";
    result = 10;
  }
  if (result != 0 && result != 2 && session_.cancel.load() == 0) {
    // Messages shorter than three characters count as empty, so a generic failure text is added.
    if (messages.size() < 3) messages += "The registration has failed. ";
    platform::MessageBox(messages, "Attention!");
  }
  // A stopped view shows the fusion again with the transform it had.
  if (result != 0 && session_.cancel.load() != 0) {
    ShowInMainView(2, 0, false, false, true);
    ShowStateText(messages);
  }
  return result;
}

// The view indexes kTexts directly. The block closes the progress dialog before the busy state is
// cleared, and no cost is requested.
void C3DRegDlg::OnRegisterView(int view) {
  static const char* const kTexts[3] = {"2D registration on X-Y(TRA) view  ", "2D registration on X-Z(COR) view  ",
                                        "2D registration on Z-Y(SAG) view  "};
  DocumentBusy busy(documentAdapter_.Document());
  ShowStateText("");
  SetBusyState(1);
  session_.SetCancelFlag(0);
  {
    CSimProgDlg progress;
    OpenProgress(progress, window(), kTexts[view], false);
    RegisterViewPseudo3D(view, nullptr, &progress);
  }
  SetBusyState(0);
  session_.SetCancelFlag(0);
}
