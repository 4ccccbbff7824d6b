/*
 * Runs the recent-file open as a chain in which each step can end it: stop animation, interrupt
 * workers, let the user choose, end a link session, clear both registration modes, then close the
 * current dataset and open the chosen one. An empty list, or a chosen path shorter than four
 * characters, falls back to the plain open-file command.
 */
#include "app/open_recent.h"

#include "dataset/file_names.h"
#include "dataset/sequence_scan.h"
#include "document/document_host.h"
#include "document/recent_files.h"

void OpenRecent::OnOpenRecent() {
  open_.StopAnimationBeforeOpen();
  FrameDocument* doc = frame_.Document();
  if (!doc) return;
  doc->InterruptAndWait(3, true);
  RecentFilesChoice choice(ReadRecentFiles(kRecentFileSlots));
  if (choice.Rows().empty()) {
    open_.OnFileOpen();
    return;
  }
  if (!runDialog_ || !runDialog_(choice)) return;
  if (doc->StopLinkSession(true)) return;
  const bool cleared2D = registration_.Clear2DRegistration(true);
  const bool cleared3D = registration_.Clear3DRegistration(true);
  // Both registration modes are cleared before either result is checked.
  if (!cleared2D || !cleared3D) return;
  if (!frame_.IsPaneVisible(FramePane::kImageControl)) frame_.ShowPane(FramePane::kImageControl, true);
  if (choice.selectedPath.size() < 4) {
    open_.OnFileOpen();
    return;
  }
  doc->CloseDataset(1, 1, 0);
  int8_t digits = static_cast<int8_t>(choice.digits);
  // A digit count of 0 is worked out from the file name's prefix, starting from the default count.
  if (digits == 0) GetFilePrefix(choice.selectedPath, kDefaultDigits, &digits);
  doc->OpenDataset(choice.selectedPath, -1, false, digits, false, true);  // always in 2D
}
