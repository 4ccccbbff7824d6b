// What the 3D registration pane's long commands share: the document's busy code while they run and the
// progress window centred over the main window.
#pragma once

#include <string>

#include "document/pallaskop_doc.h"
#include "ui/sim_prog_dlg.h"

// The document's reading state carries busy code 10 while the pane works.
class DocumentBusy {
 public:
  explicit DocumentBusy(CPallaskopDoc* doc) : doc_(doc) {
    if (doc_) doc_->SetReadingState(10);
  }
  ~DocumentBusy() {
    if (doc_) doc_->SetReadingState(0);
  }
  DocumentBusy(const DocumentBusy&) = delete;
  DocumentBusy& operator=(const DocumentBusy&) = delete;

 private:
  CPallaskopDoc* doc_;
};

// The progress window of a run, centred over the main window.
inline void OpenProgress(CSimProgDlg& progress, QWidget* owner, const std::string& text, bool bar) {
  progress.bHideBar = bar ? 0 : 1;
  progress.Create(CSimProgDlg::kTemplateId, owner);
  progress.StartProgress(platform::MainTaskbarOwner(), true);
  progress.PlaceProgressDialog(0);
  progress.ShowWindow();
  progress.SetText(text);
  progress.SetProgressPercent(0);
}
