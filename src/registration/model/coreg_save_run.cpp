// The save at loaded resolution: every slice of the box is cut from the session's volumes (the target
// through the transform, the reference as it lies), converted and written, with the combined slice.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <sched.h>

#include "dataset/file_names.h"
#include "formats/tiff.h"
#include "formats/jpeg_png.h"
#include "formats/output_formats.h"
#include "imaging/rotated_views.h"
#include "platform/file.h"
#include "platform/float_convert.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/series_replacement.h"
#include "platform/task_group.h"
#include "registration/model/coreg_save.h"
#include "registration/model/coreg_staging.h"

namespace reg3d {

const char* const kSeriesHitsSourceText =
    "The series \"%s\" would be written over a dataset being saved; saving would destroy it. Please choose "
    "another folder.";

std::string SaveCaption(bool target, bool reference, int32_t combination) {
  static const char* const kWords[] = {"", "difference ", "ratio ", "sum ", "mean "};
  const int32_t c = combination >= 0 && combination <= 4 ? combination : 0;
  const int saved = int(target) + int(reference) + int(c > 0);
  return platform::FormatC("Save %s%s%simage%s: ", target ? "target " : "", reference ? "reference " : "", kWords[c],
                           saved >= 2 ? "s" : "");
}

std::set<std::string> SeriesFiles(const std::string& prefix, int32_t digits, const std::string& extension) {
  return NumberedSeriesFiles(prefix, digits, extension);
}

int32_t WriteSliceFile(const SliceFile& f) {
  MakerBlock maker = MakeMakerBlock(f.hu.first, f.hu.second, PixelsPerMeterOf(f.pixelSizeX));
  MakerBlock* block = f.hu.first != f.hu.second ? &maker : nullptr;
  int32_t err = 0;
  // The writer is the output type's, by the name's extension; a name of no output type is not written.
  const OutputFormat* row = OutputFormatOfName(f.name);
  if (!row) return 0;
  switch (row->writer) {
    case ImageWriter::kTiff:
      return WriteTiff(f.name.c_str(), f.pixels, f.bytes, f.width, f.height, f.pixelSizeX, f.pixelSizeY, 0, nullptr,
                       block, nullptr, &err) == 1;
    case ImageWriter::kBmp:
      return WriteBmp(f.name.c_str(), f.pixels, f.width, f.height, f.pixelSizeX, f.pixelSizeY, 256, nullptr, block,
                      &err, 1) == 1;
    case ImageWriter::kPicture:
      return WriteGdiplusImage(f.name.c_str(), 100, true, f.pixels, f.width, f.height, f.pixelSizeX, f.pixelSizeY,
                               block, false, &err) == 1;
  }
  return 0;
}

PlanOutcome PlanCoRegSave(const Reg3DSession& session, const CoRegSaveDialog& dialog, int32_t combination,
                          const std::array<PaneVoi, 2>& voi, const std::function<bool(const std::string&)>& hitsSource) {
  PlanOutcome out;
  const auto names = BuildSeriesNames(dialog.folder(), session, combination);
  if (!names) {
    out.message = kUnknownCombinationText;
    return out;
  }
  const RegSideData& t = session.side[kTarget];
  const RegSideData& r = session.side[kReference];
  if (SeriesPathTooLong(*names, t.digits, r.digits)) {
    out.message = kPathTooLongText;
    out.pathTooLong = true;
    return out;
  }
  const RegChannel* t0 = t.Channel(0);
  const RegChannel* r0 = r.Channel(0);
  if (!t0 || !r0 || !session.common) return out;
  const bool combinable = t.Count() == 1 && r.Count() == 1;
  CoRegSavePlan p;
  p.options = dialog.options();
  p.basis = dialog.basis();
  p.saveTarget = dialog.saveTarget();
  p.saveReference = dialog.saveReference();  // beside sides of several channels too
  p.combination = combinable ? combination : 0;
  p.names = *names;
  if (p.combination == 0) p.names.combined.clear();
  p.target = SideOutputType(t0->image.dscp.elementKind == 2, p.options.range, p.options.format);
  p.reference = SideOutputType(r0->image.dscp.elementKind == 2, p.options.range, p.options.format);
  p.combined = CombinationOutputType(p.target, p.reference, p.options.range, p.options.format);

  const ImgDscp& v = t0->image.dscp;
  if (p.options.region == 1) {
    const std::array<float, 3> common = session.CommonPixel();
    const std::array<float, 3> shift{session.regTransform.shiftX, session.regTransform.shiftY,
                                     session.regTransform.shiftZ};
    const std::array<float, 3> loaded{v.pixelSizeX, v.pixelSizeY, v.pixelSizeZ};
    std::array<int32_t, 3> s{};
    for (int k = 0; k < 3; ++k)
      s[size_t(k)] = loaded[size_t(k)] > 0 ? platform::RoundToInt<int32_t>(double(shift[size_t(k)]) * common[size_t(k)] /
                                                                           loaded[size_t(k)])
                                           : 0;
    p.box = GrowVoiBox(voi[0], voi[1], v.width, v.height, v.NrSlice, s, session.regTransform);
  } else {
    p.box = FullVolumeBox(v.width, v.height, v.NrSlice);
  }
  const int32_t base = v.pixelSizeZ > 0 ? platform::FloatToInt<int32_t>(std::trunc(double(v.zStart) / v.pixelSizeZ + 0.5)) : 0;
  p.firstNumber = std::max(0, base + (p.box.voi ? p.box.start[2] : 0));

  // No series may be written over one of the datasets it is made from (or over each other's).
  std::vector<std::string> outputs;
  for (int i = 0; i < kMaxChannels; ++i) {
    if (p.saveTarget && !p.names.target[size_t(i)].empty()) outputs.push_back(p.names.target[size_t(i)]);
    if (p.saveReference && !p.names.reference[size_t(i)].empty()) outputs.push_back(p.names.reference[size_t(i)]);
  }
  if (!p.names.combined.empty()) outputs.push_back(p.names.combined);
  for (const std::string& series : outputs)
    if (hitsSource && hitsSource(series)) {
      out.message = platform::FormatC(kSeriesHitsSourceText, GetFileNamePart(series).c_str());
      return out;
    }
  out.plan = std::move(p);
  return out;
}

namespace {

// The box's area of a canvas slice (rows bottom-up), zeros where the box leaves the canvas.
void CutBox(const uint8_t* canvas, int32_t cw, int32_t ch, int32_t bytes, int32_t x0, int32_t y0, int32_t w,
            int32_t h, uint8_t* out) {
  std::memset(out, 0, size_t(w) * h * bytes);
  for (int32_t y = 0; y < h; ++y) {
    const int32_t sy = y0 + y;
    if (sy < 0 || sy >= ch) continue;
    const int32_t from = std::max(0, x0), to = std::min(cw, x0 + w);
    if (from >= to) continue;
    std::memcpy(out + (size_t(y) * w + (from - x0)) * bytes, canvas + (size_t(sy) * cw + from) * bytes,
                size_t(to - from) * bytes);
  }
}

// A side's part of the run: whether its slices are written, where and as what.
struct SideRun {
  int side = kTarget;
  bool write = false;
  const std::array<std::string, kMaxChannels>* series = nullptr;
  OutputType type;
  std::array<size_t, kMaxChannels> slot{};  // the channel's entry in the run's record of written series
};

// One worker's buffers: the cut slices of every channel, their boxes, and the combination's inputs.
struct SliceBuffers {
  std::array<std::array<std::vector<uint8_t>, kMaxChannels>, 2> canvas, box;
  std::vector<uint8_t> out8, combT, combR;
};

// What one slice did, merged into the outcome in slice order.
struct SliceResult {
  int32_t failures = 0;
  std::string errors;
  std::vector<std::pair<size_t, std::string>> written;  // (series slot, file)
};

// The run's fixed part, shared read-only by the workers.
struct SaveContext {
  SaveContext(const Reg3DSession& s, const CoRegSavePlan& p, const std::vector<SideRun>& r,
              std::function<int32_t(const SliceFile&)> w)
      : session(s), plan(p), runs(r), write(std::move(w)) {}
  const Reg3DSession& session;
  const CoRegSavePlan& plan;
  const std::vector<SideRun>& runs;
  std::function<int32_t(const SliceFile&)> write;
  RegTransform cut;
  OrientationFrame straight;
  int32_t W = 0, H = 0, outW = 0, outH = 0, cropX = 0, cropY = 0, combBits = 8;
  int32_t canvas[3] = {0, 0, 0};
  bool cutIntoBox = false;  // the box is the whole canvas: the cut needs no cropping
  float psx = 0, psy = 0;
  size_t combSlot = 0;
  CombineSide tSide, rSide;
  // Each channel's volume wrapped and its rotation made once for every slice (null or unusable: a paged
  // volume, cut slice by slice).
  std::array<std::array<std::unique_ptr<RotatedSliceCutter>, kMaxChannels>, 2> cutters;
};

void PrepareCutters(SaveContext& c) {
  for (const SideRun& run : c.runs) {
    const RegSideData& side = c.session.side[run.side];
    for (int k = 0; k < side.Count() && k < kMaxChannels; ++k)
      if (const RegChannel* ch = side.Channel(k))
        c.cutters[size_t(run.side)][size_t(k)] = std::make_unique<RotatedSliceCutter>(
            ch->image, c.straight, run.side == kTarget ? &c.cut : nullptr, c.canvas);
  }
}

// The canvas slice of channel k of a side through slice z, as ExtractRotatedViews cuts it.
bool CutSlice(const SaveContext& c, int sideIndex, int k, int32_t z, uint8_t* out) {
  const RegChannel* ch = c.session.side[sideIndex].Channel(k);
  if (!ch) return false;
  const Vector3 centre{float(c.W / 2), float(c.H / 2), float(z)};
  const RotatedSliceCutter* cutter = c.cutters[size_t(sideIndex)][size_t(k)].get();
  if (cutter && cutter->Usable()) return cutter->CutTransaxial(centre, out);
  std::string messages;
  return ExtractRotatedViews(ch->image, messages, centre, c.straight, sideIndex == kTarget ? &c.cut : nullptr, out,
                             nullptr, nullptr, nullptr, nullptr, c.canvas) == 1;
}

void PrepareBuffers(const SaveContext& c, SliceBuffers& b) {
  const size_t n = size_t(c.outW) * c.outH;
  for (const SideRun& run : c.runs) {
    const RegSideData& side = c.session.side[run.side];
    for (int k = 0; k < side.Count() && k < kMaxChannels; ++k) {
      const RegChannel* ch = side.Channel(k);
      if (!ch) continue;
      const int32_t bytes = ElementBytes(ch->image.dscp.elementKind);
      if (!c.cutIntoBox) b.canvas[size_t(run.side)][size_t(k)].assign(size_t(c.canvas[0]) * c.canvas[1] * bytes, 0);
      b.box[size_t(run.side)][size_t(k)].assign(n * bytes, 0);
    }
  }
  b.out8.assign(n, 0);
  b.combT.assign(n * 2, 0);
  b.combR.assign(n * 2, 0);
}

// Cuts, converts and writes slice j (file number `number`) of every side and the combination.
SliceResult SaveSlice(const SaveContext& c, int32_t j, int32_t number, SliceBuffers& b) {
  SliceResult r;
  const CoRegSavePlan& plan = c.plan;
  const bool combine = plan.combination > 0;
  const size_t n = size_t(c.outW) * c.outH;
  const int32_t z = plan.box.start[2] + j;
  auto fail = [&](const std::string& line) {
    r.errors += line;
    ++r.failures;
  };
  auto writeFile = [&](size_t slot, const std::string& name, const uint8_t* pixels, int32_t bytes,
                       std::pair<int32_t, int32_t> hu) {
    const SliceFile f{name, pixels, c.outW, c.outH, bytes, c.psx, c.psy, hu};
    if (c.write(f) != 1) return false;
    r.written.push_back({slot, name});
    return true;
  };
  bool cutFailed = false;
  for (const SideRun& run : c.runs) {
    const RegSideData& side = c.session.side[run.side];
    const char* sideName = run.side == kTarget ? "target" : "reference";
    auto& canvas = b.canvas[size_t(run.side)];
    auto& boxes = b.box[size_t(run.side)];
    int filled = 0;
    for (int k = 0; k < side.Count() && k < kMaxChannels; ++k)
      if (CutSlice(c, run.side, k, z, c.cutIntoBox ? boxes[size_t(k)].data() : canvas[size_t(k)].data())) ++filled;
    if (filled < side.Count()) {
      fail(platform::FormatC("\n Failed retrieving views for %s dataset!", sideName));
      cutFailed = true;
      continue;
    }
    for (int k = 0; k < side.Count() && k < kMaxChannels; ++k) {
      const RegChannel& ch = *side.Channel(k);
      const int32_t bytes = ElementBytes(ch.image.dscp.elementKind);
      std::vector<uint8_t>& boxed = boxes[size_t(k)];
      if (!c.cutIntoBox)
        CutBox(canvas[size_t(k)].data(), c.canvas[0], c.canvas[1], bytes, c.cropX, c.cropY, c.outW, c.outH,
               boxed.data());
      const SliceWindow window = WrittenWindow(ch, plan.options.range, run.type.bytes);
      const uint8_t* pixels = boxed.data();
      if (bytes == 2 && run.type.bytes == 1) {
        SixteenToEight(reinterpret_cast<const uint16_t*>(boxed.data()), b.out8.data(), n, window.lo, window.hi);
        pixels = b.out8.data();
      } else if (bytes == 1 && window.converted) {
        StretchEight(boxed.data(), n, window.lo, window.hi);
      }
      if (k == 0 && combine) {
        // The combination takes the slice as written, at its own depth.
        std::vector<uint8_t>& into = run.side == kTarget ? b.combT : b.combR;
        if (c.combBits == 16 && run.type.bytes == 2)
          std::memcpy(into.data(), pixels, n * 2);
        else if (run.type.bytes == 2)
          ReduceForCombination(reinterpret_cast<const uint16_t*>(pixels), into.data(), n);
        else
          std::memcpy(into.data(), pixels, n);
      }
      const std::string& series = (*run.series)[size_t(k)];
      if (!run.write || series.empty()) continue;
      const std::string name = series + FormatSequenceIndex(number, int8_t(side.digits), 0) + "." + run.type.extension;
      const std::pair<int32_t, int32_t> hu =
          side.dscp ? SliceHuRecord(*side.dscp, window.lo, window.hi) : std::pair<int32_t, int32_t>{0, 0};
      if (!writeFile(run.slot[size_t(k)], name, pixels, run.type.bytes, hu))
        fail(platform::FormatC("\nFailed writing %s image at sequence %d. ", sideName, number));
    }
  }
  if (combine && !cutFailed) {
    CombineImages(plan.combination, plan.basis, c.combBits, b.combT.data(), b.combR.data(), n, c.tSide, c.rSide);
    const RegSideData& t = c.session.side[kTarget];
    const std::string name =
        plan.names.combined + FormatSequenceIndex(number, int8_t(t.digits), 0) + "." + plan.combined.extension;
    const auto hu = plan.options.range == 1 && t.dscp && c.session.side[kReference].dscp
                        ? CombinedHu(*t.dscp, *c.session.side[kReference].dscp, c.combBits)
                        : std::pair<int32_t, int32_t>{0, 0};
    if (!writeFile(c.combSlot, name, b.combT.data(), plan.combined.bytes, hu))
      fail(plan.combined.extension == "tif" || plan.combined.extension == "bmp"
               ? platform::FormatC("\nFailed writing difference image at sequence %d. ", number)
               : platform::FormatC("\nFailed writing image at sequence %d: %s. ", number, GetFileNamePart(name).c_str()));
  }
  return r;
}

// The logs of the saved channels and of the combination, written with the first slice; the failures.
SliceResult WriteLogs(const SaveContext& c, std::time_t now) {
  SliceResult r;
  const Reg3DSession& session = c.session;
  const CoRegSavePlan& plan = c.plan;
  const std::array<double, 9> record = RecordValuesOf(session.regTransform, session.CommonPixel());
  auto write = [&](const SeriesLog& log) {
    if (WriteSeriesLog(log)) return;
    const int error = errno;
    r.errors += platform::FormatC("\nFailed writing the log %s.log. Possible reason: %s. ", log.prefix.c_str(),
                                  platform::SystemErrorText(error).c_str());
    ++r.failures;
  };
  for (const SideRun& run : c.runs) {
    if (!run.write) continue;
    const RegSideData& side = session.side[run.side];
    for (int k = 0; k < side.Count() && k < kMaxChannels; ++k) {
      const std::string& series = (*run.series)[size_t(k)];
      if (series.empty() || !side.Channel(k)) continue;
      SeriesLog log;
      log.firstFile = side.files[size_t(k)];
      log.digits = side.digits;
      log.prefix = series;
      log.now = now;
      log.description = run.side == kTarget ? TargetDescription(plan.options.region, plan.options.range, 0,
                                                                session.flipX, session.flipY, record)
                                            : ReferenceDescription(plan.options.region, plan.options.range, 0);
      if (plan.options.range == 0) log.displayWindow = side.Channel(k)->DisplayWindow();
      log.fullValue = side.Channel(k)->FullRange();
      write(log);
    }
  }
  if (plan.combination > 0) {
    SeriesLog log;
    log.firstFile = session.side[kTarget].files[0];
    log.digits = session.side[kTarget].digits;
    log.prefix = plan.names.combined;
    log.now = now;
    log.combination = true;
    log.description =
        CombinationDescription(plan.options.region, plan.options.range, 0, session.flipX, session.flipY, record);
    if (plan.options.range == 1)
      log.combinedRange = CombinedRange(session.side[kTarget].Channel(0)->image.dscp,
                                        session.side[kReference].Channel(0)->image.dscp, c.combBits);
    write(log);
  }
  return r;
}

// More failed files than this end the run: the slices already handed out are still saved.
constexpr int32_t kMaxFailures = 10;

// The workers of a save: the processors the program may run on, at most eight.
int SaveWorkers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (processors < 1) processors = int(std::thread::hardware_concurrency());
  return std::clamp(processors, 1, 8);
}

// The slices passed from the calling thread to the workers. The calling thread releases them one at a
// time in slice order and asks the progress before each, so a stop is seen before a given slice
// whatever the workers are doing; it keeps at most `window` released slices unsaved, so that the
// progress follows the saved slices and a stop or too many failures end the run within a few slices.
// A worker takes the next released slice as soon as it is free: none waits for another.
class SliceHandOver {
 public:
  explicit SliceHandOver(int32_t window) : window_(std::max(window, 1)) {}

