// The 3D registration pane's co-registration record: "Keep", "Reload", " Load ...", the pick-up of a
// previous registration at Load, the VOI written into and read from the reference's log or a VOI list
// file, and the registration options and data-information dialogs.
#include <exception>

#include <QCheckBox>
#include <QPointer>

#include "dataset/file_names.h"
#include "display/model/voi_selection.h"
#include "display/pallaskop_view.h"
#include "document/document_services.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/qt/modal_dialog.h"
#include "registration/open_trans_param_dlg.h"
#include "registration/reg3d_dlg.h"
#include "registration/reg_option_dlg.h"

namespace {

using reg3d::kReference;
using reg3d::kTarget;

std::string NamePart(const std::string& path) { return GetFileNamePart(path); }

constexpr const char* kFlipMismatch = "Flip option in the log file does not match current setting!";

// Asks for a file until one with a name longer than four characters is chosen; empty on Cancel.
std::string AskFileName(const platform::FileDialogRequest& request, QWidget* owner) {
  for (;;) {
    const platform::FileDialogResult r = platform::ChooseFile(request, owner);
    if (r.answer != platform::kIdOk || r.paths.empty()) return {};
    // A choice of four characters or fewer asks again rather than returning; only Cancel or an
    // empty choice leaves with an empty string.
    if (r.paths[0].size() > 4) return r.paths[0];
  }
}

// The two check boxes of the "Flexible" keep and load; nullopt for Cancel.
std::optional<std::array<bool, 2>> AskExtraFiles(const char* message, const char* first, const char* second) {
  platform::ValuePromptRequest ask;
  ask.message = message;
  ask.showCheck[0] = ask.showCheck[1] = true;
  ask.checkText[0] = first;
  ask.checkText[1] = second;
  // Anything but OK counts as Cancel.
  if (platform::AskValues(ask) != platform::kIdOk) return std::nullopt;
  return std::array<bool, 2>{ask.check[0] != 0, ask.check[1] != 0};
}

// What the view asks of the 3D pane in its registration modes: save the VOI to a file, load one.
class PaneRecordServices : public IRegistration3DServices {
 public:
  explicit PaneRecordServices(C3DRegDlg* pane) : pane_(pane) {}
  // Always asks for the VOI from a file of the user's and loads no transform; answers 1 whenever
  // the pane still exists, whatever the load reported.
  int32_t LoadRegistrationRecord(CPallaskopDoc&, std::string& messages) override {
    if (!pane_) return 0;
    pane_->LoadRegistrationRecord(messages, 0, 2, true);
    return 1;
  }
  // Writes the VOI into the reference log and then to a file of the user's, with message boxes.
  int32_t KeepRegistrationRecord(CPallaskopDoc&, std::string& messages) override {
    return pane_ && pane_->KeepRegistrationRecord(messages, 0, 2, true) ? 1 : 0;
  }

 private:
  // A QPointer turns null when the pane is destroyed, so the checks above see a deleted pane as
  // absent.
  QPointer<C3DRegDlg> pane_;
};

}  // namespace

// Replaces any registration service the document held; without a document nothing is installed.
void C3DRegDlg::InstallRecordServices() {
  if (CPallaskopDoc* doc = documentAdapter_.Document())
    doc->Services().registration3D = std::make_unique<PaneRecordServices>(this);
}

// Offers a copy of the target log named by replacing its last four characters with "_Copy.log"
// (scan.log gives scan_Copy.log) and answers a note naming the copy, or empty on Cancel, refusal
// or a failed copy.
std::string C3DRegDlg::CopyTargetLog(std::string& messages, const std::string& targetLog) {
  platform::FileDialogRequest request;
  request.save = true;
  request.title = "Save a copy of target log file which contains current transform parameters";
  request.filter = "log Files (*.log)|*.log||";
  request.defaultExtension = "log";
  request.fileName = targetLog.substr(0, targetLog.size() - 4) + "_Copy.log";
  const std::string chosen = AskFileName(request, this);
  // Never onto the target log itself, by name or through a link: the copy would destroy it.
  if (chosen.empty() || !reg3d::CopyDestinationAllowed(chosen, targetLog)) return {};
  // Any nonzero answer from the copy counts as a failure, reported but not fatal to the keep.
  if (platform::CopyFile(targetLog, chosen, true) != 0) {
    platform::MessageBox(platform::FormatC("Failed to copy target log file to: \n%s.\nIgnore.  Tip: you can make the copy "
                                           "manually if the target log file exists.\n",
                                           chosen.c_str()),
                         "Attention!");
    messages += platform::FormatC("\nFailed to copy target log file to: \n %s \n", chosen.c_str());
    return {};
  }
  return platform::FormatC("Transform param also in %s.", NamePart(chosen).c_str());
}

