// The 3D registration as the user waits for it.
//
// The projections: UpdateViews in the "MIP view" kind of a 256^3 16-bit target turned z-x-z (30, 20,
// 10), which cuts every slice of the turned volume and keeps the maxima along the three axes.
//
// The save at loaded resolution: SaveLoadedResolution of the same 256^3 16-bit pair, the target turned
// z-x-z (10, 5, 3), as "_Tar", "_Ref" and "_Diff" TIFF series in the original range with their logs, each
// timed save into a new folder under $TMPDIR/pallaskop-bench-reg3d-save (the reference script writes its
// own into a sibling folder).
//
// The whole true-3D run: the registration group's 192^3 8-bit phantom pair written as two TIFF series
// with their logs (reference "ref", target "tar") into $TMPDIR/pallaskop-bench-reg3d; pre-loading both,
// Load at full resolution with the three views, the VOI of the central 80 % per axis, "Register all" in
// true 3D (shifts +-50, angles +-360) on its search thread, and Keep into the target's log. The same pair
// goes beside them as MetaImage files, which reg3d_ref.py registers with elastix. The error figure is the
// largest displacement error over the volume's corners against the known transform.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "document/pallaskop_doc.h"
#include "formats/tiff.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "registration/model/coreg_save.h"
#include "registration/model/reg3d_runs.h"
#include "registration/model/reg3d_session.h"
#include "registration/reg3d_document.h"
#include "registration_pairs.h"

namespace {

constexpr int kN = 256;

// The target and the reference: one 16-bit channel each, sample (x * 7 + y * 13 + z * 29) * 37.
void Fill(reg3d::Reg3DSession& s) {
  s.common = std::make_unique<ImgDscp>();
  s.common->pixelSizeX = s.common->pixelSizeY = s.common->pixelSizeZ = 0.01f;
  for (int side : {reg3d::kTarget, reg3d::kReference}) {
    auto ch = std::make_unique<reg3d::RegChannel>();
    ImgDscp& v = ch->image.dscp;
    v.width = v.height = v.NrSlice = kN;
    v.elementKind = 2;
    v.rowBytes = 2 * kN;
    v.centreX = v.centreY = kN / 2.0f;
    v.pixelSizeX = v.pixelSizeY = v.pixelSizeZ = 0.01f;
    ch->memory = platform::OwnedBlock(size_t(kN) * kN * kN * 2);
    auto* p = reinterpret_cast<uint16_t*>(ch->memory.Data());
    for (int z = 0; z < kN; ++z)
      for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) *p++ = uint16_t((x * 7 + y * 13 + z * 29) * 37);
    ch->image.pMemory = ch->memory.Data();
    s.side[side].files[0] = "/bench/x_0000.tif";
    s.side[side].channels[0] = std::move(ch);
    s.side[side].state = 101;
  }
  s.commonMatrix = true;
  s.cursor = {kN / 2, kN / 2, kN / 2};
  s.viewKind = reg3d::kMipView;
  s.regTransform = RegTransform{0, 0, 0, 30, 20, 10, 1, 1, 1};
  s.AllocateViewBuffers();
}

void BM_MipTurned(benchmark::State& state) {
  reg3d::Reg3DSession s(nullptr);
  Fill(s);
  std::string messages;
  for (auto _ : state) {
    s.tarViewsStale = true;
    s.refViewsStale = false;
    if (!s.UpdateViews(messages, nullptr, nullptr, nullptr)) state.SkipWithError("projection failed");
    benchmark::DoNotOptimize(s.viewBuffers[reg3d::kTarget][0][reg3d::kViewXY].data());
  }
}

std::string RunFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/pallaskop-bench-reg3d";
}

void WriteLog(const std::string& path) {
  std::ofstream(path, std::ios::binary) << "[System]\r\nScanner=TARVOLT1172A\r\n[Reconstruction]\r\n"
                                           "Reconstruction Program=pyramo\r\n";
}

