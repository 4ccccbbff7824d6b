// A document in a shown main frame with its view, as the frame tests open datasets in it, and the
// status-bar read-out they check.
#pragma once

#include <QApplication>

#include <cstdio>
#include <string>

#include "app/main_frame.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"

namespace frame_session {

struct Session {
  CPallaskopDoc doc{nullptr};
  CMainFrame frame;
  explicit Session(const std::string& temporaryFolder) {
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = temporaryFolder; });
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.resize(1000, 800);
    frame.show();
    QApplication::processEvents();
  }
  ~Session() { doc.CloseDataset(1, 1, 0); }
  int32_t Open(const std::string& file, int32_t mode3D, int8_t digits) {
    const int32_t result = doc.OpenDataset(file.c_str(), mode3D, 0, digits, false, false);
    QApplication::processEvents();
    return result;
  }
  CPallaskopView& View() { return *frame.View(); }
};

// "(x, y, z)=value ..." of a grey pane.
struct Readout {
  int x = -1, y = -1, z = -1, value = -1;
};
inline Readout ParseReadout(const std::string& text) {
  Readout r;
  std::sscanf(text.c_str(), "(%d, %d, %d)=%d", &r.x, &r.y, &r.z, &r.value);
  return r;
}

}  // namespace frame_session