// keep 0 writes no transform, 1 writes the logs and 2 also offers a copy of the target log; voi 0
// writes no VOI, 2 also offers a VLF file and any other value only the reference log. Answers
// false at the first failed step.
bool C3DRegDlg::KeepRegistrationRecord(std::string& messages, int keep, int voi, bool showBoxes) {
  try {
    if (keep == 0 && voi == 0) {
      messages += "Nothing is requested to save.\n";
      return false;
    }
    if (!session_.commonMatrix || session_.side[kTarget].Count() < 1) {
      messages += "No images are properly loaded for registration. \n";
      return false;
    }
    std::string copyNote;
    if (keep > 0) {
      const std::optional<std::string> targetLog = session_.TargetLog();
      std::string failed;
      if (!targetLog || !session_.WriteTransformToLogs(failed)) {
        // Nothing claims success for a log that was not written.
        const std::string text =
            failed.empty() ? std::string("Registration parameters are not saved: no log file for the target image.")
                           : platform::FormatC("Registration parameters could not be saved in %s.", NamePart(failed).c_str());
        messages += text + "\n";
        ShowStateText(text);
        if (showBoxes) platform::MessageBox(text, "Attention!");
        return false;
      }
      const std::string text = platform::FormatC("Registration parameters are saved in %s.", NamePart(*targetLog).c_str());
      messages += text + "\n";
      ShowStateText(text);
      if (keep == 2) copyNote = CopyTargetLog(messages, *targetLog);
    }
    if (voi == 0) return true;
    // Without a reference log the path is empty and the VOI write below fails with its own
    // message.
    const std::string referenceLog = session_.ReferenceLog().value_or("");
    std::string local;
    // The same local message string is reused for both VOI writes; only the summaries reach
    // `messages`.
    if (!WriteRegistrationVoi(local, referenceLog, showBoxes)) {
      messages += platform::FormatC("Failed to save VOI in the log of reference image (default): %s.\n",
                                    NamePart(referenceLog).c_str());
      return false;
    }
    messages += platform::FormatC("VOI is saved in: %s.\n", NamePart(referenceLog).c_str());
    if (voi != 2) {
      ShowStateText("Reg parameters are saved in TAR log; VOI in REF log.");
      return true;
    }
    platform::FileDialogRequest request;
    request.save = true;
    request.title = "Save VOI definition in a VLF file (*.vlf)";
    request.filter = "VLF Files (*.vlf)|*.vlf||";
    request.defaultExtension = "vlf";
    request.initialFolder = GetFileFolder(referenceLog, 0);
    const std::string chosen = AskFileName(request, this);
    // Cancelling the VLF file still counts as success, since the reference log already holds the
    // VOI.
    if (chosen.empty()) return true;
    if (!WriteRegistrationVoi(local, chosen, showBoxes)) {
      messages += platform::FormatC("Failed to save VOI in: %s.\n", chosen.c_str());
      return false;
    }
    messages += platform::FormatC("VOI is saved in: %s.\n", chosen.c_str());
    ShowStateText(platform::FormatC("Both reg. parameters and VOI are kept. %s VOI also in %s. ", copyNote.c_str(),
                                    NamePart(chosen).c_str()));
    return true;
  } catch (const std::exception&) {
    messages += "\nCException caught. ";
    return false;
  }
}

// The record replaces the session transform first, then the views are rebuilt and the controls
// refreshed with the state text the caller set.
void C3DRegDlg::TakeRecordIntoSession(const std::array<float, 9>& values) {
  session_.TakeRecord(values);
  UpdateViews(nullptr);
  UpdateControls(reg3d::kKeepMode, -1, &session_.stateText);
}