// The pair as two TIFF series with their logs and as MetaImage files; false when a file cannot be written.
bool WritePair(const std::string& folder) {
  using namespace registration_bench;
  constexpr int32_t n = registration_bench::kN;  // not the projections' size
  ::mkdir(folder.c_str(), 0700);
  std::vector<uint8_t> ref(size_t(n) * n * n), tar(ref.size());
  const Matrix3 rotation = AxisAngle(kAxis, kDegrees);
  const double c = n / 2.0;
  for (int32_t z = 0; z < n; ++z)
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) {
        const uint32_t index = (uint32_t(z) * n + y) * n + x;
        ref[index] = Noisy(Phantom(x, y, z), index);
        // target(t) = phantom(c + p + R^T (t - c))
        const double t[3] = {x - c, y - c, z - c};
        double r[3];
        rotation.ApplyTransposed(t, r);
        tar[index] = Noisy(Phantom(c + kShift[0] + r[0], c + kShift[1] + r[1], c + kShift[2] + r[2]), index ^ 0x9E3779B9u);
      }
  for (const auto& [name, volume] : {std::pair{"ref", &ref}, std::pair{"tar", &tar}}) {
    for (int32_t z = 0; z < n; ++z) {
      char file[64];
      std::snprintf(file, sizeof file, "/%s%04d.tif", name, z);
      int32_t err = 0;
      // The buffer's first row is the image's bottom row: volume row y stays row y when read back.
      if (!WriteTiff((folder + file).c_str(), volume->data() + size_t(z) * n * n, 1, n, n, 10.0f, 10.0f, 0,
                     nullptr, nullptr, nullptr, &err))
        return false;
    }
    WriteLog(folder + "/" + name + ".log");
  }
  WriteMetaImageIn(folder, "fixed3d", {n, n, n}, ref.data(), n, size_t(n) * n, n);
  WriteMetaImageIn(folder, "moving3d", {n, n, n}, tar.data(), n, size_t(n) * n, n);
  return true;
}

// One run as "Register all" and Keep make it; the found transform in `found`. Empty on success, else
// what failed.
std::string True3DRun(CPallaskopDoc& doc, const std::string& folder, float found[6]) {
  Reg3DDocumentAdapter adapter([&doc] { return &doc; });
  reg3d::Reg3DSession s(&adapter);
  std::string m;
  if (!s.PreloadRegDataset(m, folder + "/ref0000.tif", reg3d::kReference) ||
      !s.PreloadRegDataset(m, folder + "/tar0000.tif", reg3d::kTarget))
    return "pre-load: " + m;
  if (!s.ConfigureCommonMatrix(false, reg3d::CommonMatrixBudget(adapter.AvailableMemory())) ||
      !s.LoadPreviewVolumes(m) || !s.AllocateViewBuffers())
    return "load: " + m;
  const ImgDscp& v = s.side[reg3d::kReference].channels[0]->image.dscp;
  if (v.width != registration_bench::kN || v.height != registration_bench::kN || v.NrSlice != registration_bench::kN)
    return platform::FormatC("loaded as %d x %d x %d, not at full resolution", v.width, v.height, v.NrSlice);
  const std::array<int32_t, 3> centre{v.width / 2, v.height / 2, v.NrSlice / 2};
  s.UpdateViews(m, &centre, nullptr, nullptr);
  // The VOI boxes of the central 80 % per axis.
  const auto margin = [](int32_t n) { return int32_t(n * 0.1); };
  const reg3d::Region3D box{margin(v.width), margin(v.height), margin(v.NrSlice),
                            v.width - 2 * margin(v.width), v.height - 2 * margin(v.height),
                            v.NrSlice - 2 * margin(v.NrSlice)};
  s.options.shiftRange = 50;
  s.options.rotationRange3D = 360;
  reg3d::SearchDriver driver;
  driver.run = [](RegistrationRun& run, std::string& messages) { return RunSearchThread(run, messages); };
  reg3d::True3DSearchResult searched;
  if (reg3d::SearchTrue3D(s, box, driver, m, searched) != 0) return "search: " + m;
  std::string failed;
  if (!s.WriteTransformToLogs(failed)) return "keep: " + failed;
  const RegTransform& t = s.regTransform;
  const float k[3] = {s.Ratio(0), s.Ratio(1), s.Ratio(2)};
  const float result[6] = {t.shiftX / k[0], t.shiftY / k[1], t.shiftZ / k[2], t.alpha, t.beta, t.gamma};
  std::copy(result, result + 6, found);
  return {};
}