  // The calling thread: waits until slice `next` may be released; false once the failures are more than
  // `maxFailures` or a worker raised an exception.
  bool AwaitRoom(int32_t next, int32_t maxFailures) {
    std::unique_lock<std::mutex> hold(lock_);
    savedOne_.wait(hold, [&] { return next - saved_ < window_ || error_; });
    return !error_ && failures_ <= maxFailures;
  }
  // Slices 0 .. count - 1 may be taken.
  void Release(int32_t count) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      released_ = count;
    }
    releasedOne_.notify_one();
  }
  // No slice is released any more: the workers end once the released ones are taken.
  void Close() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      closed_ = true;
    }
    releasedOne_.notify_all();
  }
  struct CloseOnExit {
    SliceHandOver& handOver;
    ~CloseOnExit() { handOver.Close(); }
  };

  // A worker: the next released slice, or -1 once closed and none is left.
  int32_t Take() {
    std::unique_lock<std::mutex> hold(lock_);
    releasedOne_.wait(hold, [&] { return taken_ < released_ || closed_; });
    return taken_ < released_ ? taken_++ : -1;
  }
  // A worker saved a slice with `failures` failed files, or ended it with an exception.
  void Saved(int32_t failures, std::exception_ptr error) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++saved_;
      failures_ += failures;
      if (error && !error_) error_ = std::move(error);
    }
    savedOne_.notify_one();
  }
  // After the workers ended: the first exception one raised goes on to the caller.
  void RethrowWorkerError() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  const int32_t window_;
  std::mutex lock_;
  std::condition_variable releasedOne_, savedOne_;
  int32_t released_ = 0, taken_ = 0, saved_ = 0, failures_ = 0;
  bool closed_ = false;
  std::exception_ptr error_;
};

}  // namespace

