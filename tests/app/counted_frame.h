// The shown main frame with its view over a document whose host calls are counted (the frame's host
// behind a ForwardingHost) and whose events note the host calls in progress when they arrive: an event
// inside a host call is the document entered again from the frame, the view or a pane.
#pragma once

#include <QApplication>
#include <array>
#include <functional>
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
  // Called after each event is noted, with its text (a test that acts at a point of the document's work).
  std::function<void(const std::string& event)> onEvent;
  void BusyChanged(bool busy) override { RecordingSubscriber::BusyChanged(busy), Noted(); }
  void SlicesCut(int32_t mask) override { RecordingSubscriber::SlicesCut(mask), Noted(); }
  void BinChanged(int32_t bin) override { RecordingSubscriber::BinChanged(bin), Noted(); }
  void PointMoved(bool cut, bool redrawNow) override { RecordingSubscriber::PointMoved(cut, redrawNow), Noted(); }
  void DisplayChanged(int32_t what) override { RecordingSubscriber::DisplayChanged(what), Noted(); }
  void LinkRecordReady() override { RecordingSubscriber::LinkRecordReady(), Noted(); }
  void DatasetClosed(int32_t what) override { RecordingSubscriber::DatasetClosed(what), Noted(); }
  void PaneRoisSet(int32_t panes) override { RecordingSubscriber::PaneRoisSet(panes), Noted(); }
  void Clear() {
    events.clear();
    depths.clear();
  }

 private:
  void Noted() {
    depths.push_back(host_.Depth());
    if (onEvent) onEvent(events.back());
  }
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
