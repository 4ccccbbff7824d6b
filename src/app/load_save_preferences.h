// The loading/saving preferences: the values the dialog edits, which after-saving controls it shows,
// the temporary folder it shows, and applying the result to the document. Plain code; the dialog
// (CPKPrefDlg) only shows it.
#pragma once

#include <cstdint>
#include <string>

#include "document/preferences.h"

class CPallaskopDoc;
class QWidget;

inline constexpr int32_t kThresholdMin = 1;
inline constexpr int32_t kThresholdMax = 50000;

// The folder the dialog shows for the document's temporary folder: without its last component
// "Pallaskop" (any case) when what remains is the stored "Temporary directory", else unchanged.
std::string ShownTempFolder(const std::string& working, const std::string& stored);
// The dialog's values: the document's preferences with the temporary folder shown (the stored
// temporary folder read from the registry). The dialog edits the loading and saving values of the copy.
Preferences ReadLoadSaveValues(const CPallaskopDoc& doc);
Preferences ReadLoadSaveValues(const CPallaskopDoc& doc, const std::string& storedTempFolder);

// What the after-saving controls show for a mode (a mode above 4 counts as 0).
struct AfterSavingControls {
  int32_t mode = 0;
  bool reload = false;       // 1067 checked
  bool openWith = false;     // 1068 checked
  bool browseShown = false;  // "..."
  bool listShown = false;    // 1055
  int listSelection = -1;    // the entry for the mode, -1 none
};
AfterSavingControls AfterSavingControlsFor(int32_t mode);
// The mode an entry of the program list gives: "Anavo" 3, "Rendara" 4, any other 2.
int32_t ModeForProgram(int entry);

// Copies every "*.ini" (any case) of `from` into `to`, never replacing a file there. The number copied.
int CopyIniFiles(const std::string& from, const std::string& to);
// Stores the dialog's loading and saving values in the document and the registry, as OK does.
void ApplyLoadSaveValues(const Preferences& values, CPallaskopDoc& doc);

// Asks for a folder (program null) or for a file of `program` whose folder is taken; the path's folder
// is where the chooser starts. True when cancelled (the path unchanged), false when a path was stored.
bool BrowseForPath(std::string& path, const char* program, const std::string& title, QWidget* owner = nullptr);
