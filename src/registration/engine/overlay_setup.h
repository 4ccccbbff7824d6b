// The overlay set-up and the per-slice work of an overlay: mapping a secondary image into the primary's
// pixel grid (in-plane rotation, zoom and shift, blending two neighbouring secondary slices along the
// series), cutting 16-bit data to 8 bits through a window, and combining the layers of one slice into a
// 24-bit blue-green-red image.
//
// `OverlaySetup` is a plain value without pointers, copied whole between the overlay dialog and the
// document. Its operations keep no state outside their arguments, so any number of threads may call
// them at once on one set-up.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kMaxOverlaySecondaries = 8;
inline constexpr int kOverlayLayers = kMaxOverlaySecondaries + 1;  // index 0 the primary

// `CombineMode` values: the two entries of the dialog's "Combine with:" list.
inline constexpr uint8_t kCombineOverlay = 0;
inline constexpr uint8_t kCombineRegulate = 3;

// No default member initialisers on purpose: the record is all zero when value-initialised
// (`OverlaySetup setup{}`), which is the dialog's starting state, and stays trivially copyable.
struct OverlaySetup {
  uint8_t Weight[kOverlayLayers];  // 0 the primary, 1..8 the secondaries; valid 1..255
  uint8_t PrimaryBytes;            // 1 or 2; 0: there is no primary
  uint8_t CombineMode;             // kCombineOverlay or kCombineRegulate
  uint8_t NrSecondary;             // 1..8
  uint8_t SecondaryBytes;          // 1 or 2, taken from the first secondary
  uint16_t PrimaryWidth, PrimaryHeight;  // the composed output's size (the first secondary's without primary)
  uint16_t SecondaryWidth, SecondaryHeight;
  int32_t SecondaryCount, SecondaryFirst;  // the secondary series' image count and first sequence number
  uint16_t RangeLow[kOverlayLayers];       // each layer's data window, indexed as Weight
  uint16_t RangeHigh[kOverlayLayers];
  float PrimaryCentreX, PrimaryCentreY;      // centre of rotation, primary pixels
  float SecondaryCentreX, SecondaryCentreY;  // where the primary centre lands, secondary pixels
  float PixelSizeX, PixelSizeY, PixelSizeZ;  // primary pixel size, micrometres
  float ZoomX, ZoomY, ZoomZ;                 // secondary pixel size / primary pixel size
  float ShiftX, ShiftY;                      // in-plane translation, primary pixels
  float ShiftZ;                              // translation along the series, slices
  float Rotation;                            // in-plane, degrees

  // Where primary sequence number `time` falls in the secondary series (single precision).
  float SecondaryPosition(int32_t time) const;
  // True when `position` lies in [SecondaryFirst, SecondaryFirst + SecondaryCount).
  bool InsideSecondaries(float position) const;

  // Maps a secondary image (SecondaryWidth x SecondaryHeight, packed) into the primary grid
  // (PrimaryWidth x PrimaryHeight, packed), clearing the output first. Frame B is the next secondary
  // slice, blended by the fractional position of `time`; a negative time uses frame A alone and makes
  // no range test. False, the output untouched, when the position lies outside the secondary series.
  bool ResampleSlice(uint8_t* out, int32_t time, const uint8_t* frameA, const uint8_t* frameB) const;
  bool ResampleSlice(uint16_t* out, int32_t time, const uint16_t* frameA, const uint16_t* frameB) const;

  // The 8-bit mapping into channel `channel` of a layer buffer (NrSecondary bytes per output pixel);
  // the buffer is not cleared and pixels that map outside the secondary are left alone. The range test
  // is always made.
  bool ResampleSliceToChannel(uint8_t* layers, int32_t time, const uint8_t* frameA, const uint8_t* frameB,
                              int channel) const;

  // With 16-bit secondaries, windows both frames to 8 bits in place (once when they are one buffer),
  // then resamples them into the channel. False when the resampling is.
  bool ExtractTransformedSecondary(uint8_t* layers, int channel, uint8_t* frameA, uint16_t low, uint16_t high,
                                   uint8_t* frameB, int32_t time) const;

  // Composes one slice into `rgbOut` (rows of `rgbStride` bytes, 3 bytes per pixel, blue-green-red; the
  // bytes past 3 x PrimaryWidth of a row are cleared). `primary` is the 8-bit primary slice or null,
  // `colourTable` one entry (blue, green, red, 0 as a little-endian word) per secondary, `masks` null or
  // NrSecondary packed planes of PrimaryWidth x PrimaryHeight, written by "Regulate" only. False when the
  // set-up names no secondary or more than eight.
  bool ComposeRgb(uint8_t* rgbOut, size_t rgbStride, const uint8_t* layers, const uint8_t* primary,
                  const uint32_t* colourTable, uint8_t* masks) const;
};

// The upper end of a layer's full data window: 65535 for 16- and 32-bit images, else 255.
inline uint16_t FullWindowHigh(int32_t bitsPerPixel) { return bitsPerPixel == 16 || bitsPerPixel == 32 ? 65535 : 255; }

// The primary slice that shows secondary slice `secondarySlice`: trunc(slice x ZoomZ + ShiftZ + 0.5);
// `fallback` when the slice is negative or the result is not a finite number in range.
int32_t PrimarySliceOf(const OverlaySetup& setup, int32_t secondarySlice, int32_t fallback);

// Cuts `count` 16-bit values at `buffer` to bytes through [low, high] in place: the bytes are written
// from the start of the same buffer. A window with low >= high becomes [0, 65535].
void Window16To8(void* buffer, size_t count, uint16_t low, uint16_t high);
