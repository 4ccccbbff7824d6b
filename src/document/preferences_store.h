// The preferences store: registry section "Preferences" of the program's key (Software\Tarvolt\Pallaskop)
// and the document's preference fields. Read once when the document is made, written when it goes and
// whenever a preference dialog is confirmed. No write failure is reported; a missing value, a value of
// the wrong kind and a value the program never writes (out of range, not finite) read as the default.
#pragma once

#include <optional>
#include <string>

class CPallaskopDoc;

// Fills the document's preferences, resolves the temporary folder (which may ask for a folder) and
// reads the gating values; writes "Temporary directory" back when it had to replace it.
void ReadPreferences(CPallaskopDoc& doc);
// Writes every preference; "Keep 3D data in memory if possible" only with `withKeepInMemory`.
void SavePreferences(CPallaskopDoc& doc, bool withKeepInMemory);
// The gating values of the image-based sorting pane.
void ReadGatingPreferences(CPallaskopDoc& doc);
// Writes them to the registry and, with an INI file, replaces that file's section "Preferences" with
// the same values.
void SaveGatingPreferences(CPallaskopDoc& doc, const std::optional<std::string>& iniFile = std::nullopt);