void BM_True3DRun(benchmark::State& state) {
  const std::string folder = RunFolder();
  if (!WritePair(folder)) {
    state.SkipWithError("cannot write the pair");
    return;
  }
  // The document's preferences live in a folder of the run's own, not the user's.
  const std::string config = folder + "/config";
  ::mkdir(config.c_str(), 0700);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  double error = 0;
  {
    CPallaskopDoc doc(nullptr);
    doc.EditPrefs([&folder](Preferences& p) {
      p.sTempDir = folder;
      p.iRegPreviewDim = 512;
    });
    for (auto _ : state) {
      state.PauseTiming();
      WriteLog(folder + "/tar.log");  // no earlier record to start from
      state.ResumeTiming();
      float found[6] = {0};
      const std::string failed = True3DRun(doc, folder, found);
      if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        break;
      }
      error = registration_bench::CornerError3D(found);
    }
  }
  state.counters["error_voxels"] = error;
}

// A user saves into a folder of their choice, not over the files of the save before: each timed save
// writes into a new folder, and the folders are removed after the last one, outside the timed part.
void BM_SaveLoaded(benchmark::State& state) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/pallaskop-bench-reg3d-save";
  reg3d::Reg3DSession s(nullptr);
  Fill(s);
  s.viewKind = reg3d::kNormal3D;
  s.regTransform = RegTransform{0, 0, 0, 10, 5, 3, 1, 1, 1};
  platform::MakeFolder(folder + "/", 0777);
  for (int side : {reg3d::kTarget, reg3d::kReference}) {
    const std::string name = side == reg3d::kTarget ? "tar" : "ref";
    s.side[side].files[0] = folder + "/" + name + "0000.tif";
    WriteLog(folder + "/" + name + ".log");
    s.side[side].dscp = std::make_unique<ImgDscp>(s.side[side].channels[0]->image.dscp);
  }
  std::vector<std::string> outs;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string out = folder + "/out" + std::to_string(outs.size()) + "/";
    outs.push_back(out);
    platform::MakeFolder(out, 0777);
    reg3d::CoRegSaveDialog dialog(reg3d::SaveFlagsOf(s), {0, 0, 1, 0, 1, 1}, out);
    dialog.edit().rangeIndex = 1;
    dialog.Cancel();
    const reg3d::PlanOutcome planned = reg3d::PlanCoRegSave(s, dialog, 1, {}, nullptr);
    if (!planned.plan) {
      state.SkipWithError(planned.message.c_str());
      break;
    }
    state.ResumeTiming();
    const reg3d::CoRegSaveOutcome done = reg3d::SaveLoadedResolution(s, *planned.plan, {});
    if (done.failures != 0) {
      state.SkipWithError(done.errors.c_str());
      break;
    }
  }
  for (const std::string& out : outs) {
    for (const auto& found : platform::FindFiles(out, "*")) platform::RemoveFile(out + found.name);
    ::rmdir(out.c_str());
  }
  for (const char* name : {"/tar.log", "/ref.log"}) platform::RemoveFile(folder + name);
  ::rmdir(folder.c_str());
}

}  // namespace

BENCHMARK(BM_SaveLoaded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MipTurned)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_True3DRun)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
