// The save at original resolution: both datasets are resliced again from their files on disk (the
// target through the transform), one call of the reslicing engine per saved channel, and the combined
// images are made from the saved target and reference files afterwards. Every series is written into a
// staging folder in the output folder, and all of them replace the earlier series of their names
// together once the run is over. The session's volumes wait in pages meanwhile and come back into
// memory at the end, whatever happened in between.
#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>

#include "dataset/file_names.h"
#include "formats/io_errors.h"
#include "formats/output_formats.h"
#include "platform/float_convert.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "registration/model/coreg_save.h"
#include "registration/model/coreg_staging.h"

namespace reg3d {

const char* const kMovedBackFailedText =
    "The registered volumes could not be moved back into memory after saving. They were released; please load "
    "the datasets again. ";

namespace {

constexpr const char* kInterruption = "\nUser interruption. ";
// The cancel cell's value when the main frame asks the run to stop (2: the run stopped itself).
constexpr int32_t kFrameStopRequest = 1;

// The image-file type of an output extension, from the output types' table (PNG for one it lacks).
int32_t FileTypeOf(const OutputType& t) {
  const OutputFormat* row = OutputFormatOfName("." + t.extension);
  return row ? int32_t(row->type) : int32_t(kFilePng);
}

float Round(double v) { return float(platform::RoundToInt<int32_t>(v)); }
int32_t RoundUp4(int32_t v) { return (v + 3) / 4 * 4; }
int32_t Trunc(double v) { return platform::FloatToInt<int32_t>(std::trunc(v)); }

// The box both sides are resliced into, in original target pixels: the wider of the two datasets
// (unless they differ by less than 5 pixels), and the depth from the lower start to the higher end.
std::array<float, 3> FullBox(const ImgDscp& T, const ImgDscp& R) {
  const auto extent = [](int32_t target, int32_t reference, float tp, float rp) {
    const int32_t other = Trunc(double(reference) * rp / tp + 0.5);
    return std::abs(other - target) < 5 || other < target ? target : other;
  };
  const int32_t width = RoundUp4(extent(T.width, R.width, T.pixelSizeX, R.pixelSizeX));
  const int32_t height = extent(T.height, R.height, T.pixelSizeY, R.pixelSizeY);
  const double end = std::max(double(T.zStart) + double(T.NrSlice) * T.pixelSizeZ,
                              double(R.zStart) + double(R.NrSlice) * R.pixelSizeZ);
  const int32_t depth = Trunc((end - std::min(T.zStart, R.zStart)) / T.pixelSizeX + 0.5);
  return {float(width), float(height), float(depth)};
}

// The written window of a side: the full range for TIFF and for the original data range, else the
// channel's display window.
std::pair<uint16_t, uint16_t> ResliceWindow(const RegChannel& channel, bool sixteenBit, int32_t range, int32_t type) {
  if (type == 1) return {0, 65535};
  if (range == 1) return {0, uint16_t(sixteenBit ? 65535 : 255)};
  const auto [lo, hi] = channel.DisplayWindow();
  return {uint16_t(std::clamp(lo, 0, 65535)), uint16_t(std::clamp(hi, 0, 65535))};
}

}  // namespace

std::vector<ResliceCall> OriginalResolutionCalls(const Reg3DSession& s, const CoRegSavePlan& plan) {
  std::vector<ResliceCall> calls;
  const RegSideData& t = s.side[kTarget];
  const RegSideData& r = s.side[kReference];
  const RegChannel* t0 = t.Channel(0);
  const RegChannel* r0 = r.Channel(0);
  if (!t.dscp || !r.dscp || !s.common || !t0 || !r0) return calls;
  const ImgDscp& T = *t.dscp;
  const ImgDscp& R = *r.dscp;
  const ImgDscp& C = *s.common;
  const std::array<float, 3> common = s.CommonPixel();
  const std::array<float, 3> full = FullBox(T, R);

  for (int sideIndex : {kTarget, kReference}) {
    const bool target = sideIndex == kTarget;
    if (target ? !plan.saveTarget : !(plan.saveReference || plan.combination > 0)) continue;
    const RegSideData& side = s.side[sideIndex];
    const ImgDscp& D = *side.dscp;
    const ImgDscp& loaded = side.Channel(0)->image.dscp;
    const std::array<float, 3> original{D.pixelSizeX, D.pixelSizeY, D.pixelSizeZ};
    const std::array<float, 3> loadedPixel{loaded.pixelSizeX, loaded.pixelSizeY, loaded.pixelSizeZ};
    const std::array<float, 3> sourceOrigin{loaded.offsetX, loaded.offsetY, 0};
    // The side's first image lies this far (millimetres) above the common matrix's first slice.
    const double above = double(D.zStart) - double(C.zStart);

    ResliceCall base;
    base.side = sideIndex;
    base.digits = side.digits;
    base.outputType = FileTypeOf(target ? plan.target : plan.reference);
    if (plan.box.voi) {
      const SaveBox& b = plan.box;
      for (int k = 0; k < 2; ++k)
        base.origin[size_t(k)] =
            target ? Round(double(b.start[size_t(k)]) * loadedPixel[size_t(k)] / original[size_t(k)] +
                           sourceOrigin[size_t(k)])
                   : Round((double(b.start[size_t(k)]) * loadedPixel[size_t(k)] +
                            double(sourceOrigin[size_t(k)]) * T.pixelSizeX) /
                           original[size_t(k)]);
      base.origin[2] = Round((double(b.start[2]) * loadedPixel[2] - above) / original[2]);
      for (int k = 0; k < 3; ++k)
        base.size[size_t(k)] = Round(double(b.size[size_t(k)]) * loadedPixel[size_t(k)] / original[size_t(k)]);
      base.size[0] = float(RoundUp4(int32_t(base.size[0])));
    } else {
      base.size = full;
      base.origin[0] = Round(target ? sourceOrigin[0] : double(sourceOrigin[0]) * T.pixelSizeX / R.pixelSizeX);
      base.origin[1] = Round(target ? sourceOrigin[1] : double(sourceOrigin[1]) * T.pixelSizeY / R.pixelSizeY);
      base.origin[2] = -Round(above / original[2]);
    }
    if (target) {
      const RegTransform& x = s.regTransform;
      base.frame.SetEulerAngles(x.alpha, x.beta, x.gamma);
      base.shift = {float(double(x.shiftX) * common[0] / T.pixelSizeX), float(double(x.shiftY) * common[1] / T.pixelSizeY),
                    float(double(x.shiftZ) * common[2] / T.pixelSizeZ)};
      base.flip = (s.flipX ? 1 : 0) + (s.flipY ? 2 : 0);
    }
    base.header = side.bmih;
    base.header.biXPelsPerMeter = Trunc(1000.0 / D.pixelSizeX + 0.5);
    base.header.biYPelsPerMeter = Trunc(1000.0 / D.pixelSizeY + 0.5);
    base.rgbToGrey = s.rgbToGrey;
    if (s.fixedGeometry)
      base.centre[0] = D.centreX, base.centre[1] = D.centreY;
    else
      base.centre[0] = float(int32_t(base.size[0]) / 2), base.centre[1] = float(int32_t(base.size[1]) / 2);
    base.centre[2] = float(double(C.NrSlice) * 0.5 * common[2] / D.pixelSizeZ - above / common[2]);
    if (plan.box.voi) {
      // Given a shift, the engine cuts each plane through the rotation centre's column and centres the
      // images on it; the box's x and y origin only choose the source box it reads. For a VOI away from
      // the centre the shift also carries the VOI's offset from the centre, and the source box starts
      // where the shifted VOI does (it is widened by the shift as given).
      for (int k = 0; k < 2; ++k) {
        const float offset = base.origin[size_t(k)] + base.size[size_t(k)] / 2 - base.centre[size_t(k)];
        base.origin[size_t(k)] -= base.shift[size_t(k)];
        base.shift[size_t(k)] -= offset;
      }
    }

    const std::array<std::string, kMaxChannels>& series = target ? plan.names.target : plan.names.reference;
    const int count = std::min(side.Count(), kMaxChannels);
    for (int i = 0; i < count; ++i) {
      const RegChannel* ch = side.Channel(i);
      if (!ch || series[size_t(i)].empty()) continue;
      ResliceCall call = base;
      call.channel = i;
      call.source = side.files[size_t(i)];
      call.series = series[size_t(i)];
      std::tie(call.low, call.high) =
          ResliceWindow(*ch, D.elementKind == 2, plan.options.range, call.outputType);
      call.fullValue = D.elementKind == 2 ? 65535 : 255;
      if (plan.options.range == 0 && call.outputType != 1)
        call.logWindow = std::pair<int32_t, int32_t>{call.low, call.high};
      const char* word = target ? "target" : "reference";
      call.caption = count > 1 ? platform::FormatC("Save %s image (channel %d).", word, i + 1)
                               : platform::FormatC("Save %s image.", word);
      calls.push_back(std::move(call));
    }
  }
  return calls;
}

namespace {

// One run at original resolution.
class OriginalRun {
 public:
  OriginalRun(Reg3DSession& s, const CoRegSavePlan& p, const OriginalResolutionHooks& h)
      : s_(s), chosen_(p), plan_(p), hooks_(h) {}
  CoRegSaveOutcome Run();

