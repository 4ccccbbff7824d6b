// The 3D registration pane's "Save ...": the options dialog, then the save of the co-registered volumes
// behind the progress window. What is written and how is reg3d's save (registration/model/coreg_save.h);
// here are the dialog, the document's busy state, the sources' check and what follows the save.
#include <QCheckBox>
#include <QPushButton>

#include <chrono>
#include <ctime>
#include <exception>
#include <optional>

#include "dataset/reconstruction_record.h"
#include "display/pallaskop_view.h"
#include "document/after_saving.h"
#include "document/pallaskop_doc.h"
#include "document/save_sources.h"
#include "platform/message_pump.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/qt/modal_dialog.h"
#include "registration/coreg_disk_hooks.h"
#include "registration/coreg_save_dlg.h"
#include "registration/reg3d_busy.h"
#include "registration/reg3d_dlg.h"
#include "voi_export/exports.h"
#include "voi_export/model/export_log.h"
#include "voi_export/voi_reslice.h"

namespace {

constexpr const char* kNotNormalViewText =
    "The current view type is not the normal 3D orthognal views.  "
    "\nSave function is not provided for this type of viewing."
    "\nHowever, you can save it as screen images using Actions->Save ...-> Screen display ... "
    "\nOr,you can change now to the normal view and enable save function. "
    "\nSwitch to normal view now?";
constexpr const char* kNoVoiText = "No VOI is shown in the views. Please show the VOI or save the full volume.";

// The reslicing engine's job for one call of the save.
VoiResliceJob ResliceJobOf(const reg3d::ResliceCall& call) {
  const auto vector = [](const std::array<float, 3>& v) { return Vector3(v[0], v[1], v[2]); };
  VoiResliceJob job;
  job.source = call.source;
  job.outputName = call.series;
  job.outputType = call.outputType;
  job.size = vector(call.size);
  job.origin = vector(call.origin);
  job.frame = call.frame;
  job.orientation = 0;
  job.useLoaded = false;
  job.low = call.low;
  job.high = call.high;
  job.border = vector(call.shift);  // the shift: moves every cut and widens the source boxes by as much
  job.header = call.header;
  job.greyMode = call.rgbToGrey;
  job.showMessages = false;
  job.title = call.caption;
  job.centre = vector(call.centre);
  job.flip = call.flip;
  job.makeSpr = true;
  return job;
}

// The log of a channel's series that the engine writes: composed from the channel's own source log and
// the record its reader makes of it, not from the document's dataset (another one, or none); a window the
// series was written through gives the values LogValuesOfWindow finds for it, as at loaded resolution.
// The engine's own range, HU and files record derive from the document's dataset and are not taken
// (registered channels are 8- or 16-bit images, with no float or raw values to map).
VoiLogWriter ChannelLogWriter(const reg3d::ResliceCall& call) {
  return [call](CPallaskopDoc&, const VoiLogWrite& log, std::string& message) -> int32_t {
    ReconstructionRecord record{};
    const std::string sourceLog = platform::FindExistingNoCase(log.sourceLog).value_or(log.sourceLog);
    const bool recorded = ReadLogReconstruction(sourceLog, &record, nullptr) == 1;
    ExportLogRequest request;
    request.stem = log.stem;
    request.description = log.description;
    request.sourceLog = log.sourceLog;
    if (recorded && call.logWindow) {
      const reg3d::WindowLogValues values = reg3d::LogValuesOfWindow(record, call.fullValue, *call.logWindow);
      if (values.range) {
        request.newMinimum = values.range->minimum;
        request.newMaximum = values.range->maximum;
        request.rangeScaled = true;
      }
      if (values.hu) {
        request.huSlope = float(values.hu->slope);
        request.huIntercept = float(values.hu->offset);
      }
    }
    const ExportLogSource source{call.source, int8_t(call.digits), nullptr, recorded ? &record : nullptr};
    return ComposeExportLog(source, request, ExportProgramText(), ExportTimeStamp(std::time(nullptr)), message);
  };
}

}  // namespace