namespace {

// A series the run writes: its prefix in the staging folder, and the files written so far.
struct WrittenSeries {
  std::string prefix;
  int32_t digits;
  std::string extension;
  std::set<std::string> now;
  std::string last;
};

// Cuts and writes every slice of the plan (whose series lie in the staging folder) and the logs; the
// series written go to `written`, the slices handed to the workers to `released`.
CoRegSaveOutcome WriteSlices(Reg3DSession& session, const CoRegSavePlan& plan, const CoRegSaveHooks& hooks,
                             std::vector<WrittenSeries>& written, int32_t& released) {
  CoRegSaveOutcome out;
  const bool combine = plan.combination > 0;
  out.caption = SaveCaption(plan.saveTarget, plan.saveReference, plan.combination);
  const RegChannel* t0 = session.side[kTarget].Channel(0);
  const RegChannel* r0 = session.side[kReference].Channel(0);
  auto track = [&](const std::string& prefix, int32_t digits, const std::string& ext) {
    written.push_back({prefix, digits, ext, {}, {}});
    return written.size() - 1;
  };
  std::vector<SideRun> runs;
  for (int s : {kTarget, kReference}) {
    const bool wanted = s == kTarget ? (plan.saveTarget || combine) : (plan.saveReference || combine);
    if (!wanted) continue;
    SideRun run;
    run.side = s;
    run.write = s == kTarget ? plan.saveTarget : plan.saveReference;
    run.series = s == kTarget ? &plan.names.target : &plan.names.reference;
    run.type = s == kTarget ? plan.target : plan.reference;
    const RegSideData& side = session.side[s];
    for (int k = 0; k < side.Count() && k < kMaxChannels; ++k)
      if (run.write && !(*run.series)[size_t(k)].empty())
        run.slot[size_t(k)] = track((*run.series)[size_t(k)], side.digits, run.type.extension);
    runs.push_back(run);
  }
  const SaveBox& box = plan.box;
  SaveContext c(session, plan, runs, hooks.writer ? hooks.writer : std::function<int32_t(const SliceFile&)>(WriteSliceFile));
  c.cut = session.TransformForCut(session.regTransform);
  c.W = t0->image.dscp.width, c.H = t0->image.dscp.height;
  c.outW = box.size[0], c.outH = box.size[1];
  c.cropX = box.padX + box.start[0], c.cropY = box.padY + box.start[1];
  std::copy(box.canvas.begin(), box.canvas.end(), c.canvas);
  c.cutIntoBox = c.canvas[0] == c.outW && c.canvas[1] == c.outH && c.cropX == 0 && c.cropY == 0;
  c.psx = r0->image.dscp.pixelSizeX * 1000.0f, c.psy = r0->image.dscp.pixelSizeY * 1000.0f;
  c.combBits = plan.combined.bytes == 2 ? 16 : 8;
  c.combSlot = combine ? track(plan.names.combined, session.side[kTarget].digits, plan.combined.extension) : 0;
  c.tSide = CombinationSideOf(*t0, plan.options.range);
  c.rSide = CombinationSideOf(*r0, plan.options.range);

  auto merge = [&](const SliceResult& r) {
    out.failures += r.failures;
    out.errors += r.errors;
    for (const auto& [slot, name] : r.written) {
      written[slot].now.insert(name);
      written[slot].last = name;
      if (out.firstWritten.empty()) out.firstWritten = name;
    }
  };
  const int32_t count = std::max(box.size[2], 0);
  const int workers = std::min(SaveWorkers(), std::max(count, 1));
  PrepareCutters(c);
  std::vector<SliceBuffers> buffers(static_cast<size_t>(workers));
  for (SliceBuffers& b : buffers) PrepareBuffers(c, b);
  std::vector<SliceResult> results(static_cast<size_t>(count));
  SliceResult logs;
  SliceHandOver handOver(workers + 2);
  released = 0;
  const auto saveTaken = [&c, &plan, &handOver, &results](int32_t j, SliceBuffers& b) {
    try {
      results[size_t(j)] = SaveSlice(c, j, plan.firstNumber + j, b);
      handOver.Saved(results[size_t(j)].failures, nullptr);
    } catch (...) {
      handOver.Saved(0, std::current_exception());
    }
  };
  {
    platform::TaskGroup group;
    const SliceHandOver::CloseOnExit closed{handOver};  // also when the calling thread throws
    // A task the group could not give a thread runs at once on this thread: it must not wait for slices.
    const std::thread::id caller = std::this_thread::get_id();
    size_t withoutThread = 0;
    for (SliceBuffers& b : buffers)
      group.Run([&handOver, &saveTaken, &withoutThread, caller, mine = &b] {
        if (std::this_thread::get_id() == caller) {
          ++withoutThread;
          return;
        }
        for (int32_t j = handOver.Take(); j >= 0; j = handOver.Take()) saveTaken(j, *mine);
      });
    const bool alone = withoutThread == buffers.size();
    for (; released < count; ++released) {
      if (!handOver.AwaitRoom(released, kMaxFailures)) break;
      const bool stopped =
          hooks.progress && !hooks.progress(int32_t(std::trunc(double(released) * 100 / count + 0.5)));
      if (stopped || session.cancel.load() != 0) {
        session.SetCancelFlag(2);
        out.cancelled = true;
        break;
      }
      handOver.Release(released + 1);
      if (alone) saveTaken(handOver.Take(), buffers[0]);
    }
    handOver.Close();
    group.Wait();
  }
  handOver.RethrowWorkerError();
  // The logs go with the first slice.
  if (released > 0) logs = WriteLogs(c, hooks.now);
  for (int32_t j = 0; j < released; ++j) {
    merge(results[size_t(j)]);
    if (j == 0) merge(logs);
  }
  if (out.cancelled) out.errors += "\nUser interruption. ";
  return out;
}

// A stopped series' log says that it was stopped and which images it holds; false when it cannot.
bool NoteStop(const WrittenSeries& w) {
  const std::string log = w.prefix + ".log";
  std::string description = platform::ReadProfileString(log, "Image conversion", "Conversion description", "");
  if (!description.empty() && description.back() != ' ') description += " ";
  description += platform::FormatC("Stopped by the user: %d images, %s to %s.", int32_t(w.now.size()),
                                   platform::NameOf(*w.now.begin()).c_str(), platform::NameOf(*w.now.rbegin()).c_str());
  return platform::WriteProfileString("Image conversion", "Conversion description", description.c_str(), log);
}

}  // namespace