// keep 1 reads the target's own log and 2 a log of the user's; voi 1 reads the reference log and 2
// a log or VLF file of the user's. A transform that is not found still lets the VOI load.
void C3DRegDlg::LoadRegistrationRecord(std::string& messages, int keep, int voi, bool ask) {
  messages.clear();
  try {
    if (keep == 0 && voi == 0) {
      messages = "Nothing is requested to load.\n";
      return;
    }
    if (!session_.commonMatrix || session_.side[kTarget].Count() < 1) {
      messages = "No images are properly loaded for registration. \n";
      return;
    }
    const std::string targetLog = session_.TargetLog().value_or("");
    // With keep 1 and a target log of four characters or fewer, no transform is read and the VOI
    // part runs.
    if (keep == 1 && targetLog.size() > 4) {
      if (!platform::PathExists(targetLog)) {
        messages += platform::FormatC("Given/requested file is not found: %s.\n", targetLog.c_str());
        return;
      }
      const std::string& reference = session_.side[kReference].files[0];
      reg3d::RegistrationRecord r;
      // The reference name is handed over for the record check only when it is longer than four
      // characters.
      if (!session_.ReadUsableRecord(r, targetLog, reference.size() > 4 ? &reference : nullptr, false,
                                     session_.side[kReference].digits)) {
        ShowStateText(platform::FormatC("No registration parameters found in: %s.", NamePart(targetLog).c_str()));
      } else {
        const std::string m = reg3d::FlipMismatchText(session_.flipX, session_.flipY, r.flipX, r.flipY);
        if (!m.empty()) {
          messages += platform::FormatC("%s  Load the parameters anyway.\n", (kFlipMismatch + m).c_str());
          // Without `ask` a flip mismatch is only noted and the parameters load anyway.
          if (ask && platform::MessageBox(kFlipMismatch + m + "\nDo you still want to load the parameters?", "Attention!",
                                          platform::MsgButtons::kYesNo) != platform::kIdYes)
            return;
        }
        session_.stateText = platform::FormatC("Registration parameters loaded from: %s.", NamePart(targetLog).c_str());
        TakeRecordIntoSession(r.values);
      }
    } else if (keep == 2) {
      platform::FileDialogRequest request;
      request.title = "Load transformation parameters from a log file (*.log)";
      request.filter = "Log files (*.log)|*.log|All Files (*.*)|*.*||";
      request.defaultExtension = "log";
      request.fileName = targetLog;
      request.initialFolder = GetFileFolder(targetLog, 0);
      const platform::FileDialogResult chosen = COpenTransParamDlg::Choose(request, this);
      if (chosen.answer == platform::kIdOk && !chosen.paths.empty()) {
        // The record the dialog showed for the chosen file; neither the reference nor the flips are checked.
        reg3d::RegistrationRecord r;
        const std::string& file = chosen.paths[0];
        // Only a .log extension is read, with 4 digits and no reference name.
        if (platform::EqualsNoCase(GetFileExt(file), "log") && session_.ReadUsableRecord(r, file, nullptr, true, 4)) {
          session_.stateText = platform::FormatC("Registration parameters loaded from: %s.", NamePart(file).c_str());
          TakeRecordIntoSession(r.values);
        } else {
          ShowStateText(platform::FormatC("No registration parameters found in: %s.", NamePart(file).c_str()));
        }
      } else if (voi > 0 && platform::MessageBox("Transform parameter will not be loaded. Continue to load VOI?",
                                                 "Attention! ", platform::MsgButtons::kYesNo) != platform::kIdYes) {
        return;
      }
    } else if (keep != 0 && keep != 1) {
      messages += "Invalid option for keeping transform parameters.\n";
      return;
    }

    if (voi == 0) return;
    if (voi != 1 && voi != 2) {
      messages += "Invalid option for keeping VOI definition.\n";
      return;
    }
    std::string file = session_.ReferenceLog().value_or("");
    if (voi == 2) {
      platform::FileDialogRequest request;
      request.title = "Load VOI definition parameters from a log file (*.log) or a VLF file (*.vlf)";
      request.filter = "Log files (*.log)|*.log|VLF Files (*.vlf)|*.vlf||";
      request.defaultExtension = "log";
      request.fileName = file;
      request.initialFolder = GetFileFolder(file, 0);
      const platform::FileDialogResult chosen = platform::ChooseFile(request, this);
      if (chosen.answer != platform::kIdOk || chosen.paths.empty()) return;
      file = chosen.paths[0];
    }
    // A path of four characters or fewer, such as an empty reference log, ends without a message.
    if (file.size() <= 4) return;
    if (!platform::PathExists(file)) {
      messages += platform::FormatC("Given/requested file is not found: %s.\n", file.c_str());
      return;
    }
    std::string reason;
    if (!ImportRegistrationVoi(reason, file)) {
      messages += platform::FormatC("Failed loading VOI from: %s. \nPossible reason: %s\n", NamePart(file).c_str(),
                                    reason.c_str());
      return;
    }
    ShowStateText(session_.stateText + " VOI loaded from " + NamePart(file));
  } catch (const std::exception&) {
    messages += "\n CException caught. ";
  }
}

