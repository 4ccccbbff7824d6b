// The fused 3D load of overlay mode: 256 primary slices of 512 x 512 16-bit TIFF composed with four 8-bit
// secondary series (each slice blending two neighbouring secondary slices, turned and shifted) into a
// colour volume in memory by ReadVolumeParallel on four reader threads, the series in the page cache.
// The reference (bench/overlay_ref.py) composes the same slices with numpy float32 from the files read
// by tifffile.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "document_bench_main.h"
#include "formats/io_errors.h"
#include "formats/tiff.h"
#include "registration/overlay_document.h"
#include "series_document.h"
#include "tiff_series.h"

namespace {

constexpr int kSlices = 256;
constexpr int kSize = 512;
constexpr int kSecondaries = 4;

const TiffSeries& Primary() {
  static const TiffSeries series("pallaskop_bench_overlay", "prim_", kSlices, kSize);
  return series;
}

std::string SecondaryFile(int g, int z) {
  char name[32];
  std::snprintf(name, sizeof name, "/sec%d_%04d.tif", g + 1, z);
  return Primary().Folder() + name;
}

// The four 8-bit secondary series beside the primary: patterns that differ per series and slice, with
// zeros. False when one cannot be written.
bool EnsureSecondaries() {
  std::vector<uint8_t> pixels(size_t(kSize) * kSize);
  for (int g = 0; g < kSecondaries; ++g)
    for (int z = 0; z < kSlices; ++z) {
      struct stat st {};
      if (::stat(SecondaryFile(g, z).c_str(), &st) == 0 && st.st_size > int64_t{kSize} * kSize) continue;
      for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i + size_t(g)) % 7 == 0 ? 0 : uint8_t(i * (13 + g) / 5 + size_t(z) * 3);
      int32_t err = 0;
      if (!WriteTiff(SecondaryFile(g, z).c_str(), pixels.data(), 1, kSize, kSize, 10.0f, 10.0f, 0, nullptr, nullptr,
                     nullptr, &err))
        return false;
    }
  return true;
}

// The set-up the reference builds too: turned 4 degrees, shifted, the secondaries a third of a slice off.
OverlaySetup Setup() {
  OverlaySetup o{};
  o.NrSecondary = kSecondaries, o.PrimaryBytes = 2, o.SecondaryBytes = 1;
  o.PrimaryWidth = o.PrimaryHeight = o.SecondaryWidth = o.SecondaryHeight = kSize;
  o.SecondaryFirst = 0, o.SecondaryCount = kSlices;
  o.Weight[0] = 2;
  for (int i = 1; i <= kSecondaries; ++i) o.Weight[i] = uint8_t(3 + i);
  o.RangeLow[0] = 1000, o.RangeHigh[0] = 60000;
  o.PrimaryCentreX = o.PrimaryCentreY = o.SecondaryCentreX = o.SecondaryCentreY = kSize / 2.0f;
  o.PixelSizeX = o.PixelSizeY = o.PixelSizeZ = 10.0f;
  o.ZoomX = o.ZoomY = o.ZoomZ = 1.0f;
  o.Rotation = 4.0f, o.ShiftX = 3.5f, o.ShiftY = -2.25f, o.ShiftZ = -0.33f;
  return o;
}

// The document in overlay mode as the dialog and the open routine leave it for a fused load.
CPallaskopDoc& Document() {
  static CPallaskopDoc doc;
  static bool described = false;
  if (!described) {
    InstallOverlayServices(doc);
    doc.InitOverlaySecondary(Setup());
    for (int g = 0; g < kSecondaries; ++g) {
      MutableDataset(doc).sSecondaryNames[size_t(g)] = SecondaryFile(g, 0);
      MutableDataset(doc).pLayerColors[size_t(g)] = int32_t(0x00F01414u >> (4 * g));
    }
    DescribeTiffSeries(doc, Primary(), kSize);
    *MutableDataset(doc).pDsInfoSecondary = MutableDataset(doc).dsInfoOrig;
    described = true;
  }
  return doc;
}

void BM_FusedLoad(benchmark::State& state) {
  if (!Primary().Ensure() || !EnsureSecondaries()) return state.SkipWithError("the series could not be written");
  CPallaskopDoc& doc = Document();
  MutableDataset(doc).pVolume = std::make_unique<VolumeBuffer>();
  if (!MutableDataset(doc).pVolume->AllocateVolume(kSlices, kSize, kSize, 1, 0, 0, 0, kSize, kSize, kSlices, 3))
    return state.SkipWithError("no memory for the volume");
  MutableDataset(doc).bVolumeInRam = 1;
  for (auto _ : state) {
    if (doc.ReadVolumeParallel(0, kSlices - 1, 0, 255) != kSlices) return state.SkipWithError("not every slice was composed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSlices);
  MutableDataset(doc).pVolume.reset();
  MutableDataset(doc).bVolumeInRam = 0;
}
BENCHMARK(BM_FusedLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunDocumentBenchmarks(argc, argv); }
