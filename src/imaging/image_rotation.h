// Rotation of single positions; the image rotation and rigid transform are members of CImg
// (image_rotation.cpp).
#pragma once

#include <cstdint>

// Maps pixel (x, y) of a width x height image to the source position that a rotation by `angle`
// degrees about the image centre samples for it (rounded to the nearest pixel). The outputs are
// written in any case; the result tells whether they lie inside the image.
bool RotatePointAboutCenter(int32_t& outX, int32_t& outY, int32_t x, int32_t y, float angle, int32_t width,
                            int32_t height);
