// The record that running instances exchange to keep their cursors in step. Only the fields the document
// touches are named; the rest belongs to the instance link and travels unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

struct LinkRecord {
  uint8_t reserved0[96];
  uint16_t dimensions[3];  // the first one is compared by the peers
  uint8_t reserved102[18];
  int16_t x;
  int16_t y;
  int16_t z;
  int16_t gate;
  uint8_t reserved128[8];
  float rotation[9];      // axis 0, 1.0, axis 1, the rest zero
  int32_t SessionCode;    // above 100 while a link session runs
};
static_assert(sizeof(LinkRecord) == 176);
static_assert(offsetof(LinkRecord, dimensions) == 96);
static_assert(offsetof(LinkRecord, x) == 120);
static_assert(offsetof(LinkRecord, y) == 122);
static_assert(offsetof(LinkRecord, z) == 124);
static_assert(offsetof(LinkRecord, gate) == 126);
static_assert(offsetof(LinkRecord, rotation) == 136);
static_assert(offsetof(LinkRecord, SessionCode) == 172);