reg3d::OriginalResolutionHooks DocumentResliceHooks(CPallaskopDoc& doc, int32_t rgbToGrey,
                                                    std::function<int32_t(CPallaskopDoc&, const VoiResliceJob&)> reslice) {
  reg3d::OriginalResolutionHooks hooks;
  hooks.reslice = [&doc, reslice](const reg3d::ResliceCall& call) {
    VoiResliceJob job = ResliceJobOf(call);
    reg3d::ResliceResult r;
    int32_t first = -1, last = -1, cancelled = 0;
    job.firstIndexOut = &first;
    job.lastSliceOut = &last;
    job.cancelled = &cancelled;
    job.messagesOut = &r.reasons;
    // What a Stop leaves is a series of its own: its log and navigation image are written too.
    job.logWhenStopped = true;
    job.logWriter = [&r, writer = ChannelLogWriter(call)](CPallaskopDoc& d, const VoiLogWrite& log,
                                                          std::string& message) {
      const int32_t written = writer(d, log, message);
      r.logged = written != 0;
      return written;
    };
    doc.SetSequenceDigits(call.digits);
    const int32_t ok = reslice ? reslice(doc, job) : ResliceAndSaveVoi(doc, job);
    r.cancelled = cancelled != 0;
    // A series without its whole log is no saved series.
    r.ok = ok != 0 && !r.cancelled && r.logged;
    r.first = first;
    r.count = last + 1;
    return r;
  };
  hooks.read = [&doc, rgbToGrey](const std::string& file, reg3d::DiskImage& image, bool header) {
    std::string messages;
    if (header && !doc.ReadImageFileInfo(file, messages, &image.header, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, int8_t(doc.Dataset().nSeqDigits), rgbToGrey))
      return false;
    const int32_t bytes = image.Bytes();
    image.pixels.assign(size_t(image.Width()) * size_t(image.Height()) * size_t(bytes), 0);
    return doc.ReadImageFile(file.c_str(), messages, bytes, image.pixels.data(), image.header, nullptr, nullptr,
                             nullptr, image.Width() * bytes, 0, rgbToGrey, 0) == 1;
  };
  return hooks;
}

bool C3DRegDlg::SaveDialog(reg3d::CoRegSaveFlags flags, std::string folder, reg3d::CoRegSaveDialog& chosen) {
  reg3d::SaveCoRegOptions options = reg3d::SaveOptionsOf(session_.saveCoRegOptions);
  CSaveCoRegVolume dialog(flags, options, folder, this);
  const bool ok = platform::ExecDialog(dialog) == QDialog::Accepted;
  reg3d::KeepDialogChoices(dialog.Model(), options, session_.lastSaveFolder);
  session_.saveCoRegOptions = reg3d::SaveOptionValues(options);
  chosen = dialog.Model();
  return ok;
}

void C3DRegDlg::SaveCoRegisteredVolumes() {
  ShowStateText("");
  while (session_.viewKind != reg3d::kNormal3D) {
    if (platform::MessageBox(kNotNormalViewText, "Attention", platform::MsgButtons::kOkCancel) != platform::kIdOk) return;
    SetViewKind(reg3d::kNormal3D);
  }
  CPallaskopDoc* doc = documentAdapter_.Document();
  const reg3d::RegSideData& target = session_.side[reg3d::kTarget];
  const reg3d::RegSideData& reference = session_.side[reg3d::kReference];
  if (!session_.commonMatrix || target.Count() < 1 || reference.Count() < 1 || !doc || !view_ || !view_()) return;

  // Every channel series of both sides is a source no output may hit.
  SaveSources sources;
  for (const reg3d::RegSideData* side : {&target, &reference})
    for (const std::string& file : side->files)
      if (file.size() >= 4) sources.AddDataset(file, int8_t(side->digits));
  const auto hitsSource = [&](const std::string& stem) { return sources.HitsStem(stem) || doc->OutputHitsSource(stem); };

  const reg3d::CoRegSaveFlags flags = reg3d::SaveFlagsOf(session_);
  std::string folder = reg3d::ProposedSaveFolder(session_.lastSaveFolder, target.files[0]);
  std::optional<reg3d::CoRegSavePlan> plan;
  for (;;) {
    reg3d::CoRegSaveDialog chosen(flags, {}, folder);
    if (!SaveDialog(flags, folder, chosen)) return;
    folder = chosen.folder();
    const reg3d::PlanOutcome outcome = reg3d::PlanCoRegSave(session_, chosen, chosen.options().combination,
                                                            {PaneVoiOf(0), PaneVoiOf(1)}, hitsSource);
    if (outcome.pathTooLong) {
      platform::MessageBox(outcome.message, "Attention!");
      continue;
    }
    if (!outcome.plan) {
      if (!outcome.message.empty()) platform::MessageBox(outcome.message, "Attention");
      return;
    }
    plan = outcome.plan;
    break;
  }
  doc->EditPrefs([&](Preferences& p) {
    std::copy(session_.saveCoRegOptions.begin(), session_.saveCoRegOptions.end(), p.iRegSaveOptions);
  });
  if (plan->box.voi && PaneVoiOf(0).visible < 1) {
    platform::MessageBox(kNoVoiText, "Attention");
    return;
  }

  const reg3d::CoRegSaveOutcome outcome = plan->options.resolution == 1 ? SaveFromDisk(*doc, *plan) : SaveAsLoaded(*doc, *plan);
  ShowStateText(outcome.stateText);
  // A stopped save can have failed too (a log that could not be written): that is told as well.
  if (outcome.failures > 0) platform::MessageBox(outcome.caption + " failed. \n " + outcome.errors, "Attention!");
  if (outcome.released) {
    // The failure's message already names it.
    if (outcome.cancelled || outcome.failures == 0) platform::MessageBox(reg3d::kMovedBackFailedText, "Attention!");
    ShowReleasedVolumes();
  }
  // A partial series is not opened: only a save without failure or stop goes on to the after-saving action.
  if (outcome.cancelled || outcome.failures > 0 || outcome.firstWritten.size() <= 4 ||
      !platform::IsFile(outcome.firstWritten))
    return;
  const int32_t action = doc->Prefs().iAfterSaveAction == 1 ? 2 : doc->Prefs().iAfterSaveAction;
  AfterSavingAction(*doc, outcome.firstWritten, action);
}