// Writes the transverse and coronal boxes, turned into file units by the session's VOI geometry,
// to a VLF list file or a log chosen by extension; the first failing check sets the message, shown
// in a box when asked.
bool C3DRegDlg::WriteRegistrationVoi(std::string& messages, const std::string& file, bool showBoxes) {
  messages.clear();
  bool ok = false;
  try {
    CPallaskopDoc* doc = documentAdapter_.Document();
    CPallaskopView* view = view_ ? view_() : nullptr;
    const std::optional<reg3d::VoiGeometry> g = session_.RegistrationVoiGeometry();
    if (!doc || !view) {
      messages = "Not ready: null pointer.\n";
    } else if (file.empty()) {
      messages = "No given file to save to.\n";
    } else if (!session_.commonMatrix || !g) {
      messages = "No images loaded properly yet. No VOI import. \n";
    } else if (session_.voiDisplay != 0) {
      messages = "VOI is not active!\n";
    } else {
      const reg3d::FileVoi v = reg3d::ExportVoi(view->paneTra.Model().roi.rect, view->paneCor.Model().roi.rect, *g);
      std::string reason;
      const VoiFileKind kind = VoiFileKindOf(file);
      if (kind == VoiFileKind::kOther) {
        messages = platform::FormatC("Invalid file to save VOI into: %s. Should be either vlf or log file. \n",
                                     NamePart(file).c_str());
      } else {
        IVoiServices& voi = *doc->Services().voi;
        // A list file takes the document as well; a log write passes 1 as its last argument.
        ok = kind == VoiFileKind::kList
                 ? voi.WriteVoiFile(*doc, reason, file, g->pixel.data(), v.origin.data(), v.size.data(),
                                    v.extent.data(), nullptr)
                 : voi.WriteVoiToLog(reason, file, g->pixel.data(), v.origin.data(), v.size.data(), v.extent.data(),
                                     nullptr, 1);
        if (!ok)
          messages = platform::FormatC("Failed writing VOI to %s. \nPossible reason: %s\n", NamePart(file).c_str(),
                                       reason.c_str());
      }
    }
  } catch (const std::exception&) {
    messages = "Exception caught. \n";
    ok = false;
  }
  if (!ok && showBoxes) platform::MessageBox(messages, "Attention!");
  return ok;
}

bool C3DRegDlg::ImportRegistrationVoi(std::string& messages, const std::string& file) {
  messages.clear();
  CPallaskopDoc* doc = documentAdapter_.Document();
  CPallaskopView* view = view_ ? view_() : nullptr;
  if (!doc || !view) {
    messages = "Not ready: null pointer.\n";
    return false;
  }
  const std::optional<reg3d::VoiGeometry> g = session_.RegistrationVoiGeometry();
  if (!session_.commonMatrix || !g) {
    messages = "\nNo images loaded properly yet. No VOI import. ";
    return false;
  }
  // Zeroed first: a record of fewer numbers leaves its outputs as they are, and an extent of 0 is refused.
  reg3d::FileVoi v;
  std::string reason;
  IVoiServices& voi = *doc->Services().voi;
  switch (VoiFileKindOf(file)) {
    case VoiFileKind::kList:
      if (!voi.ReadVoiFromListFile(*doc, reason, file, g->pixel.data(), v.origin.data(), v.size.data(),
                                   v.extent.data(), nullptr, 0)) {
        messages = platform::FormatC("Failed loading VOI for 3D reg from: %s. \nPossible reason: %s",
                                     NamePart(file).c_str(), reason.c_str());
        return false;
      }
      break;
    case VoiFileKind::kLog:
      // A log is read with last argument 1 first and, failing that, with 0.
      if (!voi.ReadVoiFromLog(reason, file, g->pixel.data(), v.origin.data(), v.size.data(), v.extent.data(), nullptr,
                              1)) {
        reason.clear();
        // Reset so values left by the failed first read do not fill gaps in the second.
        v = reg3d::FileVoi{};
        if (!voi.ReadVoiFromLog(reason, file, g->pixel.data(), v.origin.data(), v.size.data(), v.extent.data(),
                                nullptr, 0)) {
          messages = platform::FormatC("No VOI definition can be found in: %s. \nPossible reason: %s",
                                       NamePart(file).c_str(), reason.c_str());
          return false;
        }
      }
      break;
    case VoiFileKind::kOther:
      messages = platform::FormatC("Input file %s has unexpected extension.  \nAcceptable extensions are:  vlf and log.",
                                   NamePart(file).c_str());
      return false;
  }
  const std::optional<reg3d::VoiBoxes> boxes = reg3d::ImportVoi(v, *g);
  // No boxes means the file's VOI lies outside the loaded volumes.
  if (!boxes) {
    messages = reg3d::kVoiOutsideText;
    return false;
  }
  // All three panes' rectangles are set before their states are recomputed and repainted.
  view->paneTra.Model().roi.SetRect(boxes->xy);
  view->paneCor.Model().roi.SetRect(boxes->xz);
  view->paneSag.Model().roi.SetRect(boxes->zy);
  UpdateViewVois(true);
  view->UpdateSelectionStatus(0);
  return true;
}

