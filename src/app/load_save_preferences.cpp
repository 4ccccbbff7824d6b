/*
 * Builds the values the load/save preferences dialog edits from the document, maps an after-saving
 * mode to the controls shown, and writes the edited values back. ReadLoadSaveValues copies the
 * document's preferences, with the temporary folder shortened by ShownTempFolder against the
 * folder stored in the registry. ApplyLoadSaveValues stores the shown folder in the registry,
 * passes it through UseProductSubFolder for the document, copies ini files when the system folder
 * changes, and saves. BrowseForPath repeats its chooser until it yields a folder or is cancelled.
 */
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

// A lone separator is kept, so "/" stays "/" and "/tmp//" becomes "/tmp".
std::string TrimSeparators(std::string path) {
  while (path.size() > 1 && platform::IsPathSeparator(path.back())) path.pop_back();
  return path;
}

std::string StoredTempFolder() {
  // The zero-filled buffer and the limit of 254 leave room for the terminator.
  char buffer[255] = {};
  ReadRegString(kRegApplication, kRegPreferences, kTempKey, "", buffer, 254);
  return buffer;
}

bool SameFolder(const std::string& a, const std::string& b) {
  const std::string ca = platform::CanonicalPath(a), cb = platform::CanonicalPath(b);
  // Canonical paths are compared only when both are non-empty; otherwise the text is compared
  // after trimming separators.
  if (!ca.empty() && !cb.empty()) return ca == cb;
  return TrimSeparators(a) == TrimSeparators(b);
}

// Copies through a temporary file that is linked to the target only when no file has that name, so an
// existing file (or one made meanwhile) is never replaced.
bool CopyNoReplace(const std::string& from, const std::string& to) {
  std::string contents;
  if (platform::ReadWholeFile(from, contents) != 0) return false;
  // The temporary name sits next to the target, because a hard link must stay within one file
  // system.
  std::string temp = to + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::write(fd, contents.data(), contents.size()) == ssize_t(contents.size());
  // Close runs even after a failed write, so the descriptor is always released; a failed close
  // also fails the copy.
  ok = ::close(fd) == 0 && ok;
  // link fails when the target name exists, so an existing file is never overwritten.
  ok = ok && ::link(temp.c_str(), to.c_str()) == 0;
  ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string ShownTempFolder(const std::string& working, const std::string& stored) {
  const std::string folder = TrimSeparators(working);
  const size_t cut = platform::LastSeparator(folder);
  // Example: working "/u/tmp/Pallaskop/" with stored "/u/tmp" trims to "/u/tmp/Pallaskop" and has
  // parent "/u/tmp", which is shown. A root parent is compared as "/".
  if (cut == std::string::npos || !platform::EqualsNoCase(folder.substr(cut + 1), kProductFolderName)) return working;
  const std::string parent = folder.substr(0, cut);
  return !stored.empty() && TrimSeparators(stored) == TrimSeparators(parent.empty() ? "/" : parent) ? parent : working;
}

Preferences ReadLoadSaveValues(const CPallaskopDoc& doc) { return ReadLoadSaveValues(doc, StoredTempFolder()); }

Preferences ReadLoadSaveValues(const CPallaskopDoc& doc, const std::string& storedTempFolder) {
  Preferences v = doc.Prefs();
  v.sTempDir = ShownTempFolder(doc.Prefs().sTempDir, storedTempFolder);
  return v;
}

AfterSavingControls AfterSavingControlsFor(int32_t mode) {
  AfterSavingControls c;
  // Mode 1 reloads; modes 2 to 4 open the file with a program, whose list entry is mode-2. Mode 3
  // selects entry 1 and shows "...".
  c.mode = mode >= 0 && mode <= 4 ? mode : 0;
  c.reload = c.mode == 1;
  c.openWith = c.mode >= 2;
  c.browseShown = c.mode >= 3;
  c.listShown = c.mode >= 2;
  c.listSelection = c.mode >= 2 ? c.mode - 2 : -1;
  return c;
}

// Inverse of listSelection: entry 1 gives 3, entry 2 gives 4.
int32_t ModeForProgram(int entry) { return entry == 1 ? 3 : entry == 2 ? 4 : 2; }

int CopyIniFiles(const std::string& from, const std::string& to) {
  int copied = 0;
  for (const platform::FoundFile& file : platform::FindFiles(from, "*.ini")) {
    if (file.isFolder) continue;
    const std::string target = platform::JoinPath(to, file.name);
    // Existing targets are skipped before reading; CopyNoReplace still guards against a file made
    // meanwhile.
    if (platform::PathExists(target)) continue;
    if (CopyNoReplace(platform::JoinPath(from, file.name), target)) ++copied;
  }
  return copied;
}

void ApplyLoadSaveValues(const Preferences& v, CPallaskopDoc& doc) {
  Preferences p = doc.Prefs();
  WriteRegString(kRegApplication, kRegPreferences, kTempKey, v.sTempDir.c_str());
  TempFolderChoice choice{v.sTempDir, std::nullopt, true};
  UseProductSubFolder(choice);
  p.sTempDir = choice.folder;

  // Ini files follow only a real change of folder, and only when the old folder exists; the count
  // of copied files is not used.
  if (!SameFolder(v.sSystemFolder, p.sSystemFolder)) {
    if (platform::IsFolder(p.sSystemFolder)) CopyIniFiles(p.sSystemFolder, v.sSystemFolder);
    p.sSystemFolder = v.sSystemFolder;
  }

  p.iRgbToGrayPref = v.iRgbToGrayPref;
  p.bAutoAnimation = v.bAutoAnimation;
  p.bAutoLoad3D = v.bAutoLoad3D;
  p.bAlwaysDownsample = v.bAlwaysDownsample;
  // The limits change only with downsampling on; otherwise the document keeps its earlier limits
  // and method.
  if (v.bAlwaysDownsample) {
    p.iDownsampleLimitX = p.iDownsampleLimitY = 1024;
    p.iDownsampleLimitZ = v.iDownsampleLimitZ;
    p.iDownsampleMethodPref = v.iDownsampleMethodPref;
  }
  p.bCheckIntegrity = v.bCheckIntegrity;
  p.bKeepInMemory = v.bKeepInMemory;
  p.iAfterSaveAction = v.iAfterSaveAction;
  p.sAnavoPath = v.sAnavoPath;
  p.sRendaraPath = v.sRendaraPath;
  // The document gets `p` first, because the two calls after it take the document, not `p`.
  doc.SetPrefs(p);
  doc.TakeConversionPreferences(v.bAlwaysDownsample != 0);
  SavePreferences(doc, true);
}

bool BrowseForPath(std::string& path, const char* program, const std::string& title, QWidget* owner) {
  // The chooser starts in `path` only when that is an existing folder.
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
      // A chosen path with no separator yields an empty folder, and the loop asks again.
      chosen = cut == std::string::npos ? std::string() : result.paths.front().substr(0, cut);
    }
    if (!chosen.empty()) {
      path = chosen;
      return false;
    }
  }
}