reg3d::CoRegSaveOutcome C3DRegDlg::SaveAsLoaded(CPallaskopDoc& doc, const reg3d::CoRegSavePlan& plan) {
  reg3d::CoRegSaveOutcome outcome;
  DocumentBusy busy(&doc);
  platform::LongOperationScope longOperation;
  SetBusyState(1);
  session_.SetCancelFlag(0);
  const std::string caption = reg3d::SaveCaption(plan.saveTarget, plan.saveReference, plan.combination);
  CSimProgDlg progress;
  OpenProgress(progress, window(), caption, true);
  reg3d::CoRegSaveHooks hooks;
  // The save asks before every slice, a few hundred times a second: the window is updated and the Stop
  // looked for at the first slice and then every 50 ms, not for every slice.
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> pumped;
  hooks.progress = [&](int32_t percent) {
    const Clock::time_point now = Clock::now();
    if (pumped && now - *pumped < std::chrono::milliseconds(50)) return true;
    pumped = now;
    progress.SetText(platform::FormatC("%s %d%% done. ", caption.c_str(), percent));
    progress.SetProgressPercent(percent);
    return progress.PumpMessages() == 0;
  };
  try {
    outcome = reg3d::SaveLoadedResolution(session_, plan, hooks);
  } catch (const std::exception&) {
    outcome.errors += "\nException caught. ";
    ++outcome.failures;
    outcome.caption = caption;
    outcome.stateText = caption + " failed.";
  }
  for (const auto& [file, digits] : outcome.lastWritten)
    if (file.size() > 4 && platform::IsFile(file)) doc.CreateSprFile(file, nullptr, uint8_t(digits));
  SetBusyState(0);
  session_.SetCancelFlag(0);
  return outcome;
}

reg3d::CoRegSaveOutcome C3DRegDlg::SaveFromDisk(CPallaskopDoc& doc, const reg3d::CoRegSavePlan& plan) {
  reg3d::CoRegSaveOutcome outcome;
  outcome.caption = reg3d::SaveCaption(plan.saveTarget, plan.saveReference, plan.combination);
  // The reslicing engine reads and writes within an export hold; the run holds the document throughout,
  // so that every call works within it and nothing else starts in between.
  ExportHold hold(doc);
  if (!hold.Held()) {
    outcome.errors = std::string("\n") + (hold.Refusal() ? hold.Refusal() : "");
    outcome.failures = 1;
    outcome.stateText = outcome.caption + " failed.";
    return outcome;
  }
  DocumentBusy busy(&doc);
  SetBusyState(1);
  session_.SetCancelFlag(0);
  const int32_t digits = doc.Dataset().nSeqDigits;
  CSimProgDlg progress;
  bool progressOpen = false;
  reg3d::OriginalResolutionHooks hooks = DocumentResliceHooks(doc, session_.rgbToGrey, resliceRunner);
  hooks.progress = [&](const std::string& caption, int32_t percent) {
    if (!progressOpen) OpenProgress(progress, window(), caption, true);
    progressOpen = true;
    progress.SetText(platform::FormatC("%s %d%% done. ", caption.c_str(), percent));
    progress.SetProgressPercent(percent);
    return progress.PumpMessages() == 0;
  };
  hooks.move = volumeMover;
  outcome = reg3d::SaveOriginalResolution(session_, plan, hooks);
  doc.SetSequenceDigits(digits);
  for (const auto& [file, fileDigits] : outcome.lastWritten)
    if (file.size() > 4 && platform::IsFile(file)) doc.CreateSprFile(file, nullptr, uint8_t(fileDigits));
  SetBusyState(0);
  session_.SetCancelFlag(0);
  return outcome;
}

void C3DRegDlg::ShowReleasedVolumes() {
  load_->setEnabled(true);
  flipX_->setEnabled(true);
  flipY_->setEnabled(true);
  useTarget_->setEnabled(!session_.AlmostSamePixelSize());
  UpdateControls(reg3d::kKeepMode, -1, nullptr);
}