// The record modes of "Keep" or " Load ..." by the keep/load option: "Flexible" asks `question` and, on
// No, which of the two goes to (or comes from) a file of the user's.
std::optional<reg3d::RecordModes> C3DRegDlg::AskRecordModes(const char* question, const char* checkMessage,
                                                           const char* first, const char* second) {
  ShowStateText("");
  // Whether the question, the check boxes, or neither is shown depends on ChooseRecordModes and
  // the keep/load option; the check-box lambda copies the four text pointers.
  return reg3d::ChooseRecordModes(
      session_.options.keepLoadOption,
      [question] { return platform::MessageBox(question, "Attention!", platform::MsgButtons::kYesNoCancel); },
      [=] { return AskExtraFiles(checkMessage, first, second); });
}

void C3DRegDlg::OnKeep() {
  const std::optional<reg3d::RecordModes> modes = AskRecordModes(
      "By default, transform parammeters (target log) and VOI (reference log) will be recorded in corresponding "
      "log files.\n\nOptionally, they can be saved in user-specified files, in addition to the default log "
      "files.\nFor transform parameters, a copy of the default log file can be created with a different name."
      "\nFor VOI definition, it can be added in a different log file, or saved in a seperate VOI list file "
      "(vlf).\n\nDo you want to simply keep them in default log files without further questions?\n\n(If you "
      "prefer the default option and do not want to be asked again, please change keep/load option in "
      "Options... ) ",
      "Select which one to save an extra copy.", "Transform parameters", "VOI definition");
  std::string messages;
  // Cancel gives no modes and nothing is kept; the messages are not shown.
  if (modes) KeepRegistrationRecord(messages, modes->keep, modes->voi, true);
}

void C3DRegDlg::OnLoadRecord() {
  const std::optional<reg3d::RecordModes> modes = AskRecordModes(
      "By default, transform parammeters (target log) and VOI (reference log) will be loaded from corresponding "
      "log files.\n\nOptionally, they can be loaded from user-specified files.\n\nDo you want to simply load from "
      "default locations without further questions?\n\n(If you prefer the default option and do not want to be "
      "asked again, please change keep/load option in Options... ) ",
      "Specify which one to load from a different location.", "Transform param. from another log file",
      "VOI definition from another log or VLF file");
  std::string messages;
  if (modes) LoadRegistrationRecord(messages, modes->keep, modes->voi, true);
}

// Reads the target's log with the reference's digits and, unlike the "Load ..." path, always asks
// on a flip mismatch before taking the record.
void C3DRegDlg::OnReload() {
  if (!session_.commonMatrix || session_.side[kTarget].Count() < 1) return;
  reg3d::RegistrationRecord r;
  if (!session_.ReadTargetRecord(r, true, session_.side[kReference].digits)) {
    ShowStateText("No registration parameters found in the  log file.");
    return;
  }
  const std::string m = reg3d::FlipMismatchText(session_.flipX, session_.flipY, r.flipX, r.flipY);
  if (!m.empty() && platform::MessageBox(kFlipMismatch + m + "\nDo you still want to load the parameters?", "Attention!",
                                         platform::MsgButtons::kYesNo) != platform::kIdYes)
    return;
  session_.stateText = "Registration parameters loaded from the log file.";
  TakeRecordIntoSession(r.values);
}

