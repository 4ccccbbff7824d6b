// What the open-file dialog decides, without its window: for the selected file, the dataset it belongs
// to, whether 3D viewing is possible, the proposed down-sampling, the size texts and the preview. The
// dialog's panel shows these members and calls the handlers; OpenDatasetWithDialog reads the result.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dataset/recognition.h"
#include "formats/bitmap_info.h"
#include "formats/display_bitmap.h"

class QWidget;

// The overall down-sampling factor that brings `voxels` within `budget`, weighting the axes by their
// pixel sizes (1: none needed). Counts are 64-bit: series beyond 4 Gi voxels are common.
int32_t CalcResizeFactor(uint64_t voxels, uint64_t budget, float pixelX, float pixelY, float pixelZ);
// The per-axis factors for an overall `factor`: the finest axis gets the factor, coarser ones less.
void CalcAxisResizeFactors(int32_t* x, int32_t* y, int32_t* z, int32_t factor, float pixelX, float pixelY,
                           float pixelZ);

inline constexpr const char* kOpenAs3D = "3D view";
inline constexpr const char* kOpenAs2D = "2D view";
inline constexpr std::array<const char*, 6> kRgbToGrayChoices = {"Original",      "Red channel", "Green channel",
                                                                 "Blue channel",  "Luminance",   "Luma"};

class OpenDialogLogic {
 public:
  // The chooser's title and its filters in the prompt service's form ("label|patterns|...||").
  static const char* Title() { return " Load image/dataset"; }
  static std::string Filter();

  // The dialog's start: lists filled, spin 2..32 at 2, factors 1, then ResetSelection.
  void InitDialog();
  void ResetSelection();
  // Examines the selected file; true when it could be examined.
  bool UpdateSelection(const std::string& path);
  void ShowImageSize(bool show, bool keepFactors);
  void UpdateResizeFactors(int32_t factor, bool on);

  // ---- handlers of the panel's controls ----
  void OnResizeClicked(bool checked);
  void OnAveragingClicked(bool checked) { bAveraging3D = checked ? 1 : 0; }
  void OnSpin(int32_t position);
  void OnRgbToGrayChanged(int32_t index);
  void OnPreviewClicked(bool checked);
  void OnSelectionChanged(const std::string& path) { bSelectionValid = UpdateSelection(path) ? 1 : 0; }
  // The user picked an "Open as" entry. The choice holds for every file examined after it whose series
  // can be viewed in 3D, until the user picks again.
  void OnOpenAsChosen(int32_t index);
  // The user confirmed `path`, however it was named (clicked, typed or pasted): a name not examined yet
  // is examined now, then the "Open as" choice is read.
  void FileOk(const std::string& path);

  int32_t IsOpenAs2D() const { return bOpenAs2D; }
  // With "Resize" checked the per-axis factors and the overall one, else 1 everywhere.
  int32_t GetResizeFactors(int32_t* x, int32_t* y, int32_t* z) const;
  // The selected series' digit count (0: a single file).
  int8_t Digits() const { return nSeqDigits; }

  // ---- the panel's controls ----
  int32_t bPreview = 1;
  CDib preview;
  float previewPixelX = 1.0f, previewPixelY = 1.0f;
  std::string sImageSize;
  std::string sNewSize;
  std::vector<std::string> openAsItems;
  int32_t openAsSelection = 0;
  std::string openAsChosen;  // the entry the user picked last; empty: none yet
  bool openAsEnabled = false;
  int32_t bResize = 0;
  bool resizeEnabled = false;
  bool resizeDetailsEnabled = false;  // the factor's edit and spin, and "Averaging in 3D"
  int32_t spinPosition = 2;
  int32_t bAveraging3D = 0;
  bool rgbEnabled = true;
  int32_t rgbSelection = 0;

  // ---- the selection ----
  int32_t nImages = 0;
  int32_t bSelectionValid = 0;
  int32_t bOpenAs2D = 0;
  int32_t iResizeFactor = 1;
  int32_t iResizeX = 1, iResizeY = 1, iResizeZ = 1;
  int32_t b3DAllowed = 0;
  BitmapInfoHeader imageHeader{};
  int8_t nSeqDigits = 0;
  int32_t iPreviewKind = 0;  // DibFileType
  std::string sLastPath;
  DatasetInfo dsInfo{};
  uint64_t iVoxelBudget = 134217728;
  int32_t bAlwaysDownsample = 1;
  int32_t bAutoLoad3D = 0;
  int32_t bShadow3D = 0;
  int16_t ownRgbToGray = 0;
  int16_t* pRgbToGray = &ownRgbToGray;
  float fPreviewMax = 0, fPreviewMin = 0;

  // The owner of the navigation-file warning; the panel's redraw after a change.
  QWidget* owner = nullptr;
  std::function<void()> onChanged;

 private:
  void LoadPreview(const std::string& path);
  void ClearPreview();
  void FillOpenAs(bool threeDSelected);
  void PixelSizes(float& px, float& py, float& pz) const;
  void Changed() const {
    if (onChanged) onChanged();
  }
};
