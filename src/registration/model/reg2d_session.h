// The 2D registration session without a toolkit: the target and the reference image as read from disk,
// the common pixel grid both are resampled onto, the rigid transform that maps the target onto the
// reference, the display state of the main pane and the search settings. The pane (C2DRegDlg) shows
// what this says; what the session needs of the document it asks through Reg2DDocument.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/bitmap_info.h"
#include "platform/prompts.h"
#include "registration/engine/search_run.h"
#include "registration/model/reg_options_model.h"
#include "registration/model/reg3d_session.h"

namespace reg2d {

enum Side : int { kTarget = 0, kReference = 1 };
// Display modes: 0 target, 1 reference, 2 fusion; 4 as an argument keeps the current one.
inline constexpr int kKeepMode = 4;

// Shift x and y in pixels of the common grid, rotation in degrees, scale x and y; applied to the target.
struct Reg2DTransform {
  float shiftX = 0;
  float shiftY = 0;
  float rotation = 0;
  float scaleX = 1;
  float scaleY = 1;
  friend bool operator==(const Reg2DTransform&, const Reg2DTransform&) = default;
};

// One side's image as read (or, for the common grid, only its geometry).
struct Reg2DImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowBytes = 0;
  int32_t bytesPerPixel = 0;  // 1 grey, 2 16-bit grey, 3 RGB
  float centreX = 0;
  float centreY = 0;
  float pixelSizeX = 0;  // millimetres
  float pixelSizeY = 0;
  std::vector<uint8_t> pixels;
  std::vector<float> histogram;  // 256 bins; empty: none
  int32_t rangeLow = 0;          // the data window shown as "[Min...Max]"
  int32_t rangeHigh = 0;
  int32_t displayLow = 0;        // the colour bar's limits, 0..255
  int32_t displayHigh = 255;
  int32_t gamma = 0;
  int32_t paletteType = 0;
  int32_t weight = 100;
  uint32_t layerColour = 0;      // 0x00RRGGBB
  std::vector<RgbQuad> palette;  // 256 entries for 8-bit images

  int32_t Channels() const { return bytesPerPixel == 3 ? 3 : 1; }
  int32_t FullRange() const { return bytesPerPixel == 2 ? 65535 : 255; }
};

// The geometry ResampleToCommonPixel maps between.
struct GridDescriptor {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 1;
  int32_t rowBytes = 0;
  float centreX = 0;
  float centreY = 0;
  float pixelSizeX = 0;
  float pixelSizeY = 0;
};

// Bilinear resampling of `source` onto the zeroed `destination` grid; pixels mapping outside the
// source stay 0, the last source row and column are sampled by nearest neighbour, and values a negative
// fraction extrapolates are clamped to the pixel type first. 1 or 3 interleaved channels of bytes, or one
// channel of 16-bit values. Always 1.
int ResampleToCommonPixel(const uint8_t* source, uint8_t* destination, const GridDescriptor& from,
                          const GridDescriptor& to);
int ResampleToCommonPixel(const uint16_t* source, uint16_t* destination, const GridDescriptor& from,
                          const GridDescriptor& to);

// The common grid: the resolution side's pixel size over the extent of both images.
Reg2DImage CommonGrid(const Reg2DImage& resolution, const Reg2DImage& other);
// A side is resampled when its size differs from the grid's or either pixel size differs from the
// grid's by more than 0.1 % of the smaller.
bool NeedsResampling(const Reg2DImage& side, const Reg2DImage& grid);

// 256 bins: 16-bit pixels by their high byte, others by their first byte.
std::vector<float> ImageHistogram(const Reg2DImage& image);

// What the session asks of the document. The pane's adapter implements it over CPallaskopDoc.
class Reg2DDocument {
 public:
  virtual ~Reg2DDocument() = default;
  virtual reg3d::RegOptions Options() = 0;
  virtual int32_t RgbToGrey() = 0;
  virtual void SetPreferredBlendMode(int32_t variant) = 0;
  virtual int32_t ReadImageFileInfo(const std::string& file, std::string& messages, BitmapInfoHeader& header,
                                    int32_t rgbMode) = 0;
  // Reads the pixels (rows of rowBytes, flip bit 0 x, bit 1 y); the palette for 8-bit images.
  virtual int32_t ReadImageFile(const std::string& file, std::string& messages, int32_t bytesPerPixel, uint8_t* out,
                                const BitmapInfoHeader& header, ColourTable* palette, int32_t rowBytes,
                                int32_t flip, int32_t rgbMode) = 0;
};

// One row of the dataset list: "Image ", "[Min...Max]", "File".
struct ListRow {
  std::string image;
  std::string range;
  std::string file;
};

