// The demo dataset that a first start shows: a reconstructed series of a synthetic specimen (a cylinder
// with inclusions of distinct densities and a little fixed-seed noise) as 16-bit TIFF slices with a
// complete log, so that a new user sees three views at once without a dataset of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace demo {

inline constexpr int32_t kSlices = 300;
inline constexpr int32_t kWidth = 256;
inline constexpr int32_t kHeight = 256;
inline constexpr float kPixelSizeUm = 20.0f;
inline constexpr const char* kPrefix = "demo_rec";
inline constexpr uint16_t kNoiseAmplitude = 300;  // noise lies in [-kNoiseAmplitude, kNoiseAmplitude]

// The specimen's grey value at voxel (x, y, z) without noise; y counts from the top of the picture.
uint16_t PhantomValue(int32_t x, int32_t y, int32_t z);
// The value written to the file: the phantom plus the fixed-seed noise, clamped to 16 bits.
uint16_t DemoVoxel(int32_t x, int32_t y, int32_t z);

// The demo folder: $XDG_CACHE_HOME/pallaskop/demo, or ~/.cache/pallaskop/demo.
std::string DefaultDemoFolder();
// The first image of the series in `folder`.
std::string FirstImage(const std::string& folder);

// True when `folder` holds every slice and the log, each of the size this writer gives them, and the
// middle slice holds this writer's values (a demo of an older writer is written anew).
bool IsComplete(const std::string& folder);

enum class Result { kWritten, kReused, kStopped, kFailed };

// Writes the dataset into `folder` unless it is complete already. The slices go to a temporary sibling
// folder that is renamed into place at the end, so `folder` is either complete or absent; leftovers of
// an earlier stopped run are removed. `stop`, when given, is polled between slices. `error` names the
// failure.
Result MakeDemoDataset(const std::string& folder, const std::atomic<bool>* stop, std::string& error);

}  // namespace demo
