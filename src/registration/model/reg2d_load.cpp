// Loading the two images of a 2D registration: the header, the pixel-size prompt, the pixels and
// histogram of each side, and the common grid both are shown on.
#include <cmath>
#include <exception>

#include "dataset/file_names.h"
#include "dataset/folder_settle.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "registration/model/reg2d_session.h"

namespace reg2d {

namespace {

// The marker text added to messages when the user cancels the pixel-size prompt. UserCancelled
// searches messages for this exact string, so both must keep using this constant.
constexpr const char* kUserCancel = "\nUser cancel. ";

// Strips leading and trailing spaces, tabs, CR and LF. An empty or all-whitespace string yields an
// empty string.
std::string Trim(const std::string& s) {
  const char* space = " \t\r\n";
  const size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return {};
  // find_last_not_of must succeed here because first already found a non-space character; e.g. "
  // 2.5 " gives first 2, last 4 and substr(2, 3) = "2.5".
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

}  // namespace

// Returns false only when the user cancels the value dialog. Declining the first question keeps
// the 1-micron default. A typed value rewrites both pixels-per-metre fields of header, and
// LoadSessionImage then reads the y size from them.
bool Reg2DSession::AskPixelSize(int side, const std::string& path, BitmapInfoHeader& header, std::string& messages) {
  const std::string text =
      platform::FormatC("%s image (%s) has invalid pixel size.", side == kTarget ? "Target" : "Reference",
                        GetFileNamePart(path).c_str()) +
      "By default, 1-micron isotropical pixel size will be assigned. Do you want give a more meaningful pixel size?";
  Reg2DImage& im = image[size_t(side)];
  if (platform::MessageBox(text, "Attention!", platform::MsgButtons::kYesNo) != platform::kIdYes) {
    // 0.001 mm is 1 micron. header is left unchanged, so its y field stays below 1 and
    // LoadSessionImage copies this x size to y.
    im.pixelSizeX = 0.001f;
    return true;
  }
  platform::ValuePromptRequest request;
  request.caption = "Assign correct pixel size";
  request.message = "The assigned pixel size will be used, but original dataset will not be modified";
  request.showValue[0] = true;
  request.label[0] = "Isotropical pixel size in micron";
  const double ppm = header.biXPelsPerMeter;
  // The suggested value is in microns, computed as 1e6 / pixels per metre; e.g. 2000 ppm gives
  // "500.000000". A non-positive field suggests 1.0.
  request.value[0] = platform::FormatC("%.6f", ppm > 0 ? 1e6 / ppm : 1.0);
  // A value AcceptablePixelSize rejects reopens the dialog with the same request, so the loop ends
  // only when a size is taken or the dialog is cancelled.
  for (;;) {
    // The installed dialog is used when there is one; otherwise the plain AskValues overload
    // answers.
    if ((valueDialog ? platform::AskValues(request, valueDialog) : platform::AskValues(request)) != platform::kIdOk) {
      messages += kUserCancel;
      return false;
    }
    const double v = platform::ParseDecimal(Trim(request.value[0]));
    // Values the pixels-per-metre field cannot hold, infinities included, ask again as too small ones do.
    if (!reg3d::AcceptablePixelSize(v)) continue;
    // Converts microns to millimetres, the unit of pixelSizeX.
    im.pixelSizeX = float(v * 0.001);
    // Rounds to whole pixels per metre; e.g. 0.65 um gives 1538461.5 + 0.5, truncated to 1538462.
    // Both axes get this value, so pixelSizeY follows the typed size.
    header.biXPelsPerMeter = header.biYPelsPerMeter = int32_t(std::trunc(1e6 / v + 0.5));
    return true;
  }
}

// Returns the document's read result, which is nonzero on success. Every failure returns 0 with
// its reason in messages. A failure after the header is read leaves this side released.
int32_t Reg2DSession::LoadSessionImage(std::string& messages, const std::string& path, int side,
                                       std::optional<float> userUmX, std::optional<float> userUmY) {
  messages.clear();
  if (!platform::PathExists(path)) {
    messages += platform::FormatC("File not found: %s\n", path.c_str());
    return 0;
  }
  // Without a document nothing can be read, and no message is added in this case.
  if (!document_) return 0;
  if (!SettleBeforeOpening(path, messages)) return 0;
  Reg2DImage& im = image[size_t(side)];
  try {
    BitmapInfoHeader header{};
    if (!document_->ReadImageFileInfo(path, messages, header, rgbToGrey)) return 0;
    // The side's previous image, the common grid and the transform are dropped before reading, so
    // any failure below leaves this side unloaded.
    ReleaseImage(side);
    // 8 bits gives 1 byte, 16 gives 2 and 24 gives 3. Any other bit count is refused just below.
    const int32_t bytes = header.biBitCount / 8;
    if (header.biBitCount != 8 && header.biBitCount != 16 && header.biBitCount != 24) {
      messages += "Invalid number of bytes per pixel!\n";
      return 0;
    }
    // Only the target is flipped: bit 0 flips x and bit 1 flips y, as ReadImageFile expects; e.g.
    // flipX and flipY together give 3.
    const int32_t flip = side == kTarget ? (flipX ? 1 : 0) + (flipY ? 2 : 0) : 0;
    if (bytes == 1) {
      // A grey ramp is set first. It is replaced by the file's palette when the read succeeds.
      im.palette.resize(256);
      for (int k = 0; k < 256; ++k) im.palette[size_t(k)] = RgbQuad{uint8_t(k), uint8_t(k), uint8_t(k), 0};
    }
    im.width = header.biWidth;
    // biHeight is negative for top-down bitmaps, so its magnitude is used as the row count.
    im.height = std::abs(header.biHeight);
    const double ppmX = header.biXPelsPerMeter;
    // 1000 / ppm is millimetres per pixel; e.g. 2000 ppm gives 0.5 mm. A field below 1 falls back
    // to 1 micron until the prompt answers.
    im.pixelSizeX = ppmX >= 1 ? float(1000.0 / ppmX) : 0.001f;
    // A user size overrides the file and skips the prompt. It is in micrometres, so multiplying by
    // 0.001 gives millimetres.
    if (userUmX) im.pixelSizeX = *userUmX * 0.001f;
    else if (ppmX < 1 && !AskPixelSize(side, path, header, messages)) {
      ReleaseImage(side);
      return 0;
    }
    const double ppmY = header.biYPelsPerMeter;
    // When the y field is below 1, the y size copies the x size. A prompted or user x size
    // therefore also sets y unless userUmY overrides it.
    im.pixelSizeY = ppmY >= 1 ? float(1000.0 / ppmY) : im.pixelSizeX;
    if (userUmY) im.pixelSizeY = *userUmY * 0.001f;
    // The centre is the middle of the pixel extent; e.g. width 512 gives 256.0. CommonPixels
    // passes it to the resampler.
    im.centreX = float(im.width) * 0.5f;
    im.centreY = float(im.height) * 0.5f;
    im.bytesPerPixel = bytes;
    // Rows are packed without padding; e.g. 3 bytes times 101 pixels gives 303 bytes per row.
    im.rowBytes = bytes * im.width;
    // A zero-filled buffer of height times rowBytes, which ReadImageFile fills.
    im.pixels.assign(size_t(im.height) * size_t(im.rowBytes), 0);
    ColourTable palette{};
    const int32_t read = document_->ReadImageFile(path, messages, bytes, im.pixels.data(), header,
                                                  bytes == 1 ? &palette : nullptr, im.rowBytes, flip, rgbToGrey);
    if (bytes == 1 && read) im.palette.assign(palette.begin(), palette.end());
    im.rangeLow = 0;
    // The data window starts at the full type range: 255 for 8-bit and RGB images, 65535 for
    // 16-bit ones.
    im.rangeHigh = im.FullRange();
    im.displayLow = 0;
    im.displayHigh = 255;
    im.weight = 100;
    im.layerColour = side == kTarget ? reg3d::kTargetColours[0] : reg3d::kReferenceColours[0];
    // Built from the buffer just read. On a failed read, the release below discards it along with
    // the rest of the side.
    im.histogram = ImageHistogram(im);
    if (read) (side == kTarget ? tarLoaded : refLoaded) = true;
    else ReleaseImage(side);
    // Every load clears ready, so the controls wait until the session is made ready again.
    ready = false;
    return read;
  } catch (const std::exception&) {
    messages += platform::FormatC("File not found: %s\n", path.c_str());
    ReleaseImage(side);
    ready = false;
    return 0;
  }
}

// True when a cancel from AskPixelSize was recorded in these messages.
bool Reg2DSession::UserCancelled(const std::string& messages) const {
  return messages.find(kUserCancel) != std::string::npos;
}

bool Reg2DSession::LoadBoth(std::string& messages) {
  messages.clear();
  if (!platform::PathExists(tarFile)) {
    messages += "Target image is not yet specified.\n";
    return false;
  }
  // Each side keeps its own reasons; a cancel at the target's prompt loads nothing more.
  std::string reasons;
  // A stored size at or below 1e-6 um counts as none, so the file header or the prompt decides.
  // The same stored value serves both axes.
  auto user = [](float um) { return um > 1e-6f ? std::optional<float>(um) : std::nullopt; };
  LoadSessionImage(reasons, tarFile, kTarget, user(tarPixelUm), user(tarPixelUm));
  messages += reasons;
  // A cancel stops the load before the reference is checked.
  if (UserCancelled(reasons)) return false;
  if (!platform::PathExists(refFile)) {
    messages += "Reference image is not yet specified.\n";
    return false;
  }
  LoadSessionImage(reasons, refFile, kReference, user(refPixelUm), user(refPixelUm));
  messages += reasons;
  if (UserCancelled(reasons)) return false;
  // A side that failed for another reason is reported here, after both sides have been tried.
  if (!tarLoaded) messages += "Target image is not yet loaded.\n";
  if (!refLoaded) messages += "Reference image is not yet loaded.\n";
  if (!tarLoaded || !refLoaded) return false;
  LoadOptionsFromDoc();
  // The resolution side sets the grid's pixel size; the other side can only widen the grid's
  // extent.
  const int res = useTargetResolution ? kTarget : kReference;
  common = CommonGrid(image[size_t(res)], image[size_t(1 - res)]);
  return true;
}

// Returns false, leaving out untouched, when the side has no pixels or there is no common grid. A
// side that already matches the grid has its bytes copied as they are; otherwise it is resampled
// into a zeroed buffer of common.height rows.
bool Reg2DSession::CommonPixels(int side, std::vector<uint8_t>& out) const {
  const Reg2DImage& im = image[size_t(side)];
  if (im.pixels.empty() || common.width < 1 || common.height < 1) return false;
  if (!NeedsResampling(im, common)) {
    out = im.pixels;
    return true;
  }
  const GridDescriptor from{im.width, im.height, im.Channels(), im.rowBytes,
                            im.centreX, im.centreY, im.pixelSizeX, im.pixelSizeY};
  // Destination rows are packed: common width times the side's bytes per pixel.
  const GridDescriptor to{common.width, common.height, im.Channels(), common.width * im.bytesPerPixel,
                          common.centreX, common.centreY, common.pixelSizeX, common.pixelSizeY};
  out.assign(size_t(common.height) * size_t(to.rowBytes), 0);
  // 16-bit pixels are resampled as one channel of uint16_t values. 8-bit and RGB images go through
  // the byte overload with 1 or 3 channels.
  if (im.bytesPerPixel == 2)
    return ResampleToCommonPixel(reinterpret_cast<const uint16_t*>(im.pixels.data()),
                                 reinterpret_cast<uint16_t*>(out.data()), from, to) == 1;
  return ResampleToCommonPixel(im.pixels.data(), out.data(), from, to) == 1;
}

}  // namespace reg2d