// The series are written into a staging folder in the output folder and replace the earlier series of
// their names there as one replacement (platform::SeriesReplacement) once the save is whole, or after a
// Stop with logs that say what they hold: at every moment the folder holds the earlier series whole, the
// new ones whole, or no log. A save that fails keeps nothing of its own, and the earlier series stay.
CoRegSaveOutcome SaveLoadedResolution(Reg3DSession& session, const CoRegSavePlan& plan, const CoRegSaveHooks& hooks) {
  CoRegSaveOutcome out;
  out.caption = SaveCaption(plan.saveTarget, plan.saveReference, plan.combination);
  const auto failed = [&](const std::string& line) {
    out.errors += "\n" + line;
    ++out.failures;
    out.stateText = out.caption + " failed.";
    return out;
  };
  if (!session.side[kTarget].Channel(0) || !session.side[kReference].Channel(0) || !session.common) return failed("");
  const std::string folder = OutputFolderOf(plan);
  platform::SeriesReplacement replacement;
  std::string failure;
  const std::string firstSeries = platform::NameOf(plan.names.target[0].empty() ? plan.names.combined : plan.names.target[0]);
  if (replacement.Begin(folder, kCoRegStagingPrefix, firstSeries + ".log", failure) != 0) return failed(failure);

  std::vector<WrittenSeries> written;
  int32_t released = 0;
  out = WriteSlices(session, StagedPlan(plan, replacement.StagingPath()), hooks, written, released);
  const bool stopped = out.cancelled || session.cancel.load() != 0;
  bool keep = out.failures == 0 && released > 0;
  for (const WrittenSeries& w : written)
    if (keep && stopped && !w.now.empty() && !NoteStop(w)) {
      out.errors += platform::FormatC("\nFailed writing the log %s.log. Possible reason: %s. ",
                                      replacement.AsPublished(w.prefix).c_str(), platform::SystemErrorText(errno).c_str());
      ++out.failures;
      keep = false;
    }
  platform::ReplacementOutcome placed;
  if (keep) {
    std::vector<StagedSeries> staged;
    for (const WrittenSeries& w : written) staged.push_back({w.prefix, w.digits, w.extension});
    placed = CommitStagedSeries(replacement, folder, staged, out.removed);
    if (!placed.Through()) {
      ++out.failures;
      keep = false;
    }
  } else if (out.failures > 0) {
    out.errors += kNothingKeptText;
  }
  replacement.Discard();

  // The writers' messages name staged files; the replacement's text names each file where it is.
  out.errors = replacement.AsPublished(out.errors);
  if (!placed.Through()) out.errors += "\n" + platform::ReplacementText(placed);
  else if (!keep) out.errors += KeptBeforeCommitText(replacement);
  out.firstWritten = keep ? replacement.AsPublished(out.firstWritten) : std::string();
  for (const WrittenSeries& w : written) {
    if (keep && !stopped) out.series.push_back(replacement.AsPublished(w.prefix));
    if (keep && !w.last.empty()) out.lastWritten.push_back({replacement.AsPublished(w.last), w.digits});
  }
  if (stopped)
    out.stateText = keep ? "User cancel. The images saved before the stop are kept; their logs say so. " : "User cancel. ";
  else
    out.stateText = out.caption + (out.failures == 0 ? " done." : " failed.");
  if (keep && placed.HasNotice()) out.stateText += " " + platform::ReplacementText(placed);
  return out;
}

}  // namespace reg3d
