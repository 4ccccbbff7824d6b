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
#include "platform/staging_folder.h"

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

// A VOI's files are written into a fresh folder beside its outputs and moved into place only once the
// save is complete: an earlier dataset of the name is then replaced file by file, and its files that the
// new one does not replace are removed. A save that fails or is stopped leaves only the fresh folder,
// which goes with everything in it (all of it written by this save), so the earlier dataset stays as it
// was and nothing of the failed VOI is left beside the source or in its sub-folder.
constexpr const char* kStagingPrefix = ".voi-saving-";

class StagedVoi {
 public:
  StagedVoi(std::string folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}
  ~StagedVoi() { Discard(); }
  StagedVoi(const StagedVoi&) = delete;
  StagedVoi& operator=(const StagedVoi&) = delete;

  // Makes the fresh folder and locks it for the save's life; 0 or the errno.
  int Begin() { return staging_.Begin(folder_, kStagingPrefix); }
  // Where the reslicer writes the series: the output's prefix in the fresh folder.
  std::string Stem() const { return platform::JoinPath(staging_.Path(), platform::NameOf(name_)); }
  // A text about the written files, naming them where they were meant to go.
  std::string AsPublished(std::string text) const { return staging_.AsPublished(std::move(text)); }
  // Moves every file written into the output folder, then removes the files of the earlier dataset of
  // the name (images of `extension`, log, side files) that none of them replaced. 0, or the errno with
  // the file that could not be put in place.
  int Commit(const char* extension, int8_t digits, std::string& failedFile) {
    const std::vector<std::string> earlier =
        DatasetFilesOf(name_.c_str(), extension, 1, 1, 0, 99999999, digits).value_or(std::vector<std::string>());
    std::set<std::string> names;
    for (const platform::FoundFile& file : platform::FindFiles(staging_.Path(), "*"))
      if (!file.isFolder) names.insert(file.name);
    // A folder in a file's place would stop the moves half way: it is found before anything moves.
    for (const std::string& name : names)
      if (const std::string to = platform::JoinPath(folder_, name); platform::IsFolder(to)) {
        failedFile = to;
        return EISDIR;
      }
    for (const std::string& name : names) {
      const std::string to = platform::JoinPath(folder_, name);
      if (const int error = platform::RenameFile(platform::JoinPath(staging_.Path(), name), to); error != 0) {
        failedFile = to;
        return error;
      }
    }
    for (const std::string& file : earlier)
      if (!names.count(platform::NameOf(file))) platform::RemoveFile(file);
    return 0;
  }
  // Removes the fresh folder with what is still in it.
  void Discard() { staging_.Discard(); }

 private:
  std::string folder_, name_;
  platform::StagingFolder staging_;
};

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
                 bool showMessages, const SaveAllVoisHooks& hooks) {
  messages.clear();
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
  std::string lastName;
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
    platform::StagingFolder::RemoveAbandoned(out.folder, kStagingPrefix);
    StagedVoi staged(out.folder, out.name);
    if (const int error = staged.Begin(); error != 0) {
      if (madeFolder) platform::RemoveEmptyFolder(out.folder);
      fail(platform::FormatC("Failed to save VOI %d: %s . Possible reason: %s. \n", k + 1, label.c_str(),
                             platform::SystemErrorText(error).c_str()));
      continue;
    }

    VoiResliceJob job;
    job.source = d.sFileName;
    job.outputName = staged.Stem();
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
    std::string reason;
    job.messagesOut = &reason;
    int32_t ok = ResliceAndSaveVoi(doc, job);
    if (ok) {
      std::string failedFile;
      if (const int error = staged.Commit(kExtensions[type], int8_t(d.nSeqDigits), failedFile); error != 0) {
        ok = 0;
        reason = platform::FormatC("Failed to move into place: %s Possible reason: %s.", failedFile.c_str(),
                                   platform::SystemErrorText(error).c_str());
      }
    }
    staged.Discard();
    if (!ok && madeFolder) platform::RemoveEmptyFolder(out.folder);
    if (cancelled) {
      stoppedAt = k;
      allComplete = false;
      break;
    }
    if (ok) {
      ++saved;
      lastName = out.name;
      if (!OutputComplete(out.name, firstIndex, lastSlice, kExtensions[type], d.nSeqDigits)) allComplete = false;
    } else {
      const std::string why = OneLine(staged.AsPublished(reason));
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
    if (showMessages) platform::MessageBox(messages, "Attention!");
    return true;
  }
  if (failures > 0) {
    messages += platform::FormatC("\nFailed to save VOI's (%d out of %d VOI's saved).\n", saved, n);
    if (showMessages) platform::MessageBox(messages, "Attention!");
    return false;
  }
  messages = platform::FormatC(
      "In total, %d VOI's are saved. The last VOI can be found here: \n %s. \nOther VOI's can be found in similar "
      "locations.",
      n, lastName.c_str());
  bool remove = model.options.removeOriginals;
  if (showMessages) {
    const std::string text =
        remove ? messages + "\n\nOriginal data will be deleted as specified in the options.\n\nContinue?" : messages;
    if (platform::MessageBox(text, "Attention!", platform::MsgButtons::kOkCancel) != platform::kIdOk) remove = false;
  }
  // The source goes only when every VOI's images and log are there.
  if (remove && allComplete && saved == n) {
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
