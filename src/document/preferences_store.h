// The preferences store: registry section "Preferences" of the program's key (Software\Tarvolt\Pallaskop)
// and the preferences value (document/preferences.h). Read once when the document is made, written
// when it goes and whenever a preference dialog is confirmed. No write failure is reported; a missing
// value, a value of the wrong kind and a value the program never writes (out of range, not finite) read
// as the default.
#pragma once

#include <optional>
#include <string>

#include "document/preferences.h"

class CPallaskopDoc;

// Fills `prefs` (whose values are the defaults of the values not stored), resolves the temporary
// folder (which may ask for a folder) and reads the gating values; writes "Temporary directory" back
// when it had to replace it. The latest image directory defaults to `programFolder`.
void ReadPreferences(Preferences& prefs, const std::string& programFolder);
// Writes every preference but the gating values; "Keep 3D data in memory if possible" only with
// `withKeepInMemory`. Sets the in-plane down-sampling limits to the fixed 1024 they are written as.
void SavePreferences(Preferences& prefs, bool withKeepInMemory);
// The same for the document's preferences; reading also puts the conversions read in force.
void ReadPreferences(CPallaskopDoc& doc);
void SavePreferences(CPallaskopDoc& doc, bool withKeepInMemory);
// The gating values of the image-based sorting pane.
void ReadGatingPreferences(GatingPreferences& gating);
// Writes them to the registry and, with an INI file, first replaces that file's section "Preferences"
// with the same values in one write. False when the file could not be written (the registry is then
// left as it was) or a registry value could not be stored.
bool SaveGatingPreferences(const GatingPreferences& gating, const std::optional<std::string>& iniFile = std::nullopt);
bool SaveGatingPreferences(const CPallaskopDoc& doc, const std::optional<std::string>& iniFile = std::nullopt);
