// SaveVoiOptions: what the Save-VOI options dialog decides, without a window. The command fills the
// fields, the dialog shows them and forwards every click here, and the command reads the fields back
// after OK.
//
// VOI numbers are loaded (down-sampled) pixels, kept as int: offsets may be negative (a rotated volume
// reaches beyond the loaded one by the overshoot), and every rule below keeps each axis inside
// [-overshoot, L - 1] for the offset and [1, L - offset + overshoot] for the size, so a thin volume never
// gets a size of 0 or a wrapped one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "voi_export/model/replaced_files.h"

namespace voi {

enum VoiAxis : int32_t { kAxisX = 0, kAxisY = 1, kAxisZ = 2 };

// The edge checks: "Extend (=)" snaps to the loaded volume's edge, "Extend (+)" to the rotated
// volume's (the overshoot). Minus is the near edge (offset), plus the far edge (offset + size).
enum class EdgeRow { kEqual, kExtend };
enum class EdgeSide { kMinus, kPlus };
enum class VoiPreset { k50, k80, k100, kExtendAll };

struct EdgeCheckStates {
  std::array<bool, 3> equalMinus{}, equalPlus{}, extendMinus{}, extendPlus{};
  std::array<bool, 3> extendEnabled{true, true, true};  // "Extend (+)" only where there is an overshoot
};

// What OK needs of the system besides the prompts: the folder, the source check and the listing of the
// earlier files of the output.
class SaveVoiOkHost {
 public:
  virtual ~SaveVoiOkHost() = default;
  virtual bool FolderExists(const std::string& folder) = 0;
  // 0 when `folder` is a folder afterwards, else the errno that refused it.
  virtual int MakeFolder(const std::string& folder) = 0;
  // True when files of `outputName` (folder and prefix) would overwrite the open dataset's sources.
  virtual bool OutputHitsSource(const std::string& outputName) = 0;
  // The files of the earlier series of `outputName` that a Yes to "Delete before saving?" covers: its
  // images of `extension`, its log and its side files.
  virtual std::vector<std::string> OutputFiles(const std::string& outputName, const std::string& extension,
                                               int8_t digits) = 0;
};

class SaveVoiOptions {
 public:
  // ---- filled by the caller ----
  int32_t voiJustTurnedOn = 0;
  float memoryBudgetMB = 0.0f;
  float pixelSize = 1.0f;  // micrometres
  int32_t fullWidth = 0, fullHeight = 0;
  std::array<int32_t, 3> loaded{0, 0, 0};    // L_x, L_y, L_z (loaded slices)
  std::array<int32_t, 3> size{0, 0, 0};      // VOI size per axis
  std::array<int32_t, 3> offset{0, 0, 0};    // VOI offset per axis
  std::array<int32_t, 3> overshoot{0, 0, 0};
  // The turned dataset's bounding box in loaded pixels: its near corner (0 or negative) and its size. A
  // zero size stands for the loaded volume itself (no turn).
  std::array<float, 3> turnedCorner{0, 0, 0}, turnedBox{0, 0, 0};
  int32_t displayWindowModified = 0;
  int32_t imageCount = 0, firstSequence = 0;
  int32_t sequenceStep = 1;
  std::array<int32_t, 3> downsample{1, 1, 1};
  std::array<int32_t, 3> resize{1, 1, 1};
  bool gated = false;
  bool currentBinOnly = false;
  uint8_t orientation = 0;
  bool retainOriginalIntensity = false;
  int32_t bytesPerPixel = 1;
  std::string sourcePrefix;
  std::string outputName;
  int32_t outputType = 0;  // an offered type of kOutputFormats: 0 bmp, 1 tif, 2 jpg, 3 png today
  int8_t indexDigits = 4;
  bool saveInSubFolder = false;
  // The earlier files the user agreed to replace ("..." or OK): the save's commit removes them once its
  // series is whole; nothing is deleted before. They count only while `outputName` is their stem.
  ReplacedFiles replacing;

  // ---- what the dialog shows ----
  std::string outputPattern;  // the read-only edit
  bool applyEnabled = false;

  // Opening: reads "Save VOI In Sub-folder" (default the field), builds the output name (unless one was
  // given), then the 80 %
  // preset for a VOI just turned on, else the VOI brought into range.
  void Open();
  std::vector<std::string> ResizeItems() const;
  int32_t ResizeSelection() const { return resize[0] - 1; }
  bool ResizeEnabled() const { return bytesPerPixel == 1 || bytesPerPixel == 2; }
  bool RetainEnabled() const { return displayWindowModified != 0; }
  EdgeCheckStates EdgeStates() const;
  std::vector<std::string> InfoLines() const;

  // The VOI in source pixels as the save cuts it (X, Y, Z: the sizes and offsets times the down-sampling).
  // TRA and COR images are widened to a multiple of 4 pixels as written, at every resize: the VOI grows
  // on the right by whole blocks of the resize. The added columns are the dataset's own: a VOI inside the
  // images that would then pass their right edge moves back, and images narrower than the widened VOI
  // give their whole width.
  struct SourceVoi {
    std::array<float, 3> size{}, origin{};
  };
  SourceVoi SavedSourceVoi() const;
  // The images the save writes, X, Y, Z: the whole blocks of the resize in the saved VOI (a part block
  // at the far end makes no pixel).
  std::array<int32_t, 3> WrittenSize() const;

  // The edits' texts were changed: "Apply" enabled; ReadEdits takes them (decimal, anything else 0).
  void EditsChanged() { applyEnabled = true; }
  void ReadEdits(const std::array<std::string, 3>& sizes, const std::array<std::string, 3>& offsets);
  // "Apply" and every edge handler and preset end here: the VOI clamped, "Apply" disabled.
  void ApplyVoi();
  void OnEdge(EdgeRow row, EdgeSide side, int32_t axis, bool checked);
  void ApplyPreset(VoiPreset preset);
  void OnResizeChanged(int32_t selection);
  void OnViewToSaveChanged(int32_t selection);
  void SetSubFolder(bool on);
  // A file chosen with "...": its type and the output name without index and extension.
  void ChooseOutput(const std::string& chosen);
  void BuildVoiOutputName();
  const char* OutputExtension() const;

  // OK: the checks before the dialog may close; false keeps it open (the prompt explains why). Earlier
  // files of the output that "..." did not already cover are asked about: Yes lists them into
  // `replacing`, No leaves it empty; nothing is deleted here.
  bool ConfirmOk(SaveVoiOkHost& host);
  // After OK: a side of the VOI that reaches past the loaded volume is taken to the turned dataset's edge
  // on that side (the loaded volume's own edge without a turn); the other side stays where it is.
  void SnapToTurnedEdges();

 private:
  void ClampAxis(int32_t axis);
  void MoveNearEdge(int32_t axis, int32_t newOffset);
};

// The suffix of an orientation: "Tra", "Cor", "Sag".
const char* OrientationSuffix(uint8_t orientation);

inline constexpr const char* kSubFolderValue = "Save VOI In Sub-folder";

}  // namespace voi
