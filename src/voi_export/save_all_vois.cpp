#include "voi_export/save_all_vois.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "document/dataset_files.h"
#include "document/pallaskop_doc.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "voi_export/voi_publish.h"

namespace {

constexpr const char* kExtensions[4] = {"bmp", "tif", "jpg", "png"};

struct SourceParts {
  std::string folder, prefix, extension;
};

SourceParts SplitSource(const CPallaskopDoc& doc) {
  const std::string& file = doc.Dataset().sFileName;
  const size_t cut = size_t(doc.Dataset().nSeqDigits) + 4;
  SourceParts parts;
  parts.folder = platform::FolderOf(file);
  const std::string name = platform::NameOf(file);
  parts.prefix = name.size() > cut ? name.substr(0, name.size() - cut) : std::string();
  parts.extension = file.size() >= 3 ? file.substr(file.size() - 3) : std::string();
  return parts;
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The reslicer's reason on the VOI's failure line: its lines joined by blanks.
std::string OneLine(const std::string& reason) {
  std::string line;
  for (const char c : reason) {
    const bool blank = c == '\n' || c == '\r' || c == ' ';
    if (blank && (line.empty() || line.back() == ' ')) continue;
    line += blank ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Every image of a saved VOI (numbers first .. first + last slice) and its log, in place. The reslicer
// counts a VOI saved only with its log written whole.
bool OutputComplete(const std::string& outputName, int32_t first, int32_t lastSlice, const char* extension,
                    int32_t digits) {
  if (lastSlice < 0 || !platform::IsFile(outputName + ".log")) return false;
  for (int32_t i = 0; i <= lastSlice; ++i)
    if (!platform::IsFile(outputName + platform::FormatC("%0*d.", int(digits), first + i) + extension)) return false;
  return true;
}

}  // namespace

bool SaveAllVOIs(CPallaskopDoc& doc, const MultiVoiModel& model, std::string& messages, int32_t& cancelled,
                 bool showMessages, const SaveAllVoisHooks& hooks, std::string* noticesOut) {
  messages.clear();
  if (noticesOut) noticesOut->clear();
  cancelled = 0;
  VoiList voiList = doc.View().voiList;
  const int32_t n = std::min<int32_t>(voiList.count, int32_t(voiList.entries.size()));
  // Nothing to save is said, not passed over: the pane's button and a batch run both report it.
  const char* nothing = !doc.Dataset().b3DLoaded ? "No volume is loaded for 3D viewing: no VOI is saved.\n"
                        : n < 1                  ? "No VOI has been defined: no VOI is saved.\n"
                                                 : nullptr;
  if (nothing) {
    messages = nothing;
    if (showMessages) platform::MessageBox(messages, "Attention!");
    return false;
  }

  std::string note;
  if (n > 1 && CheckDuplicateLabels(voiList, showMessages, note) > 0) {
    platform::MessageBox(note + "\nIdentical labels will cause conflicts. Please modify first. ", "Attention");
    return false;
  }
  if (!showMessages) doc.SetVoiList(voiList);

  const DatasetState& d = doc.Dataset();
  // Float and raw data are 16-bit as loaded: their VOIs are cut from the same 16-bit values.
  const bool sixteen = d.LoadsSixteenBit();
  const SourceParts source = SplitSource(doc);
  const int32_t type = VoiOutputFileType(sixteen, source.extension);
  // The engine cuts from the loaded volume only when it holds the source's own 8-bit voxels; otherwise it
  // reads the source files, which gives the same voxels at full resolution. So a down-sampled or paged
  // volume is not loaded again at full resolution first: that would cost a whole read (and may not fit
  // in memory, the reason it was down-sampled or paged) for the same output.
  const bool downsampled = d.iResizeX > 1 || d.iResizeY > 1 || d.iResizeZ > 1;
  const bool useLoaded = !sixteen && !downsampled && d.bVolumeInRam;

  int32_t saved = 0, failures = 0, stoppedAt = -1;
  std::map<std::string, int32_t> names;  // output names (no case) with the 1-based VOI that took each
  bool allComplete = true;
  std::string lastName, notices;  // notices: outputs that another save replaced while this one ran
  struct SavedVoi {
    std::string name;
    int32_t first, lastSlice;
  };
  std::vector<SavedVoi> savedVois;
  for (int32_t k = 0; k < n; ++k) {
    const VoiRecord& v = voiList.entries[size_t(k)];
    const std::string label = VoiLabel(v);
    const VoiOutputName out = VoiOutputNameFor(source.folder, source.prefix, label, model.options.saveInSubFolder,
                                               model.options.keepPrefix);
    const auto fail = [&](const std::string& why) {
      messages += why;
      ++failures;
      allComplete = false;
    };
    // A label that names a path, an output that is the source or that an earlier VOI already took would
    // write over (and, step by step, delete) data that must stay.
    const auto refused = [&](const std::string& why) {
      fail(platform::FormatC("Failed to save VOI %d: %s . ", k + 1, label.c_str()) + why + " \n");
    };
    if (!IsValidVoiLabel(label)) {
      refused("Its label cannot name a file or folder.");
      continue;
    }
    if (doc.OutputHitsSource(out.name)) {
      refused(kOutputHitsSourceText);
      continue;
    }
    if (const auto [taken, added] = names.emplace(Lower(out.name), k + 1); !added) {
      refused(platform::FormatC("Its output %s is that of VOI %d.", out.name.c_str(), taken->second));
      continue;
    }
    // A folder made here and left empty by a failure goes again; one that was there stays as it was.
    const bool madeFolder = model.options.saveInSubFolder && !platform::IsFolder(out.folder);
    if (const int error = madeFolder ? platform::MakeFolder(out.folder, 0777) : 0; error != 0) {
      fail(platform::FormatC("Failed to create sub-folder: %s . Possible reason: %s. \n", out.folder.c_str(),
                             platform::SystemErrorText(error).c_str()));
      continue;
    }
    VoiResliceJob job;
    job.source = d.sFileName;
    job.outputName = out.name;
    job.outputType = type;
    job.size = {float(v.sizeX) * float(voiList.downsampling[0]), float(v.sizeY) * float(voiList.downsampling[1]),
                float(v.sizeZ) * float(voiList.downsampling[2])};
    job.origin = {float(v.originX) * float(voiList.downsampling[0]), float(v.originY) * float(voiList.downsampling[1]),
                  float(v.originZ) * float(voiList.downsampling[2])};
    job.frame = doc.View().orient;
    job.orientation = 0;
    job.useLoaded = useLoaded;
    job.low = 0;
    job.high = sixteen ? 65535 : 255;
    job.greyMode = 100;
    job.showMessages = showMessages;
    job.title = platform::FormatC("3D reslicing for VOI %d of %d. ", k + 1, n);
    job.cancelled = &cancelled;
    job.makeSpr = model.options.createNavigation;
    std::string lastFile;
    job.lastFileOut = &lastFile;
    int32_t firstIndex = 0, lastSlice = -1;
    job.firstIndexOut = &firstIndex;
    job.lastSliceOut = &lastSlice;
    job.writer = hooks.writer;
    job.logWriter = hooks.logWriter;
    // Written beside the output and put in place of an earlier dataset of its name only once complete,
    // its log written whole: a VOI that fails or is stopped leaves the earlier dataset whole and nothing
    // of itself.
    VoiPublishOutcome outcome;
    const int32_t ok = ResliceReplacingEarlier(doc, job, int8_t(d.nSeqDigits), outcome);
    if (!ok && madeFolder) platform::RemoveEmptyFolder(out.folder);
    if (!outcome.notice.empty()) notices += outcome.notice + "\n";
    if (noticesOut) *noticesOut = notices;
    if (cancelled) {
      stoppedAt = k;
      allComplete = false;
      break;
    }
    if (ok) {
      ++saved;
      lastName = out.name;
      savedVois.push_back({out.name, firstIndex, lastSlice});
    } else {
      const std::string why = OneLine(outcome.reason);
      fail(platform::FormatC("Failed to save VOI %d: %s . ", k + 1, label.c_str()) + (why.empty() ? "" : why + " ") +
           "\n");
    }
  }

  if (cancelled) {
    // What the stop left is said: the VOIs saved before it, and that the stopped VOI wrote nothing.
    const VoiRecord& stopped = voiList.entries[size_t(stoppedAt)];
    messages += platform::FormatC(
        "Saving was stopped at VOI %d of %d (%s): none of its files are kept, and its earlier dataset, if any, "
        "stays as it was.\n%d VOI's are saved",
        stoppedAt + 1, n, VoiLabel(stopped).c_str(), saved);
    messages += saved > 0 ? platform::FormatC("; the last one can be found here: \n %s.\n", lastName.c_str()) : ".\n";
    messages += notices;
    if (showMessages) platform::MessageBox(messages, "Attention!");
    return true;
  }
  if (failures > 0) {
    messages += notices;
    messages += platform::FormatC("\nFailed to save VOI's (%d out of %d VOI's saved).\n", saved, n);
    if (showMessages) platform::MessageBox(messages, "Attention!");
    return false;
  }
  messages = platform::FormatC(
      "In total, %d VOI's are saved. The last VOI can be found here: \n %s. \nOther VOI's can be found in similar "
      "locations.",
      n, lastName.c_str());
  if (!notices.empty()) messages += "\n" + notices;
  bool remove = model.options.removeOriginals;
  if (showMessages) {
    const std::string text =
        remove ? messages + "\n\nOriginal data will be deleted as specified in the options.\n\nContinue?" : messages;
    if (platform::MessageBox(text, "Attention!", platform::MsgButtons::kOkCancel) != platform::kIdOk) remove = false;
  }
  // The source goes only when every VOI's images and log are there, looked at now: another save may
  // have replaced a VOI saved earlier in this run.
  const bool allWhole = std::all_of(savedVois.begin(), savedVois.end(), [&](const SavedVoi& v) {
    return OutputComplete(v.name, v.first, v.lastSlice, kExtensions[type], d.nSeqDigits);
  });
  if (remove && allComplete && saved == n && !allWhole)
    messages += "\nThe original dataset is kept: not every VOI's images and log are in place any more.\n";
  if (remove && allComplete && allWhole && saved == n) {
    const std::string prefix = platform::JoinPath(source.folder, source.prefix);
    const int32_t first = d.dsInfoOrig.iFirstSeq;
    const int32_t last = first + std::max(d.dsInfoOrig.iTotalSeq - 1, 0) * std::max(d.dsInfoOrig.iSeqStep, 1);
    if (doc.DeleteDatasetFiles(prefix.c_str(), source.extension.c_str(), 1, 1, first, last, int8_t(d.nSeqDigits)) == 1) {
      if (hooks.clearWindows) hooks.clearWindows();
    } else {
      const std::string failed =
          platform::FormatC("\nFailed to remove original dataset at: \n%s.\n", d.sFileName.c_str());
      messages += failed;
      if (showMessages) platform::MessageBox(failed, "Attention!");
    }
  }
  return true;
}