// What UpdateDisplayControls shows.
struct DisplayControls {
  int32_t mode = 0;
  bool palette = false;         // colour bar, "Inverse", palette list, histogram
  bool blend = false;           // slider, "Blending" and the two percentages
  bool dataInfoEnabled = false;
  bool registrationShown = false;  // edits, arrow and rotation buttons, "Save ...", "Register", enables
  bool zoomButtonsShown = false;   // "+" and "-"
  std::string zoomText;
  std::array<bool, 4> enables{};   // +-X, +-Y, Rotation, Zoom
  std::array<std::string, 3> edits;  // shift x, shift y, rotation ("%.3f")
  int32_t blendPosition = 50;
  std::string targetPercent;
  std::string referencePercent;
  // With the palette on: the shown side's colour bar and histogram.
  int32_t paletteType = 0;
  int32_t barLow = 0;
  int32_t barHigh = 255;
  int32_t gamma = 0;
  bool histogram = false;        // a curve is plotted
  std::vector<float> histogramX;
  std::vector<float> histogramY;
  float plotMaxX = 255;
  int32_t markerLow = 0;
  int32_t markerHigh = 0;
};

// What SetBusy leaves enabled.
struct BusyControls {
  bool idle = true;  // "Register" and every control that follows the busy state
  bool shiftX = true;
  bool shiftY = true;
  bool rotation = true;
  bool useTargetResolution = true;
};

// The search a run makes: which parameters are free, where they start and their bounds.
struct SearchPlan {
  bool scale = false;
  bool rotation = false;
  bool shiftX = false;
  bool shiftY = false;
  std::array<double, 6> start{};
  std::array<uint8_t, 6> fixed{};
  std::array<float, 12> bounds{};  // six lower, then six upper
  float rotationRange = 0;
  float scaleRange = 0;
  int32_t shiftRange = 0;
};

// The region of the captured (bottom-up) rows the run compares.
struct ActiveRegion {
  int32_t width = 0;
  int32_t height = 0;
  int32_t x0 = 0;
  int32_t y0 = 0;
};
// roi: left, top, right, bottom with rows counting downwards and an exclusive bottom; null without an
// active ROI (the central 80 %). Nothing when the ROI leaves the box of width x height.
std::optional<ActiveRegion> RoiToRegion(const std::array<int32_t, 4>* roi, int32_t width, int32_t height);

// The names and formats "Save ..." writes.
struct SavePlan {
  std::string folder;  // with its trailing separator
  std::string targetFormat;
  std::string referenceFormat;
  std::string targetFile;
  std::string referenceFile;
  std::string differenceFile;
};
// The target file's extension for an 8-bit target, else "bmp".
std::string DefaultSaveExtension(const std::string& targetFile, int32_t targetBytesPerPixel);
// typed: the prompt's value (ignored for a 3-channel target); folder (with its separator): empty for the
// target's own.
SavePlan PlanSave(const std::string& targetFile, const std::string& referenceFile, int32_t targetChannels,
                  int32_t referenceChannels, const std::string& typed, const std::string& folder = {});
// True when folder + 8 + either title reaches 260 characters.
bool SavePathTooLong(const std::string& folder, const std::string& targetFile, const std::string& referenceFile);
// Each target byte becomes min(255, max(0, target - reference + 128)).
void DifferencePixels(uint8_t* target, const uint8_t* reference, size_t count);

// Runs a prepared search: the thread started, polled and joined (RunSearchThread, or the pane's run
// behind its progress dialog). Appends the outcome's text to the messages.
using SearchRunner = std::function<RegRunOutcome(RegistrationRun run, std::string& messages)>;

// Shows the value prompt's dialog (the pane installs it); null: only a prompt script answers.
using ValueDialog = std::function<int(platform::ValuePromptRequest&)>;

class Reg2DSession {
 public:
  explicit Reg2DSession(Reg2DDocument* document);
  ~Reg2DSession() = default;
  Reg2DSession(const Reg2DSession&) = delete;
  Reg2DSession& operator=(const Reg2DSession&) = delete;

  // ---- session and loading (reg2d_session.cpp, reg2d_load.cpp) ----
  void ResetSession();
  void ReleaseImage(int side);
  void LoadOptionsFromDoc();
  void SetCancelFlag(int32_t value) { cancel.exchange(value); }
  bool Busy() const { return busy.load() != 0; }
  // Reads one image; its reasons go to `messages` (cleared first). The user pixel sizes are in
  // micrometres.
  int32_t LoadSessionImage(std::string& messages, const std::string& path, int side, std::optional<float> userUmX,
                           std::optional<float> userUmY);
  // Reads both images and builds the common grid (the steps of Load before the main pane). False with
  // the reasons of both sides in `messages`; a user cancel stops at once.
  bool LoadBoth(std::string& messages);
  bool UserCancelled(const std::string& messages) const;
  // The side's pixels on the common grid, in the side's own bytes per pixel (rows of W x bpp bytes).
  bool CommonPixels(int side, std::vector<uint8_t>& out) const;
  // A new file chosen for a side: the session returns to "files chosen".
  void ChooseFile(int side, const std::string& path);
  bool FilesChosen() const { return tarFile.size() > 4 && refFile.size() > 4; }
  bool BothLoaded() const { return tarLoaded && refLoaded; }

