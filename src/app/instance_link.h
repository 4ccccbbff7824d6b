// The main frame's side of the link between running instances: it sends the document's own link record
// over the instance channel, runs the receiving steps on each record a peer sends (compatibility, the
// session state machine, answers) and, from the posted link message, applies the received point and
// orientation. What it needs of the document and the frame is the LinkHost; the frame implements it
// over CPallaskopDoc, and the link's tests and benchmark over a small fake document in other processes.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "document/link_record.h"

class OrientationFrame;
namespace platform {
class InstanceChannel;
}

class LinkHost {
 public:
  virtual ~LinkHost() = default;
  // False without a document; the other calls are made only with one.
  virtual bool HasDocument() const = 0;
  virtual bool LinkOn() const = 0;
  virtual const LinkRecord& OwnRecord() const = 0;
  virtual const LinkRecord& ReceivedRecord() const = 0;
  // The session code agreed with the peers, into the own record.
  virtual void SetSessionCode(int32_t code) = 0;
  virtual void SetReceivedRecord(const LinkRecord& record) = 0;
  virtual int32_t ViewingMode() const = 0;
  // Gates of the dataset; a received gate must lie below.
  virtual int32_t GateCount() const = 0;
  // Fills the own record for the current view with `code`, quietly (FillLinkMessage), keeping the
  // received record.
  virtual void RefillOwnRecord(int32_t code) = 0;
  // The frame shows a view that can be turned.
  virtual bool HasActiveView() const = 0;
  virtual const OrientationFrame& Orientation() const = 0;
  virtual void SetOrientation(const OrientationFrame& frame) = 0;
  virtual bool VolumeInMemory() const = 0;
  // Non-zero on success; appends its reason on failure.
  virtual bool LoadVolumeIntoMemory(std::string& messages) = 0;
  // Moves the point of interest and refreshes the views, without a broadcast; the bin shown becomes the
  // held bin of `gate`, and stays when that gate is not held.
  virtual void MovePoint(int32_t x, int32_t y, int32_t z, int32_t gate) = 0;
  virtual void UpdateFrameTitle() = 0;
};

class InstanceLink {
 public:
  // `window` receives the posted link message (the main frame).
  InstanceLink(LinkHost& host, QObject* window);
  ~InstanceLink();
  InstanceLink(const InstanceLink&) = delete;
  InstanceLink& operator=(const InstanceLink&) = delete;

  // The channel to the other instances (null: the link works only in this process); its copy-data
  // packets come to OnCopyData.
  void SetChannel(std::unique_ptr<platform::InstanceChannel> channel);
  platform::InstanceChannel* Channel() const { return channel_.get(); }
  // Why the link cannot reach other instances: a channel was handed over that could not open (its
  // folder unsafe, its socket not made); empty otherwise. Written to the standard error once, as the
  // channel is handed over, and shown when the user switches the link on.
  std::string ChannelProblem() const;

  // Sends the own record when the link is on, abs(code) >= 100 and every dimension is set.
  void Broadcast();
  // The receiving steps of one copy-data packet; true when it posted the link message.
  bool OnCopyData(int32_t senderPid, uint32_t dwData, std::span<const uint8_t> data);
  // Applies the received record (the handler of the posted link message).
  void OnLinkMessage();

  // Why the latest record was ignored (empty when it was not); never shown to the user.
  const std::string& LastReason() const { return reason_; }

 private:
  void Rotate(const LinkRecord& received);

  LinkHost& host_;
  QObject* window_;
  std::unique_ptr<platform::InstanceChannel> channel_;
  std::string reason_;
};
