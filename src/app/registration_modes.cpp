/*
 * Switches the main frame between its 2D and 3D registration panes and clears a pane's loaded
 * images on request. When a registration run is still busy, it sets the pane's cancel flag and
 * waits in timed rounds. Kind bundles one mode's panes, bars and texts. A single pending wait,
 * wait_, carries an id. Timer rounds and the end-of-run callback capture a weak pointer to self_,
 * so callbacks arriving after destruction do nothing. FinishStopWait clears the pane once the run
 * has stopped and then calls the stored retry.
 */
#include "app/registration_modes.h"

#include "document/document_host.h"
#include "platform/message_pump.h"
#include "platform/qt/prompt_service.h"

namespace {
constexpr const char* kAttention = "Attention!";
constexpr const char* kDatasetLoaded2D = "Images have been loaded. \nIt will be cleared before starting 2D registration. \nContinue? ";
constexpr const char* kDatasetLoaded3D = "Images have been loaded. \nIt will be cleared before starting 3D registration. \nContinue? ";
}  // namespace

// The pane fields refer to the members pane2D_ and pane3D_, so a Kind is valid only while its
// RegistrationModes lives.
struct RegistrationModes::Kind {
  IRegistrationPane& pane;
  IRegistrationPane& other;
  FramePane bar;
  FramePane otherBar;
  const char* loadedQuestion;
  const char* datasetQuestion;
  const char* statusText;
  const char* defaultTitle;
  bool is3D;
};

RegistrationModes::Kind RegistrationModes::KindOf(bool is3D) {
  if (!is3D)
    return {pane2D_, pane3D_, FramePane::kRegistration2D, FramePane::kRegistration3D,
            "Images have been loaded for 2D registration. \nClear it first before proceeding for other task? ",
            kDatasetLoaded2D, "2D-registration mode", "Pallaskop - 2D registration", false};
  return {pane3D_, pane2D_, FramePane::kRegistration3D, FramePane::kRegistration2D,
          "Images have been loaded for 3D registration. \nClear it first before proceeding for other task?",
          kDatasetLoaded3D, "3D-registration mode", "Pallaskop - 3D registration", true};
}

bool RegistrationModes::Clear2DRegistration(bool ask, std::function<void()> retry) {
  return Clear(KindOf(false), ask, std::move(retry));
}

bool RegistrationModes::Clear3DRegistration(bool ask, std::function<void()> retry) {
  return Clear(KindOf(true), ask, std::move(retry));
}

void RegistrationModes::KeepRegistration(const Kind& kind) {
  if (!frame_.IsPaneVisible(kind.bar)) {
    frame_.ShowPane(kind.bar, true);
    kind.pane.ShowInMainView();
  }
}

// Returns true when nothing is loaded or the pane was cleared now. It returns false when the user
// declines or a run is busy. In the busy case, a given retry runs later, after the pane is
// cleared.
bool RegistrationModes::Clear(const Kind& kind, bool ask, std::function<void()> retry) {
  if (!kind.pane.ImagesLoaded()) return true;
  if (ask) {
    const int answer = platform::MessageBox(kind.loadedQuestion, kAttention, platform::MsgButtons::kOkCancel);
    // A box that could not be shown keeps the registration as Cancel does.
    if (answer != platform::kIdOk) {
      KeepRegistration(kind);
      return false;
    }
  }
  // Only the run's owner ends it, after its join; what it reads is freed only after that.
  if (kind.pane.BusyCount() > 0) {
    kind.pane.SetCancelFlag(1);
    // Without a retry no wait is scheduled. The cancel flag stays set, and the caller has to try
    // again itself.
    if (retry) WaitForStop(kind, std::move(retry));
    else KeepRegistration(kind);
    return false;
  }
  ClearNow(kind);
  return true;
}

void RegistrationModes::ClearNow(const Kind& kind) {
  kind.pane.ResetSession();
  kind.pane.ShowInMainView();
  if (frame_.IsPaneVisible(kind.bar)) frame_.ShowPane(kind.bar, false);
  if (FrameDocument* doc = frame_.Document()) doc->CloseDataset(1, 1, 0);
}

// The first round's stop request is made; a later command's wait takes the place of an earlier one.
void RegistrationModes::WaitForStop(const Kind& kind, std::function<void()> retry) {
  // ++waits_ gives a fresh id, so callbacks still holding an older id fail the id check and
  // return. rounds starts at 1 because Clear already made the first cancel request.
  wait_ = StopWait{kind.is3D, std::move(retry), 1, ++waits_};
  ScheduleStopRound(wait_->id);
  WhenRunEnded(wait_->id);
}

void RegistrationModes::ScheduleStopRound(int id) {
  std::weak_ptr<RegistrationModes*> self = self_;
  frame_.RunAfter(kStopRoundMs, [self, id] {
    // The lock fails once self_ is gone, and the round is then dropped.
    if (auto alive = self.lock()) (*alive)->NextStopRound(id);
  });
}

