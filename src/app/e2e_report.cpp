#include "app/e2e_report.h"

#include "platform/ini_profile.h"
#include "platform/numbers.h"

bool WriteE2EReport(const std::string& file, const E2EReport& report) {
  auto put = [&](const char* section, const std::string& key, const std::string& value) {
    return platform::WriteProfileString(section, key.c_str(), value.c_str(), file);
  };
  bool ok = put("Window", "Title", report.title);
  ok = ok && put("Document", "ViewingMode", std::to_string(report.viewingMode));
  ok = ok && put("Document", "DatasetType", std::to_string(report.datasetType));
  ok = ok && put("Document", "DisplayMin", platform::FormatC("%.6g", report.displayMin));
  ok = ok && put("Document", "DisplayMax", platform::FormatC("%.6g", report.displayMax));
  ok = ok && put("Document", "WindowLow", std::to_string(report.windowLow));
  ok = ok && put("Document", "WindowHigh", std::to_string(report.windowHigh));
  for (size_t i = 0; ok && i < report.statusTexts.size(); ++i)
    ok = put("Status", "Pane" + std::to_string(i), report.statusTexts[i]);
  std::string names;
  for (const E2EPane& pane : report.panes) {
    const std::string section = "Pane " + pane.name;
    const IRect& r = pane.screenRect;
    ok = ok && put(section.c_str(), "Rect", platform::FormatC("%d,%d,%d,%d", r.left, r.top, r.right, r.bottom));
    ok = ok && put(section.c_str(), "Slice", std::to_string(pane.slice));
    const IRect& i = pane.imageRect;
    if (pane.imageSize.cx > 0 && pane.imageSize.cy > 0) {
      ok = ok && put(section.c_str(), "ImageRect", platform::FormatC("%d,%d,%d,%d", i.left, i.top, i.right, i.bottom));
      ok = ok && put(section.c_str(), "ImageSize", platform::FormatC("%d,%d", pane.imageSize.cx, pane.imageSize.cy));
    }
    names += (names.empty() ? "" : ",") + pane.name;
  }
  return ok && put("Panes", "Visible", names);
}
