#include "app/load_save_preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include "dataset/settings.h"
#include "document/pallaskop_doc.h"
#include "document/preference_rules.h"
#include "document/preferences_store.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/qt/prompt_service.h"

namespace {

constexpr const char* kTempKey = "Temporary directory";

std::string TrimSeparators(std::string path) {
  while (path.size() > 1 && platform::IsPathSeparator(path.back())) path.pop_back();
  return path;
}

std::string StoredTempFolder() {
  char buffer[255] = {};
  ReadRegString(kRegApplication, kRegPreferences, kTempKey, "", buffer, 254);
  return buffer;
}

bool SameFolder(const std::string& a, const std::string& b) {
  const std::string ca = platform::CanonicalPath(a), cb = platform::CanonicalPath(b);
  if (!ca.empty() && !cb.empty()) return ca == cb;
  return TrimSeparators(a) == TrimSeparators(b);
}

// Copies through a temporary file that is linked to the target only when no file has that name, so an
// existing file (or one made meanwhile) is never replaced.
bool CopyNoReplace(const std::string& from, const std::string& to) {
  std::string contents;
  if (platform::ReadWholeFile(from, contents) != 0) return false;
  std::string temp = to + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::write(fd, contents.data(), contents.size()) == ssize_t(contents.size());
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::link(temp.c_str(), to.c_str()) == 0;
  ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string ShownTempFolder(const std::string& working, const std::string& stored) {
  const std::string folder = TrimSeparators(working);
  const size_t cut = platform::LastSeparator(folder);
  if (cut == std::string::npos || !platform::EqualsNoCase(folder.substr(cut + 1), kProductFolderName)) return working;
  const std::string parent = folder.substr(0, cut);
  return !stored.empty() && TrimSeparators(stored) == TrimSeparators(parent.empty() ? "/" : parent) ? parent : working;
}

LoadSaveValues ReadLoadSaveValues(const CPallaskopDoc& doc) { return ReadLoadSaveValues(doc, StoredTempFolder()); }

LoadSaveValues ReadLoadSaveValues(const CPallaskopDoc& doc, const std::string& storedTempFolder) {
  LoadSaveValues v;
  v.tempFolder = ShownTempFolder(doc.sTempDir, storedTempFolder);
  v.systemFolder = doc.sSystemFolder;
  v.afterSaving = doc.iAfterSaveAction;
  v.anavoPath = doc.sAnavoPath;
  v.rendaraPath = doc.sRendaraPath;
  v.animation = doc.bAutoAnimation;
  v.autoLoad3D = doc.bAutoLoad3D;
  v.resize = doc.bAlwaysDownsample;
  v.threshold = doc.iDownsampleLimitZ;
  v.averaging = doc.iDownsampleMethodPref;
  v.consistency = doc.bCheckIntegrity;
  v.keepInMemory = doc.bKeepInMemory;
  v.colourOption = doc.iRgbToGrayPref;
  return v;
}

AfterSavingControls AfterSavingControlsFor(int32_t mode) {
  AfterSavingControls c;
  c.mode = mode >= 0 && mode <= 4 ? mode : 0;
  c.reload = c.mode == 1;
  c.openWith = c.mode >= 2;
  c.browseShown = c.mode >= 3;
  c.listShown = c.mode >= 2;
  c.listSelection = c.mode >= 2 ? c.mode - 2 : -1;
  return c;
}

int32_t ModeForProgram(int entry) { return entry == 1 ? 3 : entry == 2 ? 4 : 2; }

int CopyIniFiles(const std::string& from, const std::string& to) {
  int copied = 0;
  for (const platform::FoundFile& file : platform::FindFiles(from, "*.ini")) {
    if (file.isFolder) continue;
    const std::string target = platform::JoinPath(to, file.name);
    if (platform::PathExists(target)) continue;
    if (CopyNoReplace(platform::JoinPath(from, file.name), target)) ++copied;
  }
  return copied;
}

void ApplyLoadSaveValues(const LoadSaveValues& v, CPallaskopDoc& doc) {
  doc.sTempDir = v.tempFolder;
  WriteRegString(kRegApplication, kRegPreferences, kTempKey, v.tempFolder.c_str());
  TempFolderChoice choice{v.tempFolder, std::nullopt, true};
  UseProductSubFolder(choice);
  doc.sTempDir = choice.folder;

  if (!SameFolder(v.systemFolder, doc.sSystemFolder)) {
    if (platform::IsFolder(doc.sSystemFolder)) CopyIniFiles(doc.sSystemFolder, v.systemFolder);
    doc.sSystemFolder = v.systemFolder;
  }

  doc.iRgbToGrayPref = doc.iRgbToGray = int16_t(v.colourOption);
  doc.bAutoAnimation = v.animation;
  doc.bAutoLoad3D = v.autoLoad3D;
  doc.bAlwaysDownsample = v.resize;
  if (v.resize) {
    doc.iDownsampleLimitX = doc.iDownsampleLimitY = 1024;
    doc.iDownsampleLimitZ = v.threshold;
    doc.iDownsampleMethodPref = doc.iDownsampleMethod = v.averaging;
  }
  doc.bCheckIntegrity = v.consistency;
  doc.bKeepInMemory = v.keepInMemory;
  doc.iAfterSaveAction = v.afterSaving;
  doc.sAnavoPath = v.anavoPath;
  doc.sRendaraPath = v.rendaraPath;
  SavePreferences(doc, true);
}

bool BrowseForPath(std::string& path, const char* program, const std::string& title, QWidget* owner) {
  const std::string start = platform::IsFolder(path) ? path : std::string();
  for (;;) {
    std::string chosen;
    if (!program) {
      const auto folder = platform::ChooseFolder({title.empty() ? "Select a directory" : title, start}, owner);
      if (!folder) return true;
      chosen = *folder;
    } else {
      platform::FileDialogRequest request;
      request.title = title.empty() ? "Select a file" : title;
      request.initialFolder = start;
      request.fileName = path.empty() ? program : platform::JoinPath(path, program);
      request.filter = "External viewing program (*)|*||";
      const platform::FileDialogResult result = platform::ChooseFile(request, owner);
      if (result.answer != platform::kIdOk || result.paths.empty()) return true;
      // The program's folder is what is kept.
      const size_t cut = platform::LastSeparator(result.paths.front());
      chosen = cut == std::string::npos ? std::string() : result.paths.front().substr(0, cut);
    }
    if (!chosen.empty()) {
      path = chosen;
      return false;
    }
  }
}
