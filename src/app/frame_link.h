// The main frame's link host: the instance link's view of the frame's document. It follows the document's
// events and sends the own link record whenever the document has one ready.
#pragma once

#include "app/instance_link.h"
#include "app/main_frame.h"
#include "document/document_events.h"

class CMainFrame::LinkAdapter : public LinkHost, public IDocumentEvents {
 public:
  explicit LinkAdapter(CMainFrame& frame) : frame_(frame) {}

  bool HasDocument() const override;
  bool LinkOn() const override;
  const LinkRecord& OwnRecord() const override;
  const LinkRecord& ReceivedRecord() const override;
  void SetSessionCode(int32_t code) override;
  void SetReceivedRecord(const LinkRecord& record) override;
  int32_t ViewingMode() const override;
  int32_t GateCount() const override;
  void RefillOwnRecord(int32_t code) override;
  bool HasActiveView() const override;
  const OrientationFrame& Orientation() const override;
  void SetOrientation(const OrientationFrame& frame) override;
  bool VolumeInMemory() const override;
  bool LoadVolumeIntoMemory(std::string& messages) override;
  void MovePoint(int32_t x, int32_t y, int32_t z, int32_t gate) override;
  void UpdateFrameTitle() override;
  void LinkRecordReady() override;

 private:
  CMainFrame& frame_;
};
