// The save at loaded resolution: every slice of the box is cut from the session's volumes (the target
// through the transform, the reference as it lies), converted and written, with the combined slice.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataset/file_names.h"
#include "formats/tiff.h"
#include "formats/jpeg_png.h"
#include "imaging/rotated_views.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "registration/model/coreg_save.h"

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
  std::set<std::string> out;
  const std::string folder = GetFileFolder(prefix, 1);
  const std::string name = GetFileNamePart(prefix);
  for (const auto& found : platform::FindFiles(folder.empty() ? std::string(".") : folder, "*")) {
    const std::string& file = found.name;
    if (file.size() != name.size() + size_t(digits) + 1 + extension.size()) continue;
    if (strncasecmp(file.c_str(), name.c_str(), name.size()) != 0) continue;
    const std::string number = file.substr(name.size(), size_t(digits));
    if (!std::all_of(number.begin(), number.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    if (file[name.size() + size_t(digits)] != '.' ||
        strcasecmp(file.c_str() + name.size() + digits + 1, extension.c_str()) != 0)
      continue;
    out.insert(folder + file);
  }
  return out;
}

int32_t WriteSliceFile(const SliceFile& f) {
  MakerBlock maker = MakeMakerBlock(f.hu.first, f.hu.second, PixelsPerMeterOf(f.pixelSizeX));
  MakerBlock* block = f.hu.first != f.hu.second ? &maker : nullptr;
  int32_t err = 0;
  const std::string ext = GetFileExt(f.name);
  if (strcasecmp(ext.c_str(), "tif") == 0)
    return WriteTiff(f.name.c_str(), f.pixels, f.bytes, f.width, f.height, f.pixelSizeX, f.pixelSizeY, 0, nullptr,
                     block, nullptr, &err) == 1;
  if (strcasecmp(ext.c_str(), "bmp") == 0)
    return WriteBmp(f.name.c_str(), f.pixels, f.width, f.height, f.pixelSizeX, f.pixelSizeY, 256, nullptr, block, &err,
                    1) == 1;
  return WriteGdiplusImage(f.name.c_str(), 100, true, f.pixels, f.width, f.height, f.pixelSizeX, f.pixelSizeY, block,
                           false, &err) == 1;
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
  p.saveReference = dialog.saveReference() && combinable;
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

struct SideRun {
  int side = kTarget;
  bool write = false;
  const std::array<std::string, kMaxChannels>* series = nullptr;
  OutputType type;
  std::array<std::vector<uint8_t>, kMaxChannels> canvas;  // the cut slices
  std::array<std::vector<uint8_t>, kMaxChannels> box;     // the box of each, as written
  std::vector<uint8_t> forCombination;                    // channel 0 at the combination's depth
};

}  // namespace

CoRegSaveOutcome SaveLoadedResolution(Reg3DSession& session, const CoRegSavePlan& plan, const CoRegSaveHooks& hooks) {
  CoRegSaveOutcome out;
  const bool combine = plan.combination > 0;
  out.caption = SaveCaption(plan.saveTarget, plan.saveReference, plan.combination);
  const RegChannel* t0 = session.side[kTarget].Channel(0);
  const RegChannel* r0 = session.side[kReference].Channel(0);
  if (!t0 || !r0 || !session.common) {
    out.failures = 1;
    out.stateText = out.caption + " failed.";
    return out;
  }
  const auto write = hooks.writer ? hooks.writer : std::function<int32_t(const SliceFile&)>(WriteSliceFile);
  const SaveBox& b = plan.box;
  const int32_t W = t0->image.dscp.width, H = t0->image.dscp.height;
  const int32_t outW = b.size[0], outH = b.size[1], count = b.size[2];
  const int32_t canvasSize[3] = {b.canvas[0], b.canvas[1], b.canvas[2]};
  const int32_t cropX = b.padX + b.start[0], cropY = b.padY + b.start[1];
  const float psx = r0->image.dscp.pixelSizeX * 1000.0f, psy = r0->image.dscp.pixelSizeY * 1000.0f;
  const RegTransform cut = session.TransformForCut(session.regTransform);
  const OrientationFrame straight;
  const std::array<double, 9> record = RecordValuesOf(session.regTransform, session.CommonPixel());
  const int32_t combBits = plan.combined.bytes == 2 ? 16 : 8;

  std::vector<SideRun> runs;
  for (int s : {kTarget, kReference}) {
    const bool wanted = s == kTarget ? (plan.saveTarget || combine) : (plan.saveReference || combine);
    if (!wanted) continue;
    SideRun run;
    run.side = s;
    run.write = s == kTarget ? plan.saveTarget : plan.saveReference;
    run.series = s == kTarget ? &plan.names.target : &plan.names.reference;
    run.type = s == kTarget ? plan.target : plan.reference;
    runs.push_back(std::move(run));
  }
  // The files of an earlier save that a complete new series has not replaced are removed at the end.
  struct Written {
    std::string prefix;
    int32_t digits;
    std::string extension;
    std::set<std::string> before, now;
    std::string last;
  };
  std::vector<Written> written;
  auto track = [&](const std::string& prefix, int32_t digits, const std::string& ext) {
    written.push_back({prefix, digits, ext, SeriesFiles(prefix, digits, ext), {}, {}});
    return written.size() - 1;
  };
  std::array<std::array<size_t, kMaxChannels>, 2> slot{};
  for (SideRun& run : runs) {
    const RegSideData& side = session.side[run.side];
    for (int k = 0; k < side.Count() && k < kMaxChannels; ++k) {
      const RegChannel* ch = side.Channel(k);
      if (!ch) continue;
      const int32_t bytes = ElementBytes(ch->image.dscp.elementKind);
      run.canvas[size_t(k)].assign(size_t(b.canvas[0]) * b.canvas[1] * bytes, 0);
      run.box[size_t(k)].assign(size_t(outW) * outH * bytes, 0);
      if (run.write && !(*run.series)[size_t(k)].empty())
        slot[size_t(run.side)][size_t(k)] = track((*run.series)[size_t(k)], side.digits, run.type.extension);
    }
  }
  const size_t combSlot = combine ? track(plan.names.combined, session.side[kTarget].digits, plan.combined.extension) : 0;
  std::vector<uint8_t> combT(size_t(outW) * outH * 2), combR(size_t(outW) * outH * 2), out8(size_t(outW) * outH);
  const CombineSide tSide = CombinationSideOf(*t0, plan.options.range), rSide = CombinationSideOf(*r0, plan.options.range);

  auto fail = [&](const std::string& line) {
    out.errors += line;
    ++out.failures;
  };
  auto writeFile = [&](size_t at, const std::string& name, const uint8_t* pixels, int32_t bytes,
                       std::pair<int32_t, int32_t> hu) {
    SliceFile f{name, pixels, outW, outH, bytes, psx, psy, hu};
    if (write(f) != 1) return false;
    written[at].now.insert(name);
    written[at].last = name;
    if (out.firstWritten.empty()) out.firstWritten = name;
    return true;
  };

  for (int32_t j = 0; j < count; ++j) {
    const bool stopped = hooks.progress && !hooks.progress(int32_t(std::trunc(double(j) * 100 / count + 0.5)));
    if (stopped || session.cancel.load() != 0) {
      out.errors += "\nUser interruption. ";
      session.SetCancelFlag(2);
      out.cancelled = true;
      break;
    }
    const int32_t z = b.start[2] + j;
    const int32_t number = plan.firstNumber + j;
    const bool first = j == 0;
    bool cutFailed = false;
    for (SideRun& run : runs) {
      RegSideData& side = session.side[run.side];
      const char* sideName = run.side == kTarget ? "target" : "reference";
      int filled = 0;
      for (int k = 0; k < side.Count() && k < kMaxChannels; ++k) {
        std::string messages;
        const Vector3 centre{float(W / 2), float(H / 2), float(z)};
        if (side.Channel(k) &&
            ExtractRotatedViews(side.Channel(k)->image, messages, centre, straight, run.side == kTarget ? &cut : nullptr,
                                run.canvas[size_t(k)].data(), nullptr, nullptr, nullptr, nullptr, canvasSize) == 1)
          ++filled;
      }
      if (filled < side.Count()) {
        fail(platform::FormatC("\n Failed retrieving views for %s dataset!", sideName));
        cutFailed = true;
        continue;
      }
      for (int k = 0; k < side.Count() && k < kMaxChannels; ++k) {
        const RegChannel& ch = *side.Channel(k);
        const int32_t bytes = ElementBytes(ch.image.dscp.elementKind);
        std::vector<uint8_t>& boxed = run.box[size_t(k)];
        CutBox(run.canvas[size_t(k)].data(), b.canvas[0], b.canvas[1], bytes, cropX, cropY, outW, outH, boxed.data());
        const SliceWindow window = WrittenWindow(ch, plan.options.range, run.type.bytes);
        const size_t n = size_t(outW) * outH;
        const uint8_t* pixels = boxed.data();
        if (bytes == 2 && run.type.bytes == 1) {
          SixteenToEight(reinterpret_cast<const uint16_t*>(boxed.data()), out8.data(), n, window.lo, window.hi);
          pixels = out8.data();
        } else if (bytes == 1 && window.converted) {
          StretchEight(boxed.data(), n, window.lo, window.hi);
        }
        if (k == 0 && combine) {
          // The combination takes the slice as written, at its own depth.
          std::vector<uint8_t>& into = run.side == kTarget ? combT : combR;
          if (combBits == 16 && bytes == 2 && run.type.bytes == 2)
            std::memcpy(into.data(), pixels, n * 2);
          else if (run.type.bytes == 2)
            ReduceForCombination(reinterpret_cast<const uint16_t*>(pixels), into.data(), n);
          else
            std::memcpy(into.data(), pixels, n);
        }
        const std::string& series = (*run.series)[size_t(k)];
        if (!run.write || series.empty()) continue;
        const std::string name = series + FormatSequenceIndex(number, int8_t(side.digits), 0) + "." + run.type.extension;
        const std::pair<int32_t, int32_t> hu = side.dscp ? SliceHuRecord(*side.dscp, window.lo, window.hi)
                                                         : std::pair<int32_t, int32_t>{0, 0};
        if (!writeFile(slot[size_t(run.side)][size_t(k)], name, pixels, run.type.bytes, hu))
          fail(platform::FormatC("\nFailed writing %s image at sequence %d. ", sideName, number));
        if (first) {
          SeriesLog log;
          log.firstFile = side.files[size_t(k)];
          log.digits = side.digits;
          log.prefix = series;
          log.now = hooks.now;
          log.description = run.side == kTarget ? TargetDescription(plan.options.region, plan.options.range, 0,
                                                                    session.flipX, session.flipY, record)
                                                : ReferenceDescription(plan.options.region, plan.options.range, 0);
          if (plan.options.range == 0) log.displayWindow = ch.DisplayWindow();
          log.fullValue = ch.FullRange();
          if (!WriteSeriesLog(log)) fail(platform::FormatC("\nFailed writing the log %s.log. ", series.c_str()));
        }
      }
    }
    if (combine && !cutFailed) {
      const size_t n = size_t(outW) * outH;
      CombineImages(plan.combination, plan.basis, combBits, combT.data(), combR.data(), n, tSide, rSide);
      const std::string name = plan.names.combined +
                               FormatSequenceIndex(number, int8_t(session.side[kTarget].digits), 0) + "." +
                               plan.combined.extension;
      const auto hu = plan.options.range == 1 && session.side[kTarget].dscp && session.side[kReference].dscp
                          ? CombinedHu(*session.side[kTarget].dscp, *session.side[kReference].dscp, combBits)
                          : std::pair<int32_t, int32_t>{0, 0};
      if (!writeFile(combSlot, name, combT.data(), plan.combined.bytes, hu))
        fail(plan.combined.extension == "tif" || plan.combined.extension == "bmp"
                 ? platform::FormatC("\nFailed writing difference image at sequence %d. ", number)
                 : platform::FormatC("\nFailed writing image at sequence %d: %s. ", number,
                                     GetFileNamePart(name).c_str()));
      if (first) {
        SeriesLog log;
        log.firstFile = session.side[kTarget].files[0];
        log.digits = session.side[kTarget].digits;
        log.prefix = plan.names.combined;
        log.now = hooks.now;
        log.combination = true;
        log.description = CombinationDescription(plan.options.region, plan.options.range, 0, session.flipX,
                                                 session.flipY, record);
        if (plan.options.range == 1) log.combinedRange = CombinedRange(t0->image.dscp, r0->image.dscp, combBits);
        if (!WriteSeriesLog(log))
          fail(platform::FormatC("\nFailed writing the log %s.log. ", plan.names.combined.c_str()));
      }
    }
    if (out.failures > 10) break;
  }

  const bool complete = !out.cancelled && out.failures == 0;
  for (const Written& w : written) {
    if (!complete) continue;
    out.series.push_back(w.prefix);
    for (const std::string& old : w.before)
      if (!w.now.count(old) && platform::RemoveFile(old) == 0) out.removed.push_back(old);
  }
  for (const Written& w : written)
    if (!w.last.empty()) out.lastWritten.push_back({w.last, w.digits});
  if (out.cancelled || session.cancel.load() != 0)
    out.stateText = "User cancel. ";
  else
    out.stateText = out.caption + (out.failures == 0 ? " done." : " failed.");
  return out;
}

}  // namespace reg3d
