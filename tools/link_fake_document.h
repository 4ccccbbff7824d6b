// A stand-in document for instances of the link's tests and benchmark: the geometry of a loaded volume
// and a point, kept in a LinkRecord as the real document keeps it, with the frame's link code on top.
// `onMove` sees every applied point.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "app/instance_link.h"
#include "document/link_session.h"
#include "imaging/orientation_frame.h"

class FakeLinkDocument : public LinkHost {
 public:
  // The record the document would fill for its view: mode 1, 2 or 3, the dataset's size (width,
  // height, images, bins), the volume as loaded and the down-sampling factors.
  LinkRecord Describe(int32_t code) const {
    LinkRecord r = EmptyLinkRecord();
    r.viewingMode = uint8_t(mode);
    std::copy_n(dimensions, 4, r.dimensions);
    std::copy_n(loaded, 3, r.loaded);
    r.loaded[3] = dimensions[3];
    std::copy_n(factors, 3, r.factors);
    r.one = 1;
    r.x = uint16_t(point[0]), r.y = uint16_t(point[1]), r.z = uint16_t(point[2]), r.gate = uint16_t(point[3]);
    r.SessionCode = code;
    return r;
  }
  // The dialog's outcome: link on with `code` (0 waits); a code of abs >= 100 is broadcast at once.
  void Enable(int32_t code) {
    linkOn = true;
    own = code ? Describe(code) : LinkRecord{};
    received = LinkRecord{};
  }
  // The user moves the point: the own record follows and is broadcast when linked.
  bool UserMoves(int32_t x, int32_t y, int32_t z, InstanceLink& link) {
    point[0] = x, point[1] = y, point[2] = z;
    if (!linkOn || own.SessionCode <= 100) return false;
    own.x = uint16_t(x), own.y = uint16_t(y), own.z = uint16_t(z), own.gate = uint16_t(point[3]);
    link.Broadcast();
    return true;
  }
  std::string Title() const { return linkOn ? LinkTitleText(own.SessionCode) : std::string(); }

  // LinkHost
  bool HasDocument() const override { return true; }
  bool LinkOn() const override { return linkOn; }
  const LinkRecord& OwnRecord() const override { return own; }
  const LinkRecord& ReceivedRecord() const override { return received; }
  void SetSessionCode(int32_t code) override { own.SessionCode = code; }
  void SetReceivedRecord(const LinkRecord& record) override { received = record; }
  int32_t ViewingMode() const override { return mode; }
  int32_t GateCount() const override { return dimensions[3]; }
  void RefillOwnRecord(int32_t code) override { own = Describe(code); }
  bool HasActiveView() const override { return true; }
  const OrientationFrame& Orientation() const override { return orientation; }
  void SetOrientation(const OrientationFrame& frame) override { orientation = frame; }
  bool VolumeInMemory() const override { return inMemory; }
  bool LoadVolumeIntoMemory(std::string& messages) override {
    ++loads;
    if (!loadFails.empty()) messages += loadFails;
    else inMemory = true;
    return loadFails.empty();
  }
  void MovePoint(int32_t x, int32_t y, int32_t z, int32_t gate) override {
    point[0] = x, point[1] = y, point[2] = z, point[3] = gate;
    own.x = uint16_t(x), own.y = uint16_t(y), own.z = uint16_t(z), own.gate = uint16_t(gate);
    ++moves;
    if (onMove) onMove();
  }
  void UpdateFrameTitle() override { ++titleRefreshes; }

  int32_t mode = 2;
  uint16_t dimensions[4] = {64, 48, 40, 1};
  uint16_t loaded[3] = {64, 48, 40};
  uint16_t factors[3] = {1, 1, 1};
  int32_t point[4] = {0, 0, 0, 0};
  bool linkOn = false;
  LinkRecord own{};
  LinkRecord received{};
  OrientationFrame orientation;
  bool inMemory = true;
  std::string loadFails;  // the reason a load into memory fails with; empty: it succeeds
  int loads = 0;
  int moves = 0;
  int titleRefreshes = 0;
  std::function<void()> onMove;
};