  // ---- list, controls and texts (reg2d_session.cpp) ----
  std::vector<ListRow> ListRows() const;
  // Mode of a list row (0 reference, 1 target, 2 fusion); nothing for other rows.
  static std::optional<int> RowMode(int row);
  static int ModeRow(int mode) { return mode == 0 ? 1 : mode == 1 ? 0 : 2; }
  void ToggleFusionVariant();
  DisplayControls UpdateDisplayControls(int mode);
  BusyControls SetBusy(int32_t state);
  bool GetCaptionText(std::string& text, bool full) const;
  void GetContrastText(std::array<std::string, 4>& texts, bool scaled) const;
  std::string TitleText() const;
  // The rows of the data-information dialog: both sides as read, the common grid when loaded.
  reg3d::DataInfoSource DataInfo() const;
  // The data-information dialog's new sizes (micrometres; 0 keeps a side's).
  void AssignPixelSizes(float referenceUm, float targetUm);
  // The shown side in modes 0 and 1; null otherwise or when not loaded.
  Reg2DImage* ShownImage();
  const Reg2DImage* ShownImage() const;

  // ---- the controls' messages (reg2d_session.cpp) ----
  // "update_colorscale": true when the limits were taken (the pane redraws).
  bool ApplyColourScaleUpdate(int64_t w, int64_t l);
  // "cw_update_minmax" over the plot's x range lo..hi: true when a range was stored.
  bool ApplyHistogramMarkers(double lo, double hi, int64_t w, int64_t l);
  // The manual contrast prompt's answer; true when taken.
  bool ApplyManualContrast(const std::string& low, const std::string& high);
  // The palette code of the palette list and "Inverse"; true when the code was taken.
  bool ApplyPalette(int32_t code);
  // The blending slider at position p; true when a weight changed.
  bool ApplyBlending(int p);

  // ---- manual adjustment and the run's plan (reg2d_adjust.cpp) ----
  void ShiftStep(int axis, int sign);   // axis 0 x, 1 y
  void RotateStep(int sign);            // +1 "R2L", -1 "R2R"
  // "+" and "-": nothing at a scale at or below 0.
  bool ZoomIn();
  bool ZoomOut();
  void Nudge(std::optional<float> rotation, std::optional<float> dx, std::optional<float> dy);
  bool Reset();
  // Typed values: 0 shift x, 1 shift y, 2 rotation, 3 zoom percent. True when taken.
  bool TypedValue(int which, const std::string& text);
  // Enable box 0 +-X, 1 +-Y, 2 Rotation, 3 Zoom unchecked: the question to ask (nothing when the value
  // is neutral or not ready); ResetGoverned sets its value neutral.
  std::optional<std::string> UncheckQuestion(int box) const;
  void ResetGoverned(int box);
  std::string ZoomText() const;
  // Nothing with every search option off.
  std::optional<SearchPlan> PlanSearch() const;
  // Takes a successful run's results.
  void ApplySearchResult(const SearchPlan& plan, float shiftX, float shiftY, float rotation, float scale);
  // The search on the captured renditions of the target and the reference (w x h bytes each, rows
  // bottom-up), in the region of `roi` (left, top, right, bottom; null: none active): the engine set up,
  // the search run by `runner` against the cancel cell, and on success the transform taken. The transform
  // is unchanged otherwise; the reasons are appended to `messages`.
  RegRunOutcome RunSearch(const std::vector<uint8_t>& target, const std::vector<uint8_t>& reference, int32_t w,
                          int32_t h, const std::array<int32_t, 4>* roi, const SearchPlan& plan,
                          const SearchRunner& runner, std::string& messages);

  // The session cells shared with the search's worker.
  std::atomic<int32_t> cancel{0};
  std::atomic<int32_t> busy{0};

  std::string tarFile;
  std::string refFile;
  std::string lastFolder;
  float tarPixelUm = 0;
  float refPixelUm = 0;
  int32_t rgbToGrey = 4;
  bool flipX = false;
  bool flipY = false;
  int32_t voiDisplay = 0;
  // Search settings.
  float shiftStep = 1.0f;
  float rotationStep = 0.5f;
  float scalingStep = 0.001f;
  float zoomStep = 0.1f;
  float shiftRange = 50.0f;
  float rotationRange = 45.0f;
  float scaleRange = 10.0f;
  std::array<bool, 4> enables{true, true, true, false};  // +-X, +-Y, Rotation, Zoom
  int32_t commonWidth = 0;
  int32_t commonHeight = 0;
  int32_t displayMode = 1;
  Reg2DTransform regTransform;
  int32_t fusionVariant = 1;
  bool ready = false;
  bool tarLoaded = false;
  bool refLoaded = false;
  std::array<Reg2DImage, 2> image;
  Reg2DImage common;
  bool useTargetResolution = false;
  ValueDialog valueDialog;

 private:
  bool AskPixelSize(int side, const std::string& path, BitmapInfoHeader& header, std::string& messages);

  Reg2DDocument* document_;
};

}  // namespace reg2d
