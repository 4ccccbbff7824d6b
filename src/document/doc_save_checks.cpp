// The checks before images or datasets are saved: the save dialog with the prefix check and the notes
// on how the saved values differ from the data, and the last warnings before saving.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "dataset/file_names.h"
#include "dataset/interfile.h"
#include "dataset/sequence_scan.h"
#include "document/after_saving.h"
#include "document/dataset_files.h"
#include "document/launch_program.h"
#include "document/pallaskop_doc.h"
#include "document/save_sources.h"
#include "formats/io_errors.h"
#include "formats/output_formats.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace {

constexpr const char* kFormatsSaved[4] = {"bmp", "tif", "jpg", "png"};

// The type a save dialog proposes for data of a dataset of `fileType`: its own when exports write it,
// TIFF for 16-bit data (kind 2) and PNG otherwise for the other types that are read but not written;
// null refuses the save (projection and raw image types, names not recognised).
const OutputFormat* ProposedFormatOf(int32_t fileType, int32_t kind) {
  switch (fileType) {
    case kFileBmp:
    case kFileTif:
    case kFileJpg:
    case kFilePng: return OutputFormatOf(fileType);
    case kFileRaw:
    case kFileF4f:
    case kFileDat:
    case kFileHdr:
    case kFileDcm: return OutputFormatOf(kind == 2 ? kFileTif : kFilePng);
    default: return nullptr;
  }
}

// The dialog's entry first selected: the proposed type's when offered, else the last one (PNG for 8-bit
// data, the 24-bit BMP for colour).
int FirstChoiceOf(const SaveChoices& choices, const OutputFormat* proposed) {
  const auto at = std::find(choices.rows.begin(), choices.rows.end(), proposed);
  return at != choices.rows.end() ? int(at - choices.rows.begin()) : int(choices.rows.size()) - 1;
}

// A chosen name keeps an extension of a type on offer; any other name gets the extension of the type
// chosen in the dialog, so that the file written is of the type the user picked.
std::string WithChosenExtension(const std::string& chosen, const SaveChoices& choices, int filterIndex) {
  const OutputFormat* typed = OutputFormatOfName(chosen);
  if (typed && std::find(choices.rows.begin(), choices.rows.end(), typed) != choices.rows.end()) return chosen;
  const int at = std::clamp(filterIndex, 1, int(choices.rows.size())) - 1;
  return chosen + "." + choices.rows[size_t(at)]->extension;
}

// The canonical form of a prefix: its folder with links resolved, "/", its name.
std::string CanonicalPrefix(const std::string& prefix) {
  const std::string folder = platform::CanonicalPath(GetFileFolder(prefix, 0));
  return folder.empty() ? std::string() : folder + "/" + GetFileNamePart(prefix);
}

// `name` is the prefix's name, exactly `digits` digits, '.', an extension; letters compared without case.
bool IsNumberedFile(std::string_view name, std::string_view prefixName, int digits) {
  const size_t at = prefixName.size();
  if (name.size() < at + static_cast<size_t>(digits) + 2 || !platform::EqualsNoCase(name.substr(0, at), prefixName))
    return false;
  for (size_t i = at; i < at + static_cast<size_t>(digits); ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return name[at + static_cast<size_t>(digits)] == '.';
}

}  // namespace

std::string SavePrefixOf(std::string& path, int8_t digits) {
  std::string prefix = StripSequenceAndExt(path, 0, digits);
  if (GetSequenceNumber(path, digits) >= 0) {
    path = prefix + "." + GetFileExt(path);
    return prefix;
  }
  prefix = StripSequenceAndExt(path, 1, digits);
  return prefix.empty() ? path : prefix;
}

void SaveSources::AddDataset(const std::string& imagePath, int8_t digits) {
  if (imagePath.empty() || !IsValidDigitCount(digits)) return;
  AddFile(imagePath);
  const std::string prefix = StripSequenceAndExt(imagePath, 0, digits);
  if (prefix.empty()) return;
  const std::string canonical = CanonicalPrefix(prefix);
  if (canonical.empty()) return;
  prefixes_.push_back(canonical);
  const std::string folder = platform::FolderOf(canonical);
  const std::string name = platform::NameOf(canonical);
  std::vector<std::string> sideNames{name + ".log"};
  for (const char* suffix : kDatasetSideFileSuffixes) sideNames.push_back(name + suffix);
  AddListed(folder, name, digits, sideNames);
}

