#include "app/instance_link.h"

#include <cmath>
#include <cstdio>

#include "app/registered_messages.h"
#include "document/link_session.h"
#include "imaging/orientation_frame.h"
#include "platform/qt/instance_channel.h"
#include "platform/qt/prompt_service.h"
#include "platform/qt/window_messages.h"

InstanceLink::InstanceLink(LinkHost& host, QObject* window) : host_(host), window_(window) {
  platform::ConnectWindowMessage(window_, msg::kLink, [this](platform::WParam, platform::LParam) {
    OnLinkMessage();
    return platform::LResult{0};
  });
}

InstanceLink::~InstanceLink() {
  if (window_) platform::DisconnectWindowMessage(window_, msg::kLink);
}

void InstanceLink::SetChannel(std::unique_ptr<platform::InstanceChannel> channel) {
  channel_ = std::move(channel);
  if (!channel_) return;
  // Said once, as the channel is handed over: the link then works within this process only.
  if (!channel_->IsOpen()) std::fprintf(stderr, "%s\n", ChannelProblem().c_str());
  channel_->SetCopyDataHandler([this](int32_t pid, uint32_t dwData, std::span<const uint8_t> data) {
    OnCopyData(pid, dwData, data);
  });
}

std::string InstanceLink::ChannelProblem() const {
  if (!channel_ || channel_->IsOpen()) return {};
  return "Link: no other running instance can be reached (" + channel_->Why() + ")";
}

void InstanceLink::Broadcast() {
  if (!channel_ || !host_.HasDocument() || !LinkRecordSendable(host_.LinkOn(), host_.OwnRecord())) return;
  const auto bytes = SerializeLinkRecord(host_.OwnRecord());
  channel_->SendCopyData(kLinkCopyDataTag, bytes);
}

// The sender's own packets never arrive here: the channel drops packets that carry this instance's pid.
bool InstanceLink::OnCopyData(int32_t, uint32_t dwData, std::span<const uint8_t> data) {
  reason_.clear();
  if (!host_.HasDocument() || !host_.LinkOn()) return false;
  bool posted = false;
  if (dwData != kLinkCopyDataTag || data.size() != kLinkRecordBytes) {
    reason_ = "Link: invalid msg";
  } else if (const std::optional<LinkRecord> received = ParseLinkRecord(data); !received) {
    reason_ = "Link: invalid token";
  } else {
    const bool compatible = CheckLinkCompatibility(reason_, host_.OwnRecord(), *received);
    LinkStep step = DecideLinkStep(host_.OwnRecord().SessionCode, received->SessionCode, compatible);
    if (step.refill) {
      // A waiting instance's record is empty: it is compared once it describes the current view.
      host_.RefillOwnRecord(step.code);
      reason_.clear();
      step.apply = CheckLinkCompatibility(reason_, host_.OwnRecord(), *received);
    }
    host_.SetSessionCode(step.code);
    if (step.apply) {
      // The apply runs later and reads the received record as it is then. Only a record it can use
      // replaces it, so that a record of another session, or of a "3D VOI" peer, arriving in between
      // cannot divert the point.
      if (received->viewingMode == host_.OwnRecord().viewingMode) host_.SetReceivedRecord(*received);
      posted = platform::PostWindowMessage(window_, msg::kLink, 0, 0);
    }
    if (step.answer) Broadcast();
  }
  host_.UpdateFrameTitle();
  return posted;
}

void InstanceLink::OnLinkMessage() {
  reason_.clear();
  if (!host_.HasDocument()) return;
  const LinkRecord own = host_.OwnRecord();
  const LinkRecord received = host_.ReceivedRecord();
  if (own.viewingMode != host_.ViewingMode()) {
    reason_ = "Mismatch viewing mode!";
    return;
  }
  const std::optional<LinkTarget> target = LinkTargetOf(own, received, host_.GateCount(), reason_);
  if (!target || LinkTargetIsCurrent(own, *target)) return;
  if (target->rotated && host_.HasActiveView()) Rotate(received);
  host_.MovePoint(target->x, target->y, target->z, target->gate);
}

// A pair of axes that is not orthogonal keeps the orientation: SetFromAxes resets the frame it refuses,
// so it works on a copy.
void InstanceLink::Rotate(const LinkRecord& received) {
  Vector3 u{received.xAxis[0], received.xAxis[1], received.xAxis[2]};
  Vector3 v{received.yAxis[0], received.yAxis[1], received.yAxis[2]};
  OrientationFrame turned = host_.Orientation();
  if (turned.SetFromAxes(u, v) != 1) return;
  host_.SetOrientation(turned);
  if (std::fabs(turned.zAxis.z - 1.0f) < 1e-6f || host_.VolumeInMemory()) return;
  std::string messages;
  if (!host_.LoadVolumeIntoMemory(messages))
    platform::MessageBox(messages + "\nFailed loading. No 3D rotation possible.", "Error!");
}
