// The main frame's part of the link between running instances: the "Enable Link Function" command, the
// broadcast of the document's own record and the handlers of received records (app/instance_link.h).
#include "app/frame_link.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/link_dialog.h"
#include "document/link_session.h"
#include "document/pallaskop_doc.h"
#include "platform/qt/instance_channel.h"

// The adapter is created first because InstanceLink's constructor takes it by reference as its
// host; the frame owns both through unique pointers.
void CMainFrame::CreateLink() {
  linkHost_ = std::make_unique<LinkAdapter>(*this);
  link_ = std::make_unique<InstanceLink>(*linkHost_, this);
}

// CreateLink must have run before this: link_ is used without a check.
void CMainFrame::SetInstanceChannel(std::unique_ptr<platform::InstanceChannel> channel) {
  link_->SetChannel(std::move(channel));
}

// The command only works on a loaded 3D dataset. In any other case a session that is still on is
// stopped through the shell and nothing else happens.
void CMainFrame::OnEnableLink() {
  if (!doc_) return;
  if (doc_->Dataset().ViewingMode != kView3D || !doc_->Dataset().b3DLoaded) {
    if (doc_->Link().LinkOn) doc_->Services().shell->StopLinkSession(*doc_, false);
    return;
  }
  if (doc_->Link().LinkOn) {
    // Switched off with the records kept.
    doc_->SwitchLinkOff();
    UpdateFrameTitle();
    return;
  }
  // MakeSessionCode proposes the code. Cancelling the dialog leaves the link off and the title as
  // it was.
  const std::optional<int32_t> code = AskLinkCode(MakeSessionCode(), this);
  if (!code) return;
  std::string message;
  // The document fills its own record with the chosen code.
  doc_->FillLinkMessage(message, *code, false, false);
  UpdateFrameTitle();
  // A channel that could not be set up is not shown in a box. Its text goes to status pane 0, the
  // pane that stretches.
  if (const std::string problem = link_->ChannelProblem(); !problem.empty()) SetStatusText(0, problem);
}

void CMainFrame::BroadcastLinkRecord() { link_->Broadcast(); }

// The document's events reach the link only through the frame, so every record the document has
// ready is sent the same way as BroadcastLinkRecord sends it.
void CMainFrame::LinkAdapter::LinkRecordReady() { frame_.BroadcastLinkRecord(); }

bool CMainFrame::OnCopyData(int32_t senderPid, uint32_t dwData, std::span<const uint8_t> data) {
  return link_->OnCopyData(senderPid, dwData, data);
}

void CMainFrame::OnLinkMessage() { link_->OnLinkMessage(); }

// ---- the link's view of the document ---------------------------------------------------------------

bool CMainFrame::LinkAdapter::HasDocument() const { return frame_.doc_ != nullptr; }
// Each accessor below dereferences doc_ without a check, so HasDocument must be true before any of
// them is called.
bool CMainFrame::LinkAdapter::LinkOn() const { return frame_.doc_->Link().LinkOn != 0; }
const LinkRecord& CMainFrame::LinkAdapter::OwnRecord() const { return frame_.doc_->Link().linkOwn; }
const LinkRecord& CMainFrame::LinkAdapter::ReceivedRecord() const { return frame_.doc_->Link().linkReceived; }
void CMainFrame::LinkAdapter::SetSessionCode(int32_t code) { frame_.doc_->SetLinkSessionCode(code); }
void CMainFrame::LinkAdapter::SetReceivedRecord(const LinkRecord& record) { frame_.doc_->SetReceivedLink(record); }
int32_t CMainFrame::LinkAdapter::ViewingMode() const { return frame_.doc_->Dataset().ViewingMode; }
int32_t CMainFrame::LinkAdapter::GateCount() const { return frame_.doc_->Dataset().nBinsTotal; }

// The received record is copied before the refill and put back after it. Whatever FillLinkMessage
// does to it, only the own record ends up changed.
void CMainFrame::LinkAdapter::RefillOwnRecord(int32_t code) {
  CPallaskopDoc& doc = *frame_.doc_;
  const LinkRecord received = doc.Link().linkReceived;
  std::string message;
  doc.FillLinkMessage(message, code, false, true);
  doc.SetReceivedLink(received);
}

bool CMainFrame::LinkAdapter::HasActiveView() const {
  return frame_.doc_->HasView();
}

const OrientationFrame& CMainFrame::LinkAdapter::Orientation() const { return frame_.doc_->View().orient; }
void CMainFrame::LinkAdapter::SetOrientation(const OrientationFrame& frame) { frame_.doc_->SetOrientation(frame); }
bool CMainFrame::LinkAdapter::VolumeInMemory() const { return frame_.doc_->Dataset().bVolumeInRam != 0; }

bool CMainFrame::LinkAdapter::LoadVolumeIntoMemory(std::string& messages) {
  return frame_.doc_->LoadVolumeIntoMemory(messages, 1) != 0;
}

// Bin 255 keeps the bin shown.
void CMainFrame::LinkAdapter::MovePoint(int32_t x, int32_t y, int32_t z, int32_t gate) {
  // When HeldBinOfGate gives a negative value, the point moves with bin 255 instead.
  const int32_t bin = frame_.doc_->HeldBinOfGate(gate);
  frame_.doc_->SetPointOfInterest(x, y, z, 1, bin >= 0 ? bin : 255, 0);
}

void CMainFrame::LinkAdapter::UpdateFrameTitle() { frame_.UpdateFrameTitle(); }