// One listing of the canonical folder finds the images and the log and side files. A regular image file
// listed there is its own canonical path, and one stat beside the listing tells its identity: AddFile
// would search without case, stat and resolve every folder of the path, for each of a series' thousands
// of images, and every save asks several times. Links and what cannot be told from here go the long way.
// A log or side file is the name itself when it is there, else the first name equal to it without
// regard to case, as AddFile finds it.
void SaveSources::AddListed(const std::string& folder, const std::string& name, int8_t digits,
                            const std::vector<std::string>& sideNames) {
  DIR* dir = ::opendir(platform::ToInternalPath(folder).c_str());
  if (!dir) {  // a folder that can be searched but not listed
    for (const std::string& side : sideNames) AddFile(platform::JoinPath(folder, side));
    return;
  }
  std::vector<std::string> sides(sideNames.size());
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view listed = entry->d_name;
    for (size_t i = 0; i < sideNames.size(); ++i) {
      std::string& side = sides[i];
      const bool better = side.empty() || listed == sideNames[i] || (side != sideNames[i] && listed < side);
      if (better && platform::EqualsNoCase(listed, sideNames[i])) side = std::string(listed);
    }
    if (!IsNumberedFile(listed, name, digits)) continue;
    const std::string path = platform::JoinPath(folder, listed);
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      paths_.push_back(path);
      ids_.emplace_back(st.st_dev, st.st_ino);
    } else {
      AddFile(path);
    }
  }
  ::closedir(dir);
  for (const std::string& side : sides)
    if (!side.empty()) AddFile(platform::JoinPath(folder, side));
}

