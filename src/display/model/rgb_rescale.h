// Rescaling a 24-bit picture to another size with a box filter: every output pixel is the average of
// the input area its box covers, weighted by the share of each input pixel in it. The navigator makes
// its textures power-of-two sized with it; unlike GLU's rescale it keeps the channels of a pixel apart
// when it magnifies.
#pragma once

#include <cstdint>

// `in` holds h rows of w 3-byte pixels, `stride` bytes apart; `out` receives th tightly packed rows of
// tw pixels. False (and nothing written) for empty sizes or a stride shorter than a row.
bool RescaleRgb(const uint8_t* in, int32_t w, int32_t h, int64_t stride, uint8_t* out, int32_t tw, int32_t th);