void RegistrationModes::WhenRunEnded(int id) {
  std::weak_ptr<RegistrationModes*> self = self_;
  platform::RunWhenNoLongOperation([self, id] {
    if (auto alive = self.lock()) (*alive)->FinishStopWait(id);
  });
}

void RegistrationModes::NextStopRound(int id) {
  if (!wait_ || wait_->id != id) return;
  const Kind kind = KindOf(wait_->is3D);
  // If the run ended between rounds, the end-of-run callback takes over instead of another timer
  // round.
  if (kind.pane.BusyCount() <= 0) {
    WhenRunEnded(id);
    return;
  }
  // After kStopRounds the wait is dropped, so a pending FinishStopWait returns and the retry never
  // runs.
  if (wait_->rounds >= kStopRounds) {
    wait_.reset();
    platform::MessageBox(std::string(kind.is3D ? "3D" : "2D") + " registration seems to be busy. Failed to stop it. ",
                         kAttention);
    KeepRegistration(kind);
    return;
  }
  ++wait_->rounds;
  kind.pane.SetCancelFlag(1);
  ScheduleStopRound(id);
}

void RegistrationModes::FinishStopWait(int id) {
  if (!wait_ || wait_->id != id) return;
  const Kind kind = KindOf(wait_->is3D);
  // Nothing is done while the run is still busy. A later stop round sees it idle and registers
  // WhenRunEnded again.
  if (kind.pane.BusyCount() > 0) return;  // the rounds go on
  // The retry is moved out and wait_ is reset before it runs, so a retry that starts a new wait is
  // not overwritten.
  const std::function<void()> retry = std::move(wait_->retry);
  wait_.reset();
  // The images may already have gone by the time the run stopped, so the pane is cleared only if
  // they are still loaded.
  if (kind.pane.ImagesLoaded()) ClearNow(kind);
  retry();
}

void RegistrationModes::OnRegistration2D() {
  Toggle(KindOf(false));
}

void RegistrationModes::OnRegistration3D() {
  Toggle(KindOf(true));
}

void RegistrationModes::Toggle(const Kind& kind) {
  FrameDocument* doc = frame_.Document();
  // Nothing toggles while the document's reading flag is set.
  if (doc && doc->ReadingFlag() != 0) return;
  const bool entering = !frame_.IsPaneVisible(kind.bar);
  std::string remembered;
  if (entering) {
    // Entering one mode first clears the other mode's images, and a refusal or a busy run stops
    // the toggle.
    if (!(kind.is3D ? Clear2DRegistration(true) : Clear3DRegistration(true))) return;
    if (doc && (doc->VolumeLoaded() || doc->ViewingMode() == 1)) {
      if (platform::MessageBox(kind.datasetQuestion, kAttention, platform::MsgButtons::kOkCancel) != platform::kIdOk)
        return;
      // The open file is remembered so that the new pane can propose it as its dataset.
      remembered = doc->CurrentFile();
      doc->StopLinkSession(false);
      doc->CloseDataset(1, 1, 0);
    }
  }
  // Entering shows the registration bar and hides the image control and 3D navigation; leaving
  // does the reverse.
  frame_.ShowPane(kind.bar, entering);
  frame_.ShowPane(FramePane::kImageControl, !entering);
  frame_.ShowPane(FramePane::kNavigation3D, !entering);
  if (!entering) {
    frame_.SetStatusText(1, "");
    return;
  }
  // Only entering 3D hides the other bar; entering 2D leaves the 3D bar as it is.
  if (kind.is3D) frame_.ShowPane(kind.otherBar, false);
  kind.pane.LoadOptionsFromDoc();
  kind.pane.FillDatasetList();
  kind.pane.ShowInMainView();
  frame_.SetStatusText(1, kind.statusText);
  std::string caption;
  const std::string title = kind.pane.GetCaptionText(caption, true) ? "Pallaskop - " + caption : kind.defaultTitle;
  // 2D always takes the remembered path, even an empty one. 3D takes it only when it is longer
  // than 4 characters and the current proposal is shorter than 4.
  if (!kind.is3D) {
    kind.pane.SetProposedDatasetPath(remembered);
  } else if (remembered.size() > 4 && kind.pane.ProposedDatasetPath().size() < 4) {
    kind.pane.SetProposedDatasetPath(remembered);
  }
  frame_.SetTitleBase(title);
  frame_.UpdateFrameTitle();
}

void RegistrationModes::OnToggleControlWindow() {
  if (frame_.IsPaneVisible(FramePane::kImageControl)) {
    frame_.ShowPane(FramePane::kImageControl, false);
    return;
  }
  // Both clears run even if the first one fails, so both questions can appear. The control window
  // is shown only when both panes are clear now.
  const bool cleared2D = Clear2DRegistration(true);
  const bool cleared3D = Clear3DRegistration(true);
  if (cleared2D && cleared3D) frame_.ShowPane(FramePane::kImageControl, true);
}
