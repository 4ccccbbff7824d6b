/*
 * Turns an E2EReport into INI-style sections and keys and writes them to one file. Window and
 * document values come first, then one key per status pane. Each view pane gets its own "Pane
 * <name>" section, and the panes' names are listed under "Panes".
 */
#include "app/e2e_report.h"

#include <vector>

#include "platform/ini_profile.h"
#include "platform/numbers.h"

// The keys go to the file in one write: each write of its own would replace (and sync) the file again,
// tens of them for one report.
bool WriteE2EReport(const std::string& file, const E2EReport& report) {
  std::vector<platform::ProfileWrite> writes;
  // Collects entries in call order instead of writing each one.
  auto put = [&](const std::string& section, const std::string& key, const std::string& value) {
    writes.push_back({section, key, value});
  };
  put("Window", "Title", report.title);
  put("Document", "ViewingMode", std::to_string(report.viewingMode));
  put("Document", "DatasetType", std::to_string(report.datasetType));
  put("Document", "DisplayMin", platform::FormatC("%.6g", report.displayMin));
  put("Document", "DisplayMax", platform::FormatC("%.6g", report.displayMax));
  put("Document", "WindowLow", std::to_string(report.windowLow));
  put("Document", "WindowHigh", std::to_string(report.windowHigh));
  // Status keys count from zero: Pane0, Pane1, and so on.
  for (size_t i = 0; i < report.statusTexts.size(); ++i) put("Status", "Pane" + std::to_string(i), report.statusTexts[i]);
  std::string names;
  for (const E2EPane& pane : report.panes) {
    const std::string section = "Pane " + pane.name;
    const IRect& r = pane.screenRect;
    put(section, "Rect", platform::FormatC("%d,%d,%d,%d", r.left, r.top, r.right, r.bottom));
    put(section, "Slice", std::to_string(pane.slice));
    const IRect& i = pane.imageRect;
    // An image rectangle and size are written only when both dimensions are positive, so an empty
    // pane gets only Rect and Slice.
    if (pane.imageSize.cx > 0 && pane.imageSize.cy > 0) {
      put(section, "ImageRect", platform::FormatC("%d,%d,%d,%d", i.left, i.top, i.right, i.bottom));
      put(section, "ImageSize", platform::FormatC("%d,%d", pane.imageSize.cx, pane.imageSize.cy));
    }
    // Joins the pane names with commas and no spaces, for example "tra,cor".
    names += (names.empty() ? "" : ",") + pane.name;
  }
  put("Panes", "Visible", names);
  // The result of the single write of all collected entries.
  return platform::WriteProfileStrings(writes, file);
}
