// The shown main frame with its view over a document whose host calls are counted (the frame's host
// behind a ForwardingHost) and whose events note the host calls in progress when they arrive: an event
// inside a host call is the document entered again from the frame, the view or a pane.
#pragma once

#include <QApplication>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "../document/recording_host.h"
#include "app/main_frame.h"
#include "display/image_win_ex.h"
#include "document/pallaskop_doc.h"
#include "forwarding_host.h"

class DepthSubscriber : public RecordingSubscriber {
 public:
  explicit DepthSubscriber(const ForwardingHost& host) : host_(host) {}
  std::vector<int> depths;
  void BusyChanged(bool busy) override { Note(), RecordingSubscriber::BusyChanged(busy); }
  void SlicesCut(int32_t mask) override { Note(), RecordingSubscriber::SlicesCut(mask); }
  void BinChanged(int32_t bin) override { Note(), RecordingSubscriber::BinChanged(bin); }
  void PointMoved(bool cut, bool redrawNow) override { Note(), RecordingSubscriber::PointMoved(cut, redrawNow); }
  void DisplayChanged(int32_t what) override { Note(), RecordingSubscriber::DisplayChanged(what); }
  void LinkRecordReady() override { Note(), RecordingSubscriber::LinkRecordReady(); }
  void DatasetClosed(int32_t what) override { Note(), RecordingSubscriber::DatasetClosed(what); }
  void PaneRoisSet(int32_t panes) override { Note(), RecordingSubscriber::PaneRoisSet(panes); }
  void Clear() {
    events.clear();
    depths.clear();
  }

 private:
  void Note() { depths.push_back(host_.Depth()); }
  const ForwardingHost& host_;
};

struct CountedFrame {
  CPallaskopDoc doc{nullptr};
  CMainFrame frame;
  std::unique_ptr<ForwardingHost> host;
  std::unique_ptr<DepthSubscriber> events;
  explicit CountedFrame(const std::string& temporaryFolder) {
    doc.EditPrefs([&](Preferences& p) {
      p.sTempDir = temporaryFolder;
      p.bAutoAnimation = 0;
    });
    frame.SetDocument(&doc);
    frame.AttachView();
    host = std::make_unique<ForwardingHost>(*doc.Host());
    doc.SetHost(host.get());
    events = std::make_unique<DepthSubscriber>(*host);
    doc.Subscribe(events.get());
    frame.show();
    QApplication::processEvents();
  }
  ~CountedFrame() {
    doc.Unsubscribe(events.get());
    doc.SetHost(nullptr);  // the forwarding host goes before the document
  }
};

// The size of the image a pane shows.
inline std::array<int32_t, 2> ImageSize(CImageWinEx& pane) {
  int32_t size[2] = {0, 0};
  pane.Model().GetImageSize(size);
  return {size[0], size[1]};
}