void SaveSources::AddFile(const std::string& path) {
  const std::optional<std::string> found = platform::FindExistingNoCase(path);
  struct stat st {};
  if (!found || ::stat(found->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  paths_.push_back(platform::CanonicalPath(*found));
  ids_.emplace_back(st.st_dev, st.st_ino);
}

bool SaveSources::HitsFile(const std::string& path) const {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 &&
      std::find(ids_.begin(), ids_.end(), std::pair<dev_t, ino_t>(st.st_dev, st.st_ino)) != ids_.end())
    return true;
  // A file that does not exist yet is a source only by name (a link whose target is one).
  const std::string canonical = platform::CanonicalPath(path);
  return !canonical.empty() && std::find(paths_.begin(), paths_.end(), canonical) != paths_.end();
}

bool SaveSources::HitsStem(const std::string& stem) const {
  if (stem.empty()) return false;
  const std::string canonical = CanonicalPrefix(stem);
  for (const std::string& prefix : prefixes_)
    if (!canonical.empty() && platform::FolderOf(prefix) == platform::FolderOf(canonical) &&
        platform::EqualsNoCase(platform::NameOf(prefix), platform::NameOf(canonical)))
      return true;
  return HitsFile(stem + ".log");
}

bool SaveSources::HitsChosen(const std::string& chosen, int8_t digits) const {
  std::string path = chosen;
  return HitsFile(chosen) || HitsStem(SavePrefixOf(path, digits));
}

SaveSources CPallaskopDoc::SourcesOfSaves() const {
  SaveSources sources;
  const int8_t digits = static_cast<int8_t>(nSeqDigits);
  sources.AddDataset(sFileName, digits);
  for (const std::string& layer : sSecondaryNames) sources.AddDataset(layer, digits);
  if (pInterfile && !sFileName.empty()) sources.AddFile(InterfileDataPath(sFileName, *pInterfile));
  return sources;
}

bool CPallaskopDoc::OutputHitsSource(const std::string& output) const {
  const SaveSources sources = SourcesOfSaves();
  // Callers pass the stem of a series or a file's name; a point in a stem then counts twice, which can
  // only refuse more.
  return sources.HitsStem(output) || sources.HitsChosen(output, static_cast<int8_t>(nSeqDigits));
}

void CPallaskopDoc::ShowOutputHitsSource(QWidget* owner) const {
  platform::MessageBox(kOutputHitsSourceText, "Attention", platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1,
                       owner);
}

// 1 accepted, 0 the dialog again. A Yes lists the files of `prefix` it covers into `replacing`: for each
// of bmp, tif, jpg and png found, its images of the range found, and the log and side files.
int32_t CPallaskopDoc::CheckSavePrefix(QWidget* owner, const std::string& prefix, ReplacedFiles* replacing) {
  const int8_t digits = static_cast<int8_t>(nSeqDigits);
  std::string report;
  int32_t ranges[8];
  const int32_t listed = ListDatasetFiles(prefix.c_str(), report, true, ranges, digits, nullptr);
  if (listed < 0) {
    platform::MessageBox("Failed to check if the prefix is used. To avoid conflict, please choose a different prefix.",
                         "Attention", platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1, owner);
    return 0;
  }
  if (listed != 0) return 1;
  const std::string question =
      "Files exist with given prefix (using the same prefix as input may cause loss of data): \n" + report +
      "\nDelete all of them?";
  if (platform::MessageBox(question, "Attention", platform::MsgButtons::kYesNo, platform::MsgIcon::kQuestion, 2,
                           owner) != platform::kIdYes)
    return 0;
  if (!replacing) return 1;
  replacing->stem = prefix;
  const auto add = [&](const char* extension, int32_t first, int32_t last) {
    for (std::string& path : DatasetFilesOf(prefix.c_str(), extension, 1, 1, first, last, digits)
                                 .value_or(std::vector<std::string>()))
      if (std::find(replacing->paths.begin(), replacing->paths.end(), path) == replacing->paths.end())
        replacing->paths.push_back(std::move(path));
  };
  for (int i = 0; i < 4; ++i)
    if (ranges[i] >= 0) add(kFormatsSaved[i], ranges[i], ranges[4 + i]);
  // Only the log or configuration files were found: they are the earlier series.
  if (replacing->paths.empty()) add(kFormatsSaved[0], -1, -1);
  return 1;
}

bool CPallaskopDoc::ConfirmSaveImageOptions(QWidget* owner, const std::string& title, std::string& path,
                                            int32_t fileType, int32_t kind, int32_t checkPrefix, int32_t gammaApplied,
                                            int32_t noNotes, int32_t allow16Bit, ReplacedFiles* replacing) {
  if (replacing) *replacing = {};
  const OutputFormat* proposed = ProposedFormatOf(fileType, kind);
  if (!proposed) return false;
  const SaveChoices choices = SaveChoicesOf(kind, allow16Bit != 0);
  const int first = FirstChoiceOf(choices, proposed);
  platform::FileDialogRequest request;
  request.save = true;
  request.title = title;
  request.fileName = path;
  request.filter = choices.filter;
  request.filterIndex = first + 1;
  request.defaultExtension = choices.rows[size_t(first)]->extension;
  request.confirmOverwrite = true;
  std::string chosen;
  for (;;) {
    const platform::FileDialogResult result = platform::ChooseFile(request, owner);
    if (result.answer != platform::kIdOk || result.paths.empty()) return false;
    chosen = result.paths.front();
    if (!GetFileTitlePart(chosen).empty()) chosen = WithChosenExtension(chosen, choices, result.filterIndex);
    request.fileName = chosen;
    if (GetFileTitlePart(chosen).empty()) continue;
    // Never over the files being saved, whether the series' prefix is checked or not.
    if (SourcesOfSaves().HitsChosen(chosen, static_cast<int8_t>(nSeqDigits))) {
      ShowOutputHitsSource(owner);
      continue;
    }
    if (!checkPrefix) break;
    const std::string prefix = SavePrefixOf(chosen, static_cast<int8_t>(nSeqDigits));
    if (replacing) *replacing = {};
    if (CheckSavePrefix(owner, prefix, replacing)) break;
  }
  path = chosen;
  if (noNotes) return true;
  return ConfirmSaveNotes(owner, chosen, kind, gammaApplied);
}

bool CPallaskopDoc::ConfirmSaveNotes(QWidget* owner, const std::string& chosen, int32_t kind, int32_t gammaApplied) {
  std::string notes;
  const bool sixteenBit = pHistogram3D || pHistogram2D;
  if (sixteenBit && (fWindowLow > 0 || fWindowHigh < 65535 || iColorLow != 0 || iColorHigh != 255)) {
    const float span = fWindowHigh - fWindowLow;
    notes += platform::FormatC("Data dynamic range will be modified according to the view options: [%d, %d] ",
                               static_cast<int>(fWindowLow + float(iColorLow) * span / 255.0f),
                               static_cast<int>(fWindowLow + float(iColorHigh) * span / 255.0f));
    const OutputFormat* type = OutputFormatOfName(chosen);
    notes += type && type->sampleBits == 16 ? "--> [0, 65535]\n" : "--> [0, 255]\n";
  }
  if (kind == 0) return true;
  if ((iColorType == 20 || iColorType == 21) && iGamma != 50 && iGamma > 0) {
    const double gamma = std::log2(100.0 / iGamma);
    notes += gammaApplied ? platform::FormatC("Non-linear color LUT (gamma) will be applied to data: %.1f. Grey values "
                                              "may not be recovered correctly any more.\n",
                                              gamma)
                          : platform::FormatC("Non-linear color LUT (gamma,  %.1f) will be IGNORED to data.", gamma);
    if (GetFileTypeIndex(chosen) == kFileBmp)
      notes += iColorType == 20 ? "Grey color palette (LUT) will be saved instead of gamma LUT. \n"
                                : "Inversed grey color palette (LUT) will be saved instead of gamma LUT. \n";
  }
  if (notes.size() <= 3) return true;
  notes += "\nContinue to save image(s)?";
  return platform::MessageBox(notes, "Attention", platform::MsgButtons::kOkCancel, platform::MsgIcon::kWarning, 1,
                              owner) == platform::kIdOk;
}

bool CPallaskopDoc::ConfirmSaveWarnings(uint8_t& smoothing) {
  smoothing = bSmoothOn;
  std::string text;
  if (bSmoothOn) text += "\nSmoothing option is ON. ";
  if (std::fabs(orient.rotation.w - 1.0f) > 1e-7f) text += "\nImage is rotated. ";
  if ((ViewingMode == kView3DVoi && iVoiSlicesLoaded < iVoiDepth) ||
      (ViewingMode == kView3D && iSlicesLoaded < iNrSlice))
    text += "\nDataset is not completely loaded: part of the image will be missing.";
  if (text.size() < 4) return true;
  text += "\nDo you want to continue?";
  return platform::MessageBox(text, "Attention", platform::MsgButtons::kYesNo, platform::MsgIcon::kQuestion, 1,
                              host_ ? host_->MainWindow() : nullptr) == platform::kIdYes;
}

int32_t CPallaskopDoc::RunAfterSavingAction(std::string& messages, const std::string& datasetPath, int32_t action,
                                            int32_t offerPreferences) {
  CheckNotInHostCall("RunAfterSavingAction");
  if (action == 5) action = iAfterSaveAction;
  if (action == 1) {
    // The frame opens the saved dataset as a dropped file once the saving command has returned: an open
    // from in here would enter the document again from inside the frame's call, and the command would
    // go on working on the dataset it no longer has.
    if (HasFrame()) host_->QueueOpen(datasetPath);
    return 0;
  }
  if (action == 0) return 0;
  if (action < 0 || action > 4) {
    messages += "Invalid after-saving action.";
    return 1;
  }
  const auto folderOf = [this, action]() -> const std::string& {
    return action == kLaunchPallaskop ? sProgramFolder : action == 3 ? sAnavoPath : sRendaraPath;
  };
  int32_t result = services_.shell->LaunchProgram(*this, messages, action, folderOf(), datasetPath, "");
  if (!offerPreferences || (result != 3 && result != 4)) return result;
  messages += "\nThe path for the program is not properly configured. ";
  messages += "\nDo you want to configure it now in the preference? ";
  messages += kConfigureProgramOffer;
  if (platform::MessageBox(messages, "Attention!", platform::MsgButtons::kYesNo, platform::MsgIcon::kQuestion, 1,
                           host_ ? host_->MainWindow() : nullptr) != platform::kIdYes)
    return result;
  if (onPreferencesLoadSave) onPreferencesLoadSave(*this);
  return services_.shell->LaunchProgram(*this, messages, action, folderOf(), datasetPath, "");
}
