// The record that running instances exchange to keep their cursors and volume orientation in step: 176
// bytes, little-endian, every byte without a named content zero. Locally it is this struct; on the wire
// it is always written and read field by field (document/link_session.h), never by casting a peer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char kLinkToken[] = "PKLinkMsg-{C4A7E2B9-3D5F-4e81-9B06-7F2D8A1C5E63}";
static_assert(sizeof(kLinkToken) == 49);  // 48 characters and the terminator
inline constexpr uint32_t kLinkCopyDataTag = 170171;

struct LinkRecord {
  uint8_t zero0;
  char token[49];            // kLinkToken with its terminator
  uint8_t zero50[15];
  uint8_t viewingMode;       // 1 "2D", 2 "3D", 3 "3D VOI"
  uint8_t zero66[30];
  uint16_t dimensions[4];    // image width, height, images of the series, time bins (compared by peers)
  uint16_t loaded[4];        // 3D: the volume as loaded; 2D: copies of dimensions
  uint16_t factors[3];       // down-sampling X, Y, Z of the sender, each at least 1
  uint16_t one;              // 1
  uint16_t x, y, z, gate;    // point of interest in loaded-volume pixels, gate shown
  uint16_t voiOrigin[3];     // "3D VOI" only: the loaded VOI's origin in the dataset
  uint16_t zero134;
  float xAxis[3];            // the sender's orientation when rotated
  float rotationValid;       // 1.0 when the axes are valid
  float yAxis[3];
  uint8_t zero164[8];
  int32_t SessionCode;       // see LinkStateOf
};
static_assert(sizeof(LinkRecord) == 176);
static_assert(offsetof(LinkRecord, token) == 1);
static_assert(offsetof(LinkRecord, viewingMode) == 65);
static_assert(offsetof(LinkRecord, dimensions) == 96);
static_assert(offsetof(LinkRecord, loaded) == 104);
static_assert(offsetof(LinkRecord, factors) == 112);
static_assert(offsetof(LinkRecord, one) == 118);
static_assert(offsetof(LinkRecord, x) == 120);
static_assert(offsetof(LinkRecord, gate) == 126);
static_assert(offsetof(LinkRecord, voiOrigin) == 128);
static_assert(offsetof(LinkRecord, xAxis) == 136);
static_assert(offsetof(LinkRecord, rotationValid) == 148);
static_assert(offsetof(LinkRecord, yAxis) == 152);
static_assert(offsetof(LinkRecord, SessionCode) == 172);

// The document's side of the link: whether it is on, the record this instance sends and the last one
// received. Other layers read it through CPallaskopDoc::Link() and change it through the document.
struct LinkRecords {
  int32_t LinkOn = 0;
  LinkRecord linkOwn{};
  LinkRecord linkReceived{};
};
