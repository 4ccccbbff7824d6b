// Pre-loading one side of the registration: its records, its pixel size and its channels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "dataset/file_names.h"
#include "dataset/folder_settle.h"
#include "dataset/sequence_scan.h"
#include "platform/float_convert.h"
#include "platform/ini_profile.h"
#include "platform/prompts.h"
#include "platform/numbers.h"
#include "registration/model/reg3d_session.h"

namespace reg3d {

namespace {

// Strips spaces, tabs, CR and LF from both ends. A string made only of these, or an empty one,
// makes find_first_not_of return npos and gives an empty string.
std::string Trim(std::string s) {
  const char* space = " \t\r\n";
  const size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The colour of "Color Mark (RGB)": three integers, each clamped to 0..255.
std::optional<uint32_t> ColourMark(const std::string& value) {
  int r = 0, g = 0, b = 0;
  if (std::sscanf(value.c_str(), "%d %d %d", &r, &g, &b) != 3) return std::nullopt;
  auto byte = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
  return byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Asks for a pixel size when the header has none or an anisotropic one. The size in millimetres and
// the pixels per metre it gives; nullopt when the user cancelled.
std::optional<std::pair<float, int32_t>> AskPixelSize(const std::string& sideTitle, const std::string& name,
                                                      int32_t x, int32_t y, const ValueDialog& dialog) {
  // Either value below 1 counts as invalid. Otherwise the two values differ, because the caller
  // asks only when they are not equal and positive.
  std::string text = x < 1 || y < 1
                         ? platform::FormatC("%s dataset (%s) has invalid pixel size: %d, %d pixels per meter. ",
                                  sideTitle.c_str(), name.c_str(), x, y)
                         : platform::FormatC("%s dataset (%s) has non-isotropical pixels: %d, %d pixels per meter. ",
                                  sideTitle.c_str(), name.c_str(), x, y);
  text += "By default, 1-micron isotropical pixel size will be assigned. Do you want give a more meaningful "
          "pixel size?";
  // Any answer but Yes keeps the default of 1 micron, stored as 0.001 mm and 1,000,000 pixels per
  // metre.
  if (platform::MessageBox(text, "Attention!", platform::MsgButtons::kYesNo) != platform::kIdYes)
    return std::make_pair(0.001f, int32_t(1000000));
  platform::ValuePromptRequest request;
  request.caption = "Assign correct pixel size";
  request.message = "The assigned pixel size will be used, but original dataset will not be modified";
  request.showValue[0] = true;
  request.label[0] = "Isotropical pixel size in micron";
  // Pre-fills the current X size in microns. For example, 2000 pixels per metre shows
  // "500.000000"; an invalid X shows 1.
  request.value[0] = platform::FormatC("%.6f", x < 1 ? 1.0 : 1000000.0 / x);
  for (;;) {
    // Uses the injected dialog when one is set, and the platform prompt otherwise. Any result but
    // OK ends with nullopt, which the caller treats as a cancel.
    if ((dialog ? platform::AskValues(request, dialog) : platform::AskValues(request)) != platform::kIdOk) return std::nullopt;
    const std::string typed = Trim(request.value[0]);
    const double v = platform::ParseDecimal(typed);
    // Values the pixels-per-metre field cannot hold (and infinities) ask again, as too small ones do.
    if (!AcceptablePixelSize(v)) continue;
    // For example, v = 2.5 microns gives 0.0025 mm, and pixels per metre are rounded as 1e6/2.5 +
    // 0.5 = 400000.5, which gives 400000.
    return std::make_pair(float(v * 0.001), int32_t(1000000.0 / v + 0.5));
  }
}

// Why a dataset of `bits` bits per pixel cannot be registered; empty when it can. The volumes of the
// common matrix hold 8-bit or 16-bit grey values (colour images are read as grey).
std::string UnregistrableDepthText(const std::string& sideTitle, const std::string& name, int32_t bits,
                                   bool floatingPoint) {
  // 24-bit is accepted alongside 8 and 16 because colour is read as grey. Any other depth, such as
  // 32-bit floating point, returns the refusal text.
  if (bits == 8 || bits == 16 || bits == 24) return {};
  return platform::FormatC("%s dataset (%s) holds %d-bit%s images. 3D registration compares 8-bit or 16-bit grey "
                           "values (colour images are read as grey), so these images cannot be registered. "
                           "\nPlease convert the dataset to 16-bit or 8-bit images first.",
                           sideTitle.c_str(), name.c_str(), bits, floatingPoint ? " floating-point" : "");
}

// A series whose files go on beyond a missing number: only the continuous block from the chosen file's
// first number is loaded. Empty when every file found is in that block.
std::string IncompleteSeriesText(const std::string& sideTitle, const std::string& name, const DatasetInfo& info) {
  // There is no warning when no continuous block was counted or when every found file lies inside
  // it.
  if (info.iTotalSeq < 1 || info.iFoundSeq <= info.iTotalSeq) return {};
  // The last number of the block is computed in 64 bits so that first + (total-1) × step cannot
  // overflow. For example, first 10, total 5 and step 2 give 18.
  const int64_t last = int64_t(info.iFirstSeq) + int64_t(info.iTotalSeq - 1) * info.iSeqStep;
  return platform::FormatC("%s dataset (%s) is incomplete: %d images found from %d to %d, but the series is "
                           "continuous only from %d to %lld. \nOnly these %d images will be loaded for registration.",
                           sideTitle.c_str(), name.c_str(), info.iFoundSeq, info.iMinSeq, info.iMaxSeq,
                           info.iFirstSeq, static_cast<long long>(last), info.iTotalSeq);
}

}  // namespace

// The pixels per metre derived later, 1e6/v rounded, must stay below INT32_MAX. That makes the
// effective lower bound about 0.000466 micron, well above the 1e-5 test.
bool AcceptablePixelSize(double micrometres) {
  // Stored as a float (in millimetres): checked as one.
  return platform::FitsFloat(micrometres) && micrometres > 1e-5 && 1000000.0 / micrometres + 0.5 < 2147483647.0;
}

// Returns d.state, which rises by one for each channel set up. On every path, messages is cleared
// first and then carries only this call's text. The steps run in this order: release this side,
// settle the file, read its header and dataset identity, refuse unusable depths, set the
// descriptor and pixel size, then build the channels.
int32_t Reg3DSession::PreloadRegDataset(std::string& messages, const std::string& file, int s) {
  messages.clear();
  if (!document_) {
    messages += "Not ready: null pointer.\n";
    return 0;
  }
  // An unknown side returns 0 without touching stateText or any side data.
  if (s != kTarget && s != kReference) return 0;
  RegSideData& d = side[s];
  const char* sideName = s == kTarget ? "target" : "reference";
  const std::string sideTitle = s == kTarget ? "Target" : "Reference";
  // Appends the reason only when it is non-empty, so the cancel and exception paths add just their
  // own short note. It always sets the failure status and returns the side's state as it stands.
  auto fail = [&](const std::string& reason) {
    if (!reason.empty()) messages += platform::FormatC("\n Failed when pre-loading %s dataset: \n   %s", sideName, reason.c_str());
    stateText = s == kTarget ? "! Failed to pre-load target volume." : "! Failed to pre-load reference volume.";
    return d.state;
  };
  try {
    // Only this side's flag is set, so the other side's datasets are not requested for release.
    ReleaseRegDatasets(s == kTarget, s == kReference);
    int8_t digits = 4;
    // Only an 8-digit sequence number is kept; any other count the prefix search reports is
    // treated as 4 digits.
    GetFilePrefix(file, 4, &digits);
    if (digits != 8) digits = 4;
    std::string reason;
    // Leading newlines of the settle reason are dropped before it is shown.
    if (!SettleBeforeOpening(file, reason)) return fail(reason.substr(reason.find_first_not_of('\n')));
    // The reason filled by these two calls is not shown; the message names the file instead.
    if (!document_->ReadImageFileInfo(file, reason, d.bmih, digits, rgbToGrey))
      return fail(platform::FormatC("Failed to retrieve file info for %s", file.c_str()));
    if (!document_->IdentifyDataset(file, d.dsInfo, reason, d.acq, d.rec, digits))
      return fail(platform::FormatC("Failed to retrieve dataset info for %s", file.c_str()));
    const std::string depth = UnregistrableDepthText(sideTitle, GetFileNamePart(file), d.bmih.biBitCount,
                                                     d.dsInfo.iDatasetType == kDatasetFloatTiff);
    if (!depth.empty()) {
      // The identification is cleared so that a refused dataset leaves no series information
      // behind.
      d.dsInfo = DatasetInfo{};
      return fail(depth);
    }
    const std::string incomplete = IncompleteSeriesText(sideTitle, GetFileNamePart(file), d.dsInfo);
    // An incomplete series is only a warning: loading goes on with the iTotalSeq slices of the
    // continuous block.
    if (!incomplete.empty()) platform::MessageBox(incomplete, "Attention!");

    d.dscp = std::make_unique<ImgDscp>();
    ImgDscp& ds = *d.dscp;
    d.digits = digits;
    ds.width = d.bmih.biWidth;
    ds.height = d.bmih.biHeight;
    ds.NrSlice = d.dsInfo.iTotalSeq;
    // Bytes per pixel: 8 bits gives 1, 16 gives 2 and 24 gives 3.
    ds.elementKind = d.bmih.biBitCount / 8;
    ds.rowBytes = ds.width * ds.elementKind;
    const int32_t ppmX = d.bmih.biXPelsPerMeter, ppmY = d.bmih.biYPelsPerMeter;
    // Header sizes are used only when both are positive and equal. For example, 2000 pixels per
    // metre gives 1000/2000 = 0.5 mm.
    if (ppmX >= 1 && ppmY >= 1 && ppmX == ppmY) {
      ds.pixelSizeX = 1000.0f / float(ppmX);
      ds.pixelSizeY = 1000.0f / float(ppmY);
    } else {
      const auto asked = AskPixelSize(sideTitle, GetFileNamePart(file), ppmX, ppmY, valueDialog);
      if (!asked) {
        messages += "\nUser cancel. ";
        d.dscp.reset();
        return fail("");
      }
      ds.pixelSizeX = ds.pixelSizeY = asked->first;
      // The header's pixels per metre are overwritten with the chosen size, so later readers such
      // as DataInfo report the same size as the descriptor.
      d.bmih.biXPelsPerMeter = d.bmih.biYPelsPerMeter = asked->second;
    }
    // Z spacing and the first slice's position both scale by the X size. For example, step 2 at
    // 0.005 mm gives 0.01 mm, and first number 100 gives zStart 0.5 mm.
    ds.pixelSizeZ = float(d.dsInfo.iSeqStep) * ds.pixelSizeX;
    ds.centreX = float(ds.width) / 2;
    ds.centreY = float(ds.height) / 2;
    ds.zStart = float(d.dsInfo.iFirstSeq) * ds.pixelSizeX;
    // The conversion range is taken only when it is a real interval, and the HU slope only above
    // 0.1; otherwise the descriptor's defaults stay.
    if (d.rec.conversionMaximum > d.rec.conversionMinimum) {
      ds.rangeMax = d.rec.conversionMaximum;
      ds.rangeMin = d.rec.conversionMinimum;
    }
    if (d.rec.huSlope > 0.1f) {
      ds.huSlope = d.rec.huSlope;
      ds.huIntercept = d.rec.huIntercept;
    }

    // The channels: one per bin found of a multi-channel dataset, else the file's own series.
    std::vector<std::pair<std::string, uint32_t>> found;
    std::vector<int> bits;
    const int declared = d.dsInfo.nBins;
    d.dsInfo.nFrames = 0;
    // A single-channel dataset uses the chosen file itself, in the target's first colour or in
    // white for the reference, as bin 0.
    if (declared < 2) {
      found.emplace_back(file, s == kTarget ? kTargetColours[0] : 0x00FFFFFFu);
      bits.push_back(0);
    } else {
      // Filled by CountGatedBins: a non-zero entry i marks bin i as present, and its value minus
      // one is the index that replaces the tilde in the file name.
      std::vector<uint16_t> present(512, 0);
      std::string report;
      const int consistent = document_->CountGatedBins(file, d.dsInfo, report, present.data(), digits);
      // Only the first kMaxChannels bins are counted, which is the same range that becomes
      // channels below.
      int entries = 0;
      for (int i = 0; i < kMaxChannels; ++i)
        if (present[i] != 0) ++entries;
      if (!consistent) {
        std::string text = platform::FormatC("This multi-channel dataset maybe inconsistent: %d channels found instead of %d.",
                                  entries, declared);
        if (!report.empty()) text += platform::FormatC("   %s ", report.c_str());
        platform::MessageBox(text, "Attention!");
      }
      for (int i = 0; i < kMaxChannels; ++i) {
        if (present[i] == 0) continue;
        const auto& colours = s == kTarget ? kTargetColours : kReferenceColours;
        // Colours go by the order in which bins are found, not by bin number, so bins 1 and 4 take
        // the first and second colours.
        found.emplace_back(ReplaceTildeIndex(file, present[i] - 1, digits), colours[found.size()]);
        bits.push_back(i);
      }
    }
    // No more than kMaxChannels channels are created, even if more files were found.
    for (size_t k = 0; k < found.size() && k < size_t(kMaxChannels); ++k) {
      auto channel = std::make_unique<RegChannel>();
      ChannelDisplay& display = channel->display;
      // 16-bit data shows up to 65535; 8-bit and 24-bit data show up to 255.
      display.displayMax = ds.elementKind == 2 ? 65535 : 255;
      display.colour = found[k].second;
      const std::string& first = found[k].first;
      // The channel's log: the first file without its sequence number and extension.
      if (first.size() > size_t(digits) + 4) {
        const std::string log = first.substr(0, first.size() - digits - 4) + ".log";
        // A valid colour mark in the log overrides the default colour; the text is cut to 255
        // characters before parsing.
        if (const auto mark = ColourMark(platform::ReadProfileString(log, "Acquisition", "Color Mark (RGB)", "").substr(0, 255)))
          display.colour = *mark;
        // Falls back to the scan description when there are no characteristic lines, and keeps at
        // most 31 characters.
        std::string label = platform::ReadProfileString(log, "Acquisition", "Characteristic Lines", "");
        if (label.empty()) label = platform::ReadProfileString(log, "Acquisition", "Scan description", "");
        display.label = label.substr(0, 31);
      }
      channel->image.dscp.elementKind = ds.elementKind;
      d.files[k] = first;
      d.channels[k] = std::move(channel);
      d.state += 1;
      // Records each loaded bin as one bit. For example, bins 0 and 3 give nFrames 0b1001 = 9.
      d.dsInfo.nFrames = uint16_t(d.dsInfo.nFrames | (1u << bits[k]));
    }
    // The cursor is reset and the common matrix is marked as not built, since this side's data has
    // changed.
    cursor = {-1, -1, -1};
    commonMatrix = false;
    stateText = s == kTarget ? "Target volume pre-loaded." : "Reference volume pre-loaded.";
    return d.state;
  } catch (const std::exception&) {
    messages += "\nException caught. ";
    return fail("");
  }
}

}  // namespace reg3d
