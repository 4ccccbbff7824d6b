// The composition of a range of overlay slices (see overlay_compose.h).
#include "registration/model/overlay_compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "dataset/file_names.h"
#include "formats/bitmap_info.h"
#include "formats/bmp.h"
#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"

namespace {

// "%d" takes the percent done; the same text goes to every Show call.
constexpr const char* kProgressText = "Saving overlaid images ..... %d%% done";

// The slices a request covers, on the grid of the governing series.
struct SliceRange {
  int64_t start = 0, end = 0, step = 1;
};

// Example: iFirstSeq 10, iTotalSeq 5 and step 2 give the series 10..18 with last 20. A request for
// first 13 and end 30 gives start 12 and end 20, which is slices 12, 14, 16 and 18.
SliceRange RangeOf(const DatasetInfo& info, int32_t first, int32_t end) {
  SliceRange r;
  r.step = std::max(info.iSeqStep, 1);
  const int64_t number = info.iFirstSeq, last = number + int64_t{info.iTotalSeq} * r.step;
  int64_t from = first;
  // A first slice outside the series falls back to the series' first number rather than failing.
  if (from < number || from >= last) from = number;
  // The start is snapped down onto the step grid, so 13 becomes 12 in the example.
  r.start = number + r.step * ((from - number) / r.step);
  r.end = end > last || end < r.start ? last : end;
  // A one-slice request (end = first + 1) always composes exactly its snapped start, even when
  // that start lies below `first`.
  if (int64_t{end} - first == 1) r.end = r.start + 1;
  return r;
}

// The buffers of one run, allocated once.
struct RunBuffers {
  // layers and masks hold NrSecondary planes of primary size, while frameA and frameB each hold
  // one secondary slice. Any buffer a run does not need stays empty.
  std::vector<uint8_t> primary, layers, rgb, frameA, frameB, masks;
};

// On any std::bad_alloc the function returns false, and the caller reports "Not enough memory".
bool Allocate(const OverlaySetup& o, const OverlayTargets& targets, size_t rgbStride, bool masks, RunBuffers& b) {
  try {
    const size_t out = size_t(o.PrimaryWidth) * o.PrimaryHeight;
    const size_t in = size_t(o.SecondaryWidth) * o.SecondaryHeight * std::max<size_t>(o.SecondaryBytes, 1);
    // Without a primary (PrimaryBytes 0), no primary buffer is made and none is read.
    if (o.PrimaryBytes != 0) b.primary.resize(out * o.PrimaryBytes);
    b.layers.resize(out * o.NrSecondary);
    // The internal RGB buffer is needed only when the caller gives no buffer of its own.
    if (!targets.rgb) b.rgb.resize(rgbStride * o.PrimaryHeight);
    b.frameA.resize(in);
    b.frameB.resize(in);
    if (masks) b.masks.resize(out * o.NrSecondary);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The header of the composed bitmap files: 24-bit rows of `stride` bytes, pixels per metre from the
// primary pixel size in micrometres.
BitmapInfoHeader FileHeader(const OverlaySetup& o, size_t stride) {
  BitmapInfoHeader h;
  h.biSize = 40;
  h.biWidth = o.PrimaryWidth;
  h.biHeight = o.PrimaryHeight;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biSizeImage = uint32_t(stride * o.PrimaryHeight);
  // Example: a pixel size of 5 micrometres gives 1e6 / 5 = 200000 pixels per metre.
  h.biXPelsPerMeter = platform::FloatToInt<int32_t>(1e6 / double(o.PixelSizeX));
  h.biYPelsPerMeter = platform::FloatToInt<int32_t>(1e6 / double(o.PixelSizeY));
  return h;
}

std::string ReadFailure(const std::string& file, int32_t error) {
  return platform::FormatC("\nFailed to read %s. \nPossible reason: %s", file.c_str(), IoErrorText(error));
}

// One run over the slices of a range; each step appends its reasons and says whether the run goes on.
class Run {
 public:
  // Every argument is held by reference or pointer, so a Run must not outlive the
  // ComposeOverlayImages call that made it. Failures are appended to the caller's reason string.
  Run(OverlaySource& doc, std::string& reason, const OverlaySetup& o, const OverlayTargets& targets, uint8_t* rgb,
      size_t stride, RunBuffers& b)
      : doc_(doc), reason_(reason), o_(o), targets_(targets), rgb_(rgb), stride_(stride), b_(b),
        digits_(doc.SequenceDigits()), header_(FileHeader(o, stride)) {}

  // False when the run must end (a read or an extraction failed); failures that let it go on are
  // counted in failed_.
  bool Slice(int32_t t) {
    // Reads come first; if a read fails, nothing is composed or written for that slice and the run
    // ends.
    if (o_.PrimaryBytes != 0 && !ReadPrimary(t)) return false;
    if (!ReadSecondaries(t)) return false;
    // The primary pointer is null when there is no primary, and the mask pointer is null when no
    // masks are wanted.
    if (!o_.ComposeRgb(rgb_, stride_, b_.layers.data(), o_.PrimaryBytes ? b_.primary.data() : nullptr,
                       colours_, b_.masks.empty() ? nullptr : b_.masks.data())) {
      Fail(platform::FormatC("\nFailed to overlay images at slice %d. ", t));
      // A failed composition is counted, skips this slice's files and lets the run go on.
      return true;
    }
    if (!targets_.outputName.empty()) WriteImage(t);
    if (!b_.masks.empty()) WriteMasks(t);
    return true;
  }

  void Prepare() {
    // Must run before the first Slice; until then every layer colour is 0.
    for (int i = 0; i < o_.NrSecondary; ++i) colours_[i] = doc_.LayerColour(i);
  }
  void Fail(const std::string& why) {
    reason_ += why;
    ++failed_;
  }
  int failed() const { return failed_; }

 private:
  bool ReadPrimary(int32_t t) {
    const std::string file = RenumberFileName(doc_.CurrentFile(), t, digits_);
    const int32_t error = doc_.ReadSlice(file, o_.PrimaryBytes, b_.primary.data(), o_.PrimaryWidth, o_.PrimaryHeight);
    if (error != 0) {
      Fail(ReadFailure(file, error));
      return false;
    }
    // A 16-bit primary is windowed in place to 8 bits through RangeLow[0]..RangeHigh[0]; range
    // index 0 always belongs to the primary.
    if (o_.PrimaryBytes == 2)
      Window16To8(b_.primary.data(), size_t(o_.PrimaryWidth) * o_.PrimaryHeight, o_.RangeLow[0], o_.RangeHigh[0]);
    return true;
  }

  // Each secondary's slices U and U + 1 around the position of t, mapped into its channel. A position
  // outside the secondary series leaves the channel at 0.
  bool ReadSecondaries(int32_t t) {
    // The layers are cleared for each slice, so a position outside the secondaries leaves every
    // channel at 0.
    std::fill(b_.layers.begin(), b_.layers.end(), uint8_t{0});
    const float d = o_.SecondaryPosition(t);
    if (!o_.InsideSecondaries(d)) return true;
    const int32_t u = platform::FloatToInt<int32_t>(d);
    // The next slice is read only while it lies inside [SecondaryFirst, SecondaryFirst +
    // SecondaryCount). Example: first 0 and count 100 with u = 99 reads slice 99 alone.
    const bool withNext = int64_t{u} + 1 < int64_t{o_.SecondaryFirst} + o_.SecondaryCount;
    const int32_t bytes = std::max<int32_t>(o_.SecondaryBytes, 1);
    for (int i = 0; i < o_.NrSecondary; ++i) {
      const std::string file = doc_.SecondaryFile(i);
      if (!ReadFrame(file, u, bytes, b_.frameA.data())) return false;
      if (withNext && !ReadFrame(file, u + 1, bytes, b_.frameB.data())) return false;
      // Without a next slice, frameA is passed for both neighbours.
      uint8_t* frameB = withNext ? b_.frameB.data() : b_.frameA.data();
      // Secondary i uses range index i + 1, because index 0 is the primary's.
      if (!o_.ExtractTransformedSecondary(b_.layers.data(), i, b_.frameA.data(), o_.RangeLow[i + 1],
                                          o_.RangeHigh[i + 1], frameB, t)) {
        Fail(platform::FormatC("\nFailed to extract transformed secondary image at slice %d. ", t));
        return false;
      }
    }
    return true;
  }

  bool ReadFrame(const std::string& secondary, int32_t number, int32_t bytes, uint8_t* out) {
    const std::string file = RenumberFileName(secondary, number, digits_);
    const int32_t error = doc_.ReadSlice(file, bytes, out, o_.SecondaryWidth, o_.SecondaryHeight);
    if (error == 0) return true;
    Fail(ReadFailure(file, error));
    return false;
  }

  void WriteImage(int32_t t) {
    const std::string file = RenumberFileName(targets_.outputName, t, digits_);
    // A renumbered name of eight characters or fewer writes nothing and counts no failure.
    if (file.size() <= 8) return;
    int32_t error = 0;
    if (!WriteBmpFile(file.c_str(), rgb_, &header_, nullptr, nullptr, &error))
      Fail(platform::FormatC("\nFailed to write overlaidimage at slice %d into:\n  %s\n  Possible reason: %s ", t,
                             file.c_str(), IoErrorText(error)));
  }

  void WriteMasks(int32_t t) {
    const size_t plane = size_t(o_.PrimaryWidth) * o_.PrimaryHeight;
    for (int i = 0; i < o_.NrSecondary; ++i) {
      const std::string file = OverlayMaskFileName(doc_.SecondaryFile(i), t, digits_);
      // maskPlace can redirect the file, for example into a staging folder.
      const std::string written = targets_.maskPlace ? targets_.maskPlace(file) : file;
      int32_t error = 0;
      // The mask of secondary i starts at byte i x width x height of the masks buffer.
      if (!WriteGdiplusImage(written.c_str(), 100, true, b_.masks.data() + size_t(i) * plane, o_.PrimaryWidth,
                             o_.PrimaryHeight, o_.PixelSizeX, o_.PixelSizeY, nullptr, false, &error))
        Fail(platform::FormatC("\nFailed to write mask image at slice %d into:\n  %s\n  Possible reason: %s ", t,
                               file.c_str(), IoErrorText(error)));
    }
  }

  OverlaySource& doc_;
  std::string& reason_;
  const OverlaySetup& o_;
  const OverlayTargets& targets_;
  uint8_t* rgb_;
  size_t stride_;
  RunBuffers& b_;
  int8_t digits_;
  BitmapInfoHeader header_;
  uint32_t colours_[kMaxOverlaySecondaries] = {};
  int failed_ = 0;
};

// A set-up the buffers can be sized from; the reason otherwise.
bool SetupUsable(const OverlaySetup& o, std::string& reason) {
  // Three or more bytes per pixel are refused before anything is sized.
  if (o.PrimaryBytes > 2) {
    reason += platform::FormatC("Primary image has %d bytes per pixel! ", o.PrimaryBytes);
    return false;
  }
  // Zero sizes or a secondary count outside 1..kMaxOverlaySecondaries would size empty or
  // out-of-bounds buffers, so such a set-up is refused.
  if (o.NrSecondary < 1 || o.NrSecondary > kMaxOverlaySecondaries || o.SecondaryBytes > 2 || o.PrimaryWidth == 0 ||
      o.PrimaryHeight == 0 || o.SecondaryWidth == 0 || o.SecondaryHeight == 0) {
    reason += "\nThe overlay set-up names no usable images. ";
    return false;
  }
  return true;
}

}  // namespace

int32_t ComposeOverlayImages(OverlaySource& doc, std::string& reason, const OverlaySetup& setup, int32_t first,
                             int32_t end, const OverlayTargets& targets) {
  // The reason string is cleared so that it holds only this call's reasons.
  reason.clear();
  if (!doc.OverlayMode()) {
    reason += "\nSecondary mode is not initialized! ";
    return 0;
  }
  // The primary's record governs the slice grid; without a primary, the secondaries' record does.
  const DatasetInfo* record = setup.PrimaryBytes != 0 ? doc.PrimaryRecord() : doc.SecondaryRecord();
  if (!record || record->iTotalSeq < 1) {
    reason += "\nSomething is wrong with the datasets: no proper dataset info! ";
    return 0;
  }
  const SliceRange range = RangeOf(*record, first, end);
  if (!SetupUsable(setup, reason)) return 0;

  const size_t minimum = size_t(setup.PrimaryWidth) * 3;
  // A caller buffer takes the caller's stride, or 3 x width when that is 0. The internal buffer
  // takes bitmap rows: width 101 gives a minimum of 303 and bitmap rows of 304.
  size_t stride = targets.rgb ? (targets.stride ? targets.stride : minimum) : BitmapRowBytes24(setup.PrimaryWidth);
  // Bitmap files need rows padded to a multiple of 4 bytes, so a caller's unpadded stride is
  // refused when files are written.
  if (stride < minimum || (!targets.outputName.empty() && stride % 4 != 0)) {
    reason += "\nThe output rows do not fit the composed image. ";
    return 0;
  }
  RunBuffers buffers;
  // Masks are made only in the "Regulate" combine mode, whatever writeMasks says.
  const bool masks = targets.writeMasks && setup.CombineMode == kCombineRegulate;
  if (!Allocate(setup, targets, stride, masks, buffers)) {
    reason += "\nNot enough memory for the overlay. ";
    return 0;
  }
  uint8_t* rgb = targets.rgb ? targets.rgb : buffers.rgb.data();

  Run run(doc, reason, setup, targets, rgb, stride, buffers);
  run.Prepare();
  // The slice count is rounded up, so the range 12..20 with step 2 gives 4.
  const int64_t slices = (range.end - range.start + range.step - 1) / range.step;
  // Only runs of more than five slices open a progress window.
  std::unique_ptr<OverlayProgress> progress = slices > 5 ? doc.OpenProgress() : nullptr;
  if (progress) progress->Show(0, platform::FormatC(kProgressText, 0));
  bool stopped = false;
  for (int64_t t = range.start; t < range.end; t += range.step) {
    if (progress) {
      // The user's stop is checked before each slice, so the slice in progress always finishes.
      if (progress->StopRequested()) {
        stopped = true;
        break;
      }
      // The percentage is the distance from start, not the count of slices composed; the last
      // shown value is below 100.
      const int percent = int((t - range.start) * 100 / (range.end - range.start));
      progress->Show(percent, platform::FormatC(kProgressText, percent));
    }
    if (!run.Slice(int32_t(t))) break;
  }
  if (stopped) reason += "\nUser interruption. ";
  // Any counted failure or a stop gives 0, even when most slices were composed.
  return run.failed() == 0 && !stopped ? 1 : 0;
}