 private:
  int32_t Move(RegChannel& channel, bool toMemory) {
    return hooks_.move ? hooks_.move(channel, toMemory) : s_.MoveRegVolume(channel, toMemory);
  }
  void ToPages();
  void BackToMemory();
  void Reslice();
  void Keep(const ResliceCall& call, const ResliceResult& r);
  void Combine();
  void Publish();
  bool Stopped(const std::string& caption, int32_t percent);
  void Fail(const std::string& line) {
    out_.errors += line;
    ++out_.failures;
  }
  std::string StateText() const;

  Reg3DSession& s_;
  const CoRegSavePlan& chosen_;  // the series named in the output folder
  CoRegSavePlan plan_;           // the same series named in the staging folder
  const OriginalResolutionHooks& hooks_;
  platform::SeriesReplacement replacement_;
  platform::ReplacementOutcome placed_;  // what the commit left in the output folder
  std::vector<StagedSeries> written_;  // the series to put in place: whole, or stopped with a log saying so
  bool kept_ = false;
  CoRegSaveOutcome out_;
  std::array<ResliceResult, 2> first_;  // channel 0 of each side
  std::array<bool, 2> failed_{false, false};
  // Per side: whether its loop ran, and what a Stop in it left (images kept, their log written).
  std::array<bool, 2> ran_{false, false}, stopped_{false, false}, stoppedLogged_{false, false};
  std::array<int32_t, 2> stoppedImages_{0, 0};
  int32_t combined_ = 0;
  bool combine_ = true;  // false once a stop ended the run
};

CoRegSaveOutcome OriginalRun::Run() {
  out_.caption = SaveCaption(plan_.saveTarget, plan_.saveReference, plan_.combination);
  const std::vector<ResliceCall> calls = OriginalResolutionCalls(s_, chosen_);
  const std::string firstSeries = calls.empty() ? chosen_.names.combined : calls.front().series;
  std::string failure;
  if (replacement_.Begin(OutputFolderOf(chosen_), kCoRegStagingPrefix, platform::NameOf(firstSeries) + ".log",
                         failure) != 0) {
    Fail("\n" + failure);
    out_.stateText = out_.caption + " failed.";
    return std::move(out_);
  }
  plan_ = StagedPlan(chosen_, replacement_.StagingPath());
  ToPages();
  try {
    Reslice();
    // After a failure nothing of the run is kept: the combination would be made for nothing.
    if (combine_ && out_.failures == 0 && plan_.combination > 0 && first_[kTarget].count > 0 &&
        first_[kReference].count > 0)
      Combine();
  } catch (const std::exception&) {
    Fail("\nException caught. ");
  }
  try {
    Publish();
  } catch (const std::exception&) {
    Fail("\nException caught. ");
  }
  BackToMemory();
  out_.stateText = StateText();
  return std::move(out_);
}

// The run's series replace the earlier series of their names in one commit when the run is whole or was
// stopped with logs that say what they hold. A run that failed anywhere keeps none of its files, as the
// save at loaded resolution: the earlier series stay as they were.
void OriginalRun::Publish() {
  kept_ = out_.failures == 0;
  if (!kept_) {
    out_.errors += kNothingKeptText;
  } else if (placed_ = CommitStagedSeries(replacement_, OutputFolderOf(chosen_), written_, out_.removed);
             !placed_.Through()) {
    ++out_.failures;
    kept_ = false;
  }
  replacement_.Discard();
  // Every name the user reads is where the file is now: the writers' messages name staged files, the
  // replacement's text names each file where it is.
  out_.errors = replacement_.AsPublished(out_.errors);
  if (!placed_.Through()) out_.errors += "\n" + platform::ReplacementText(placed_);
  else if (!kept_) out_.errors += KeptBeforeCommitText(replacement_);
  if (!kept_) {
    out_.series.clear();
    out_.lastWritten.clear();
    out_.firstWritten.clear();
    return;
  }
  for (std::string& series : out_.series) series = replacement_.AsPublished(series);
  for (auto& last : out_.lastWritten) last.first = replacement_.AsPublished(last.first);
  out_.firstWritten = replacement_.AsPublished(out_.firstWritten);
}

// Memory for the reslicing: every loaded volume waits in pages. A volume that cannot be moved stays
// in memory; the save goes on.
void OriginalRun::ToPages() {
  for (RegSideData& side : s_.side)
    for (auto& ch : side.channels)
      if (ch && ch->image.pMemory) Move(*ch, false);
}

// Every volume in pages comes back, also after a move that failed, a failure or a stop: the views and
// the registration read memory blocks. One that cannot come back leaves nothing half loaded.
void OriginalRun::BackToMemory() {
  bool back = true;
  for (RegSideData& side : s_.side)
    for (auto& ch : side.channels)
      if (ch && ch->image.pPages && !Move(*ch, true)) back = false;
  if (back) return;
  s_.UndoLoad();
  out_.released = true;
  out_.errors += "\n";
  out_.errors += kMovedBackFailedText;
}

void OriginalRun::Reslice() {
  for (const ResliceCall& call : OriginalResolutionCalls(s_, plan_)) {
    const ResliceResult r = hooks_.reslice ? hooks_.reslice(call) : ResliceResult{};
    ran_[size_t(call.side)] = true;
    const bool frameStop = s_.cancel.load() == kFrameStopRequest;
    if (r.cancelled) {
      // The images a stopped call wrote stay as a series of their own, with their log and navigation image.
      stopped_[size_t(call.side)] = true;
      stoppedImages_[size_t(call.side)] += std::max(r.count, 0);
      if (r.count > 0) Keep(call, r);
    } else if (!r.ok) {
      failed_[size_t(call.side)] = true;
      Fail(platform::FormatC("\nFailed saving %s.%s", GetFileNamePart(call.series).c_str(), r.reasons.c_str()));
    } else {
      Keep(call, r);
    }
    // The user's Stop in the target loop ends the run; in the reference loop it ends that loop, and the
    // images both sides wrote are still combined. A stop the main frame asks for ends the run wherever.
    if (r.cancelled || frameStop) {
      out_.errors += kInterruption;
      s_.SetCancelFlag(2);
      out_.cancelled = true;
      if (call.side == kTarget || frameStop) combine_ = false;
      return;
    }
  }
}

// A series the engine wrote, whole or up to a stop: its log tells how it was made (a stopped one also
// which images it holds), and it goes in place of the earlier series of its name with the others.
void OriginalRun::Keep(const ResliceCall& call, const ResliceResult& r) {
  const SaveCoRegOptions& o = plan_.options;
  const size_t side = size_t(call.side);
  if (call.channel == 0) first_[side] = r;
  const std::string extension = kImageFileExtensions[call.outputType];
  // Stopped images whose log cannot be written are no series: the run fails, and they go with the rest.
  const auto dropStopped = [&] {
    Fail(platform::FormatC("\nFailed writing the log %s.log: the %d images saved before the stop were removed. ",
                           call.series.c_str(), r.count));
  };
  if (r.cancelled && !r.logged) {
    dropStopped();
    return;
  }
  // The engine wrote the series' log from the source's; it tells how the series was made.
  std::string description =
      call.side == kTarget
          ? TargetDescription(o.region, o.range, 1, s_.flipX, s_.flipY, RecordValuesOf(s_.regTransform, s_.CommonPixel()))
          : ReferenceDescription(o.region, o.range, 1);
  const auto nameOf = [&](int32_t number) {
    return GetFileNamePart(BuildSequenceFileName(call.series, extension, number, SequenceNameStyle(0), 0, 1,
                                                 int8_t(call.digits)));
  };
  if (r.cancelled)
    description += platform::FormatC("%sStopped by the user: %d images, %s to %s.", description.back() == ' ' ? "" : " ",
                                     r.count, nameOf(r.first).c_str(), nameOf(r.first + r.count - 1).c_str());
  if (!platform::WriteProfileString("Image conversion", "Conversion description", description.c_str(),
                                    call.series + ".log")) {
    if (r.cancelled) {
      dropStopped();
      return;
    }
    failed_[side] = true;
    Fail(platform::FormatC("\nFailed writing the log %s.log. ", call.series.c_str()));
    return;
  }
  if (r.cancelled) stoppedLogged_[side] = true;
  else out_.series.push_back(call.series);
  written_.push_back({call.series, call.digits, extension});
}

bool OriginalRun::Stopped(const std::string& caption, int32_t percent) {
  // The cell's 2 is the reference loop's own stop, after which the combination goes on.
  const bool stop =
      (hooks_.progress && !hooks_.progress(caption, percent)) || s_.cancel.load() == kFrameStopRequest;
  if (!stop) return false;
  out_.errors += kInterruption;
  s_.SetCancelFlag(2);
  out_.cancelled = true;
  return true;
}

// The combined images of the saved target and reference files with equal numbers.
void OriginalRun::Combine() {
  const RegSideData& t = s_.side[kTarget];
  const RegSideData& r = s_.side[kReference];
  const ResliceResult& ft = first_[kTarget];
  const ResliceResult& fr = first_[kReference];
  const int32_t first = std::max(ft.first, fr.first);
  const int32_t last = std::min(ft.first + ft.count, fr.first + fr.count) - 1;
  const int32_t n = last - first + 1;
  if (n < 1) return;
  const std::string caption = platform::FormatC("Saving %d difference images (read tar/ref images from disk): ", n);
  const int32_t bits = plan_.combined.bytes == 2 ? 16 : 8;
  const SaveCoRegOptions& o = plan_.options;
  const RegChannel& t0 = *t.Channel(0);
  const RegChannel& r0 = *r.Channel(0);
  const CombineSide tSide = CombinationSideOf(t0, o.range);
  const CombineSide rSide = CombinationSideOf(r0, o.range);
  // A 16-bit file reduced for an 8-bit combination: through the display window as long as it is valid.
  const auto windowOf = [&](const RegChannel& ch) -> std::pair<int32_t, int32_t> {
    const int32_t lo = ch.display.displayMin, hi = ch.display.displayMax;
    if (o.range == 1 || !(lo >= 0 && lo < hi && hi <= 65535)) return {0, 65535};
    return {lo, hi};
  };
  const std::pair<int32_t, int32_t> hu =
      o.range == 1 && t.dscp && r.dscp ? CombinedHu(*t.dscp, *r.dscp, bits) : std::pair<int32_t, int32_t>{0, 0};
  const auto write = hooks_.writer ? hooks_.writer : std::function<int32_t(const SliceFile&)>(WriteSliceFile);
  std::set<std::string> now;
  std::string lastFile;

  const std::string description =
      CombinationDescription(o.region, o.range, 1, s_.flipX, s_.flipY, RecordValuesOf(s_.regTransform, s_.CommonPixel()));
  DiskImage ti, ri;
  std::vector<uint8_t> tc, rc;
  bool headers = false;
  for (int32_t index = first; index <= last && out_.failures <= 10; ++index) {
    if (Stopped(caption, Trunc(double(index - first) * 100 / n + 0.5))) break;
    const std::string tName = BuildSequenceFileName(plan_.names.target[0], plan_.target.extension, index,
                                                    SequenceNameStyle(0), 0, 1, int8_t(t.digits));
    const std::string rName = BuildSequenceFileName(plan_.names.reference[0], plan_.reference.extension, index,
                                                    SequenceNameStyle(0), 0, 1, int8_t(r.digits));
    if (!platform::IsFile(tName) || !platform::IsFile(rName)) continue;
    if (!hooks_.read || !hooks_.read(tName, ti, !headers) || !hooks_.read(rName, ri, !headers)) {
      Fail(platform::FormatC("\nFailed reading the saved images at sequence %d. ", index));
      continue;
    }
    if (!headers && (ti.Width() != ri.Width() || ti.Height() != ri.Height())) {
      Fail(platform::FormatC(
          "\nThe saved target file and reference file do not have the same dimension (at sequence %d)!", index));
      break;
    }
    headers = true;
    const size_t pixels = size_t(ti.Width()) * size_t(ti.Height());
    // Each side at the combination's depth.
    const auto atDepth = [&](const DiskImage& image, const RegChannel& ch, std::vector<uint8_t>& into) {
      into.resize(pixels * size_t(bits / 8));
      if (image.pixels.size() < pixels * size_t(image.Bytes())) return false;
      if (bits == 8 && image.Bytes() == 2) {
        const auto [lo, hi] = windowOf(ch);
        WindowToEight(reinterpret_cast<const uint16_t*>(image.pixels.data()), into.data(), pixels, lo, hi);
      } else if (size_t(image.Bytes()) * 8 == size_t(bits)) {
        std::copy_n(image.pixels.data(), into.size(), into.data());
      } else {
        return false;  // an 8-bit file for a 16-bit combination
      }
      return true;
    };
    if (!atDepth(ti, t0, tc) || !atDepth(ri, r0, rc)) {
      Fail(platform::FormatC("\nFailed reading the saved images at sequence %d. ", index));
      continue;
    }
    CombineImages(plan_.combination, plan_.basis, bits, tc.data(), rc.data(), pixels, tSide, rSide);
    const std::string name = BuildSequenceFileName(plan_.names.combined, plan_.combined.extension, index,
                                                   SequenceNameStyle(0), 0, 1, int8_t(t.digits));
    const float pixelSize = ti.header.biXPelsPerMeter > 0 ? 1e6f / float(ti.header.biXPelsPerMeter) : 0.0f;
    const SliceFile file{name, tc.data(), ti.Width(), ti.Height(), plan_.combined.bytes, pixelSize, pixelSize, hu};
    if (write(file) != 1) {
      Fail(plan_.combined.extension == "tif" || plan_.combined.extension == "bmp"
               ? platform::FormatC("\nFailed writing difference image at sequence %d. ", index)
               : platform::FormatC("\nFailed writing image at sequence %d: %s. ", index,
                                   GetFileNamePart(name).c_str()));
      continue;
    }
    if (combined_++ == 0) {
      out_.firstWritten = name;
      SeriesLog log;
      log.firstFile = t.files[0];
      log.digits = t.digits;
      log.prefix = plan_.names.combined;
      log.now = hooks_.now;
      log.combination = true;
      log.description = description;
      if (o.range == 1) log.combinedRange = CombinedRange(t0.image.dscp, r0.image.dscp, bits);
      if (!WriteSeriesLog(log)) Fail(platform::FormatC("\nFailed writing the log %s.log. ", log.prefix.c_str()));
    }
    now.insert(name);
    lastFile = name;
  }
  if (combined_ > 10) out_.lastWritten.push_back({lastFile, t.digits});
  if (out_.failures > 0 || combined_ == 0) return;
  if (out_.cancelled) {
    // Combined up to a stop, of one side or of the combination: the log names the images it holds.
    const std::string log = plan_.names.combined + ".log";
    const std::string note =
        platform::FormatC("Stopped by the user: %d images, %s to %s.", combined_, GetFileNamePart(*now.begin()).c_str(),
                          GetFileNamePart(*now.rbegin()).c_str());
    if (!platform::WriteProfileString("Image conversion", "Conversion description", (description + note).c_str(), log)) {
      Fail(platform::FormatC("\nFailed writing the log %s. ", log.c_str()));
      return;
    }
  } else {
    out_.series.push_back(plan_.names.combined);
  }
  written_.push_back({plan_.names.combined, t.digits, plan_.combined.extension});
}

std::string OriginalRun::StateText() const {
  const bool cancelled = out_.cancelled || s_.cancel.load() != 0;
  const bool combinable = s_.side[kTarget].Count() == 1 && s_.side[kReference].Count() == 1;
  // A side's line: OK or failed, or after a Stop what it kept.
  const auto sideText = [&](int side) {
    const char* word = side == kTarget ? "target" : "reference";
    if (!stopped_[size_t(side)])
      return platform::FormatC("Save %s %s.", word, failed_[size_t(side)] ? "failed" : "OK");
    const int32_t images = stoppedImages_[size_t(side)];
    if (images == 0) return platform::FormatC("Save %s stopped: no image written.", word);
    if (!stoppedLogged_[size_t(side)])
      return platform::FormatC("Save %s stopped: the %d images written were removed, their log failed.", word, images);
    return platform::FormatC("Save %s stopped: %d images kept with their log.", word, images);
  };
  std::vector<std::string> parts;
  if (cancelled) parts.push_back("User cancel.");
  if (plan_.saveTarget && (!cancelled || ran_[kTarget])) parts.push_back(sideText(kTarget));
  // After a Stop the pane says what each side wrote, the reference resliced for the combination too.
  const bool reference = cancelled ? ran_[kReference] : plan_.saveReference && combinable;
  if (reference) parts.push_back(sideText(kReference));
  if (plan_.combination > 0) parts.push_back(platform::FormatC("Difference image: %d files saved.", combined_));
  // A failed run kept nothing, whatever its sides did.
  if (!kept_ && out_.failures > 0) parts.push_back("Nothing of this save has been kept.");
  else if (kept_ && placed_.HasNotice()) parts.push_back(platform::ReplacementText(placed_));
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : " ") + p;
  return text;
}

}  // namespace

CoRegSaveOutcome SaveOriginalResolution(Reg3DSession& session, const CoRegSavePlan& plan,
                                        const OriginalResolutionHooks& hooks) {
  OriginalRun run(session, plan, hooks);
  return run.Run();
}

}  // namespace reg3d
