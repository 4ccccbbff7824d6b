#include "app/registration_modes.h"

#include "document/document_host.h"
#include "platform/qt/prompt_service.h"

namespace {
constexpr const char* kAttention = "Attention!";
constexpr const char* kDatasetLoaded2D = "Images have been loaded. \nIt will be cleared before starting 2D registration. \nContinue? ";
constexpr const char* kDatasetLoaded3D = "Images have been loaded. \nIt will be cleared before starting 3D registration. \nContinue? ";
}  // namespace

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

bool RegistrationModes::Clear2DRegistration(bool ask) {
  return Clear({pane2D_, pane3D_, FramePane::kRegistration2D, FramePane::kRegistration3D,
                "Images have been loaded for 2D registration. \nClear it first before proceeding for other task? ",
                kDatasetLoaded2D, "2D-registration mode", "Pallaskop - 2D registration", false},
               ask);
}

bool RegistrationModes::Clear3DRegistration(bool ask) {
  return Clear({pane3D_, pane2D_, FramePane::kRegistration3D, FramePane::kRegistration2D,
                "Images have been loaded for 3D registration. \nClear it first before proceeding for other task?",
                kDatasetLoaded3D, "3D-registration mode", "Pallaskop - 3D registration", true},
               ask);
}

void RegistrationModes::KeepRegistration(const Kind& kind) {
  if (!frame_.IsPaneVisible(kind.bar)) {
    frame_.ShowPane(kind.bar, true);
    kind.pane.ShowInMainView();
  }
}

bool RegistrationModes::Clear(const Kind& kind, bool ask) {
  if (!kind.pane.ImagesLoaded()) return true;
  if (ask) {
    const int answer = platform::MessageBox(kind.loadedQuestion, kAttention, platform::MsgButtons::kOkCancel);
    // A box that could not be shown keeps the registration as Cancel does.
    if (answer != platform::kIdOk) {
      KeepRegistration(kind);
      return false;
    }
  }
  // Only the run's owner ends it, after its join on this thread; waiting here would freeze the run's own
  // progress pump. Ask it to stop and let the caller try again.
  if (kind.pane.BusyCount() > 0) {
    kind.pane.SetCancelFlag(1);
    KeepRegistration(kind);
    return false;
  }
  kind.pane.ResetSession();
  kind.pane.ShowInMainView();
  if (frame_.IsPaneVisible(kind.bar)) frame_.ShowPane(kind.bar, false);
  if (FrameDocument* doc = frame_.Document()) doc->CloseDataset(1, 1, 0);
  return true;
}

void RegistrationModes::OnRegistration2D() {
  Toggle({pane2D_, pane3D_, FramePane::kRegistration2D, FramePane::kRegistration3D, "", kDatasetLoaded2D, "2D-registration mode",
          "Pallaskop - 2D registration", false});
}

void RegistrationModes::OnRegistration3D() {
  Toggle({pane3D_, pane2D_, FramePane::kRegistration3D, FramePane::kRegistration2D, "", kDatasetLoaded3D, "3D-registration mode",
          "Pallaskop - 3D registration", true});
}

void RegistrationModes::Toggle(const Kind& kind) {
  FrameDocument* doc = frame_.Document();
  if (doc && doc->ReadingFlag() != 0) return;
  const bool entering = !frame_.IsPaneVisible(kind.bar);
  std::string remembered;
  if (entering) {
    if (!(kind.is3D ? Clear2DRegistration(true) : Clear3DRegistration(true))) return;
    if (doc && (doc->VolumeLoaded() || doc->ViewingMode() == 1)) {
      if (platform::MessageBox(kind.datasetQuestion, kAttention, platform::MsgButtons::kOkCancel) != platform::kIdOk)
        return;
      remembered = doc->CurrentFile();
      doc->StopLinkSession(false);
      doc->CloseDataset(1, 1, 0);
    }
  }
  frame_.ShowPane(kind.bar, entering);
  frame_.ShowPane(FramePane::kImageControl, !entering);
  frame_.ShowPane(FramePane::kNavigation3D, !entering);
  if (!entering) {
    frame_.SetStatusText(1, "");
    return;
  }
  if (kind.is3D) frame_.ShowPane(kind.otherBar, false);
  kind.pane.LoadOptionsFromDoc();
  kind.pane.FillDatasetList();
  kind.pane.ShowInMainView();
  frame_.SetStatusText(1, kind.statusText);
  std::string caption;
  const std::string title = kind.pane.GetCaptionText(caption, true) ? "Pallaskop - " + caption : kind.defaultTitle;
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
  const bool cleared2D = Clear2DRegistration(true);
  const bool cleared3D = Clear3DRegistration(true);
  if (cleared2D && cleared3D) frame_.ShowPane(FramePane::kImageControl, true);
}