// Runs inside LoadCommonMatrix before the preview volumes load. On a flip mismatch Yes adopts the
// record's flips and updates the check boxes, while No keeps the current transform; a record the
// session cannot turn into a transform also leaves it unchanged.
void C3DRegDlg::PickUpPreviousRecord() {
  const std::optional<std::string> log = session_.TargetLog();
  if (!log) return;
  reg3d::RegistrationRecord r;
  const std::string& reference = session_.side[kReference].files[0];
  if (!session_.ReadUsableRecord(r, *log, &reference, false, 4)) return;
  const std::string m = reg3d::FlipMismatchText(session_.flipX, session_.flipY, r.flipX, r.flipY);
  if (!m.empty()) {
    if (platform::MessageBox("Previous registration found in the log file of target volume, \nbut the flip option does "
                             "not match current setting!" +
                                 m + "\nModify the current flip option?",
                             "Attention!", platform::MsgButtons::kYesNo) != platform::kIdYes)
      return;
    session_.flipX = r.flipX > 0;
    session_.flipY = r.flipY > 0;
    flipX_->setChecked(session_.flipX);
    flipY_->setChecked(session_.flipY);
  }
  session_.regTransform = session_.RecordTransform(r.values).value_or(session_.regTransform);
}

void C3DRegDlg::SetViewKind(int kind) {
  // Only kinds 0 and 1 are taken, and an unchanged kind does nothing.
  if (kind < 0 || kind > 1 || kind == session_.viewKind) return;
  session_.viewKind = kind;
  session_.tarViewsStale = session_.refViewsStale = true;
  // Views are rebuilt only when both sides are loaded; otherwise the stale flags wait for the next
  // load.
  if (session_.BothLoaded()) UpdateViews(nullptr);
}

// Fills the options dialog from the session; the keep/load option, strategy, preview size, steps
// and iterations are copied back even on Cancel, while the ranges and pseudo-3D count change only
// on OK.
void C3DRegDlg::OnOptions() {
  reg3d::RegOptions& o = session_.options;
  reg3d::RegOptionSet d;
  d.threeD = 1;
  d.viewKind = session_.viewKind;
  d.keepLoadOption = o.keepLoadOption;
  d.strategy = o.strategy;
  d.previewDimension = o.previewDimension;
  d.shiftStep = o.shiftStep;
  d.rotationStep = o.rotationStep;
  d.scalingStep = o.scalingStep;
  d.shiftRange = o.shiftRange;
  d.rotationRange = o.rotationRangeView;
  d.rotationRange3D = o.rotationRange3D;
  d.iterations = o.pseudo3DIterations;
  // The callback lets the dialog switch the view kind while it is open.
  const bool ok = RunRegistrationOptions(this, documentAdapter_.Document(), d, [this](int kind) { SetViewKind(kind); });
  // What the dialog started from (the preferences'), or what it handed back.
  o.keepLoadOption = d.keepLoadOption;
  o.strategy = d.strategy;
  o.previewDimension = d.previewDimension;
  o.shiftStep = d.shiftStep;
  o.rotationStep = d.rotationStep;
  o.scalingStep = d.scalingStep;
  o.pseudo3DIterations = d.iterations;
  if (!ok) return;
  o.shiftRange = d.shiftRange;
  o.rotationRangeView = d.rotationRange;
  o.rotationRange3D = d.rotationRange3D;
  session_.pseudo3D[0] = d.iterations;
  // The panes' largest rotation step follows the new option, as it does at Load.
  for (CImageWinEx* pane : Panes())
    if (pane) pane->Model().fMaxRotStep = o.rotationStep;
  UpdateControls(reg3d::kKeepMode, -1, nullptr);
}

void C3DRegDlg::OnDataInfo() {
  CRegDataInfoDlg dialog(this);
  dialog.source = [this] { return session_.DataInfo(); };
  // Only a side that is present takes the new pixel size.
  dialog.applySizes = [this](float reference, float target) {
    const reg3d::DataInfoSource s = session_.DataInfo();
    if (s.reference.present) session_.SetSidePixelSize(kReference, reference);
    if (s.target.present) session_.SetSidePixelSize(kTarget, target);
  };
  if (platform::ExecDialog(dialog) != QDialog::Accepted || !dialog.modifyFlag) return;
  // A loaded session goes back to its pre-loaded sides and loads again with the new sizes.
  if (session_.Busy()) return;
  session_.UndoLoad();
  OnLoad();
}
