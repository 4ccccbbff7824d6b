/*
 * Keeps the window-free state of the file-open dialog: the selected file, whether it opens as 3D
 * or 2D, its preview and the down-sampling factors that keep a volume within a voxel budget.
 * UpdateSelection is the centre: it identifies the dataset of a chosen file, decides whether 3D is
 * allowed, refills the open-as list, loads the preview and calls ShowImageSize, which proposes a
 * factor through CalcResizeFactor. The On handlers each change one setting and recompute the
 * dependent fields through OnResizeClicked and UpdateResizeFactors. FileOk settles the final 2D
 * choice and GetResizeFactors hands over the factors. The grey-mode setting behind pRgbToGray is
 * shared with the owner and written by OnRgbToGrayChanged.
 */
#include "document/open_dialog_logic.h"

#include <algorithm>
#include <cmath>

#include "dataset/file_names.h"
#include "dataset/folder_settle.h"
#include "dataset/sequence_scan.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace {

// Adds 0.5 and truncates: 2.5 gives 3 and 2.4 gives 2.
int32_t RoundHalfUp(double value) { return static_cast<int32_t>(value + 0.5); }

// A factor of at least 1, smaller for axes coarser than the finest one.
int32_t AxisFactor(int32_t factor, float finest, float pixel) {
  // Example: factor 4 with finest 0.5 gives 4 on a 0.5 axis and 4 x 0.5 / 2.0 = 1 on a 2.0 axis.
  return std::max(1, RoundHalfUp(double(factor) * finest / pixel));
}

// The preview loader of a file by its extension; 0 for files the dialog does not examine.
int32_t PreviewKindOf(const std::string& path) {
  const std::string ext = GetFileExt(path);
  const auto is = [&](const char* name) { return platform::EqualsNoCase(ext, name); };
  if (is("bmp")) return kDibBmp;
  if (is("jpg") || is("png")) return kDibJpeg;
  if (is("tif") || is("iif")) return kDibTiff;
  if (is("f4f")) return kDibF4f;
  if (is("dcm")) return kDibDicom;
  return 0;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// The suffix of an intermediate or navigation image ("_spr." and the like) in a name, or empty.
std::string NavigationSuffix(const std::string& path) {
  // Both sides are lowered, and the suffix must run straight into the extension: "scan_SPR.BMP"
  // matches "_spr.bmp".
  const std::string lower = Lower(path);
  const std::string ext = Lower(GetFileExt(path));
  for (const char* suffix : {"_spr.", "_sp2.", "_pp1.", "_pp2."})
    if (lower.find(suffix + ext) != std::string::npos) return suffix;
  return {};
}

bool SameSeries(const std::string& last, const std::string& path, int8_t digits) {
  // Without a previous path or a known digit count nothing is the same series; otherwise folder,
  // prefix and extension must match and both names must carry a sequence number.
  if (last.empty() || digits <= 0) return false;
  return GetFileFolder(last, 0) == GetFileFolder(path, 0) &&
         GetFilePrefix(GetFileNamePart(last), digits) == GetFilePrefix(GetFileNamePart(path), digits) &&
         platform::EqualsNoCase(GetFileExt(last), GetFileExt(path)) && GetSequenceNumber(last, digits) >= 0 &&
         GetSequenceNumber(path, digits) >= 0;
}

}  // namespace

int32_t CalcResizeFactor(uint64_t voxels, uint64_t budget, float pixelX, float pixelY, float pixelZ) {
  // Within the budget, or with no budget, there is no down-sampling.
  if (voxels <= budget || budget == 0) return 1;
  const float finest = std::min({pixelX, pixelY, pixelZ});
  const bool weighted = finest >= 1e-6f;
  // Weighting by pixel sizes raises the ratio for coarse axes, which the axis factors shrink less.
  // Example: 8e6 voxels, budget 1e6, sizes 1, 1, 2 give ratio 16 and factor round(2.52) = 3; the
  // axes become 3, 3, 2 and leave 444444 voxels.
  const double ratio = weighted ? double(voxels) * pixelX * pixelY * pixelZ /
                                      (double(finest) * finest * finest * double(budget))
                                : double(voxels) / double(budget);
  int32_t factor = RoundHalfUp(std::cbrt(ratio));
  if (factor < 1) return 1;
  int32_t x = factor, y = factor, z = factor;
  const auto remaining = [&] {
    CalcAxisResizeFactors(&x, &y, &z, factor, pixelX, pixelY, pixelZ);
    return double(voxels) / (double(x) * y * z);
  };
  // Only when the axis factors leave more than 20% over the budget is the factor raised, by at
  // most four steps, stopping once within budget.
  if (remaining() > 1.2 * double(budget)) {
    for (int round = 0; round < 4 && remaining() > double(budget); ++round) ++factor;
    remaining();
  }
  return factor;
}

void CalcAxisResizeFactors(int32_t* x, int32_t* y, int32_t* z, int32_t factor, float pixelX, float pixelY,
                           float pixelZ) {
  *x = *y = *z = factor;
  const float finest = std::min({pixelX, pixelY, pixelZ});
  // Below 2, or without usable pixel sizes, every axis keeps the same factor.
  if (factor < 2 || finest < 1e-6f) return;
  *x = AxisFactor(factor, finest, pixelX);
  *y = AxisFactor(factor, finest, pixelY);
  *z = AxisFactor(factor, finest, pixelZ);
}

std::string OpenDialogLogic::Filter() {
  // Each label ends with its patterns in parentheses: Qt's chooser reads the last group.
  return "All supported files (.bmp;.jpg;.png;.tif;.iif;.dcm;.f4f)|*.bmp;*.jpg;*.png;*.tif;*.iif;*.dcm;*.f4f|"
         "BMP files (.bmp)|*.bmp|JPEG files (.jpg)|*.jpg|PNG files (.png)|*.png|TIFF files (.tif)|*.tif|"
         "Float files (.f4f)|*.f4f|Dicom files (.dcm)|*.dcm|IIF files (.iif)|*.iif||";
}

void OpenDialogLogic::InitDialog() {
  // 3D is listed first and selected until a file says otherwise.
  openAsItems = {kOpenAs3D, kOpenAs2D};
  openAsSelection = 0;
  preview.SetGreyMode(*pRgbToGray);
  ClearPreview();
  spinPosition = 2;
  iResizeFactor = iResizeX = iResizeY = iResizeZ = 1;
  rgbSelection = *pRgbToGray;
  ResetSelection();
}

void OpenDialogLogic::ClearPreview() {
  fPreviewMax = fPreviewMin = 0;
  // The empty preview is a 1 x 1 8-bit grey image rather than none.
  preview.Create({1, 1}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  previewPixelX = previewPixelY = 1.0f;
}

void OpenDialogLogic::ResetSelection() {
  nSeqDigits = 0;
  iResizeFactor = iResizeX = iResizeY = iResizeZ = 1;
  nImages = bSelectionValid = 0;
  // b3DAllowed is cleared before resizeEnabled and openAsEnabled read it, so both end disabled;
  // OnResizeClicked(false) then puts every axis factor back to 1.
  b3DAllowed = 0;
  fPreviewMax = fPreviewMin = 0;
  imageHeader = BitmapInfoHeader{};
  dsInfo = DatasetInfo{};
  iPreviewKind = 0;
  sImageSize.clear();
  sNewSize.clear();
  sLastPath.clear();
  bResize = 0;
  ClearPreview();
  resizeEnabled = b3DAllowed != 0;
  OnResizeClicked(bResize != 0);
  openAsEnabled = b3DAllowed != 0;
  Changed();
}

void OpenDialogLogic::FillOpenAs(bool threeDSelected) {
  openAsItems.clear();
  // An explicit earlier choice by the user overrides the suggestion while 3D remains allowed.
  if (b3DAllowed && !openAsChosen.empty()) threeDSelected = openAsChosen == kOpenAs3D;
  if (b3DAllowed) openAsItems.push_back(kOpenAs3D);
  openAsItems.push_back(kOpenAs2D);
  // 3D is index 0; otherwise the last item is picked, which is 2D whether the list holds one item
  // or two.
  openAsSelection = threeDSelected ? 0 : static_cast<int32_t>(openAsItems.size()) - 1;
  openAsEnabled = b3DAllowed != 0;
}

bool OpenDialogLogic::UpdateSelection(const std::string& path) {
  sImageSize.clear();
  sNewSize.clear();
  if (path.empty()) {
    ResetSelection();
    return false;
  }
  try {
    // Computed before nSeqDigits may change, so it compares with the previous file's digit count.
    const bool same = SameSeries(sLastPath, path, nSeqDigits);
    const int32_t kind = PreviewKindOf(path);
    if (kind == 0) {
      ResetSelection();
      return false;
    }
    iPreviewKind = kind;
    if (!same) {
      const int8_t digits = DetectDigitCount(path);
      // Example: a detected count of 12 falls back to 4.
      nSeqDigits = digits > 8 ? 4 : digits;
    }
    if (nSeqDigits == 0) {
      const std::string suffix = NavigationSuffix(path);
      if (!suffix.empty())
        platform::MessageBox(
            platform::FormatC("Warning: the selected file is one of the intermediate/navigation file(%s). ",
                              suffix.c_str()),
            "Attention!", platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1, owner);
    }
    // The preview and the sizes are those of what the folder holds once a save interrupted there is put
    // right; what cannot be put right the open tells.
    SettleFolderOf(path);
    std::string messages;
    // A name without sequence digits is identified with 4 digits.
    if (!IdentifyDataset(path, &dsInfo, messages, 1, nullptr, nullptr, nullptr, nSeqDigits > 0 ? nSeqDigits : 4, 1)) {
      ResetSelection();
      return false;
    }
    nImages = dsInfo.iTotalSeq != 0 ? dsInfo.iTotalSeq : dsInfo.iFoundSeq;
    // 3D needs more than one image, and a colour dataset only when it is converted to grey.
    b3DAllowed = nImages > 1 && (dsInfo.iDatasetType != kDatasetColour || *pRgbToGray != 0);
    // Another image of the same series with 3D still allowed keeps the open-as list and its
    // selection.
    if (!(same && b3DAllowed)) {
      // 3D is preselected only with auto-load on and a dataset type at or above the minimum, which
      // bShadow3D chooses.
      const int32_t minimumType = bShadow3D ? kDatasetShadow : 19;
      FillOpenAs(b3DAllowed && bAutoLoad3D && dsInfo.iDatasetType >= minimumType);
    }
    // When the header cannot be read, the RGB state and preview stay as they were and the
    // selection still goes ahead.
    if (ReadImageHeader(path.c_str(), &imageHeader, DibFileTypeOf(path)) > 0) {
      rgbEnabled = imageHeader.biBitCount == 24 || imageHeader.biBitCount == 32;
      if (bPreview) LoadPreview(path);
      else ClearPreview();
      // With the preview on, a preview left without a header rejects the selection.
      if (bPreview && !preview.Header()) {
        ResetSelection();
        return false;
      }
    }
    ShowImageSize(true, same);
    sLastPath = path;
    Changed();
    return true;
  } catch (int code) {
    return code != 0;
  } catch (...) {
    ResetSelection();
    return false;
  }
}

void OpenDialogLogic::LoadPreview(const std::string& path) {
  if (path.empty()) {
    ClearPreview();
    return;
  }
  preview.SetGreyMode(*pRgbToGray);
  // Only some files report a display range: none reported is none, never the file examined before.
  fPreviewMax = fPreviewMin = 0;
  if (!preview.Load(path.c_str(), DibFileTypeOf(path), 0, &fPreviewMax, &fPreviewMin)) {
    preview.Free();
    return;
  }
  const BitmapInfoHeader* header = preview.Header();
  // Pels per metre to micrometres per pixel: 2000 gives 500; a missing Y size takes X's.
  previewPixelX = header->biXPelsPerMeter >= 1 ? 1e6f / float(header->biXPelsPerMeter) : 1.0f;
  previewPixelY = header->biYPelsPerMeter >= 1 ? 1e6f / float(header->biYPelsPerMeter) : previewPixelX;
}

void OpenDialogLogic::PixelSizes(float& px, float& py, float& pz) const {
  // Here 1000 / pels per metre gives millimetres: 4000 gives 0.25. Z is the finer in-plane size
  // times the sequence step, so 0.25, 0.5 and step 2 give 0.5.
  px = imageHeader.biXPelsPerMeter != 0 ? 1000.0f / float(imageHeader.biXPelsPerMeter) : 1.0f;
  py = imageHeader.biYPelsPerMeter != 0 ? 1000.0f / float(imageHeader.biYPelsPerMeter) : px;
  pz = std::min(px, py) * float(dsInfo.iSeqStep);
}

void OpenDialogLogic::ShowImageSize(bool /*show*/, bool keepFactors) {
  resizeEnabled = b3DAllowed != 0;
  // Bitmap headers give bottom-up images a negative height, hence abs.
  const int32_t width = imageHeader.biWidth, height = std::abs(imageHeader.biHeight);
  if (nImages > 1) sImageSize = platform::FormatC("Image size: %dx%dx%d", nImages, width, height);
  else if (nImages == 1) sImageSize = platform::FormatC("Image size: %dx%d", width, height);
  else sImageSize.clear();
  // For the same series the user's factors stay.
  if (!keepFactors) {
    iResizeFactor = iResizeX = iResizeY = iResizeZ = 1;
    float px = 1, py = 1, pz = 1;
    PixelSizes(px, py, pz);
    // Negative sizes count as 0, so the unsigned product cannot wrap.
    const uint64_t voxels = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * uint64_t(std::max(nImages, 0));
    const int32_t factor = voxels > iVoxelBudget ? CalcResizeFactor(voxels, iVoxelBudget, px, py, pz) : 1;
    // The proposed factor goes to the spin as well, so OnResizeClicked(true) reads it back;
    // whether resize starts checked follows bAlwaysDownsample.
    if (factor > 1 && nImages > 1) {
      iResizeFactor = factor;
      spinPosition = factor;
      OnResizeClicked(bAlwaysDownsample != 0);
      return;
    }
    // Without a needed factor resize is off, and 2 waits in the spin should the user check it;
    // OnResizeClicked(false) below still puts the axis factors to 1.
    bResize = 0;
    iResizeFactor = iResizeX = iResizeY = iResizeZ = 2;
    spinPosition = 2;
  }
  OnResizeClicked(bResize != 0);
}

void OpenDialogLogic::OnResizeClicked(bool checked) {
  bResize = checked ? 1 : 0;
  // Checking resize takes the spin's factor.
  if (bResize) iResizeFactor = spinPosition;
  resizeDetailsEnabled = bResize != 0;
  UpdateResizeFactors(iResizeFactor, bResize != 0);
  Changed();
}

void OpenDialogLogic::UpdateResizeFactors(int32_t factor, bool on) {
  sNewSize.clear();
  if (on && factor > 1) {
    float px = 1, py = 1, pz = 1;
    PixelSizes(px, py, pz);
    CalcAxisResizeFactors(&iResizeX, &iResizeY, &iResizeZ, factor, px, py, pz);
    // Images come first and integer division floors: 100 images of 512 x 512 at factor 2
    // everywhere read "New size:  50x256x256".
    sNewSize = platform::FormatC("New size:  %dx%dx%d", nImages / iResizeZ, imageHeader.biWidth / iResizeX,
                                 std::abs(imageHeader.biHeight) / iResizeY);
  } else {
    iResizeX = iResizeY = iResizeZ = 1;
  }
  Changed();
}

void OpenDialogLogic::OnSpin(int32_t position) {
  // The axis factors and size text are computed even while resize is unchecked; GetResizeFactors
  // still returns 1s then.
  spinPosition = std::clamp(position, 2, 32);
  iResizeFactor = spinPosition;
  UpdateResizeFactors(iResizeFactor, true);
}

void OpenDialogLogic::OnRgbToGrayChanged(int32_t index) {
  rgbSelection = index;
  // When the index equals the stored grey mode, only the selection index is recorded.
  if (index == *pRgbToGray) return;
  *pRgbToGray = static_cast<int16_t>(index);
  preview.SetGreyMode(static_cast<int16_t>(index));
  // A path of three characters or fewer is taken as no selection to reload.
  if (sLastPath.size() <= 3) return;
  // Saved because the reset and reload recompute the factors; they come back only when the reload
  // succeeds and 3D is still allowed.
  const int32_t factors[4] = {iResizeFactor, iResizeX, iResizeY, iResizeZ};
  const std::string path = sLastPath;
  ResetSelection();
  const bool ok = UpdateSelection(path);
  if (ok && b3DAllowed) {
    iResizeFactor = factors[0];
    iResizeX = factors[1];
    iResizeY = factors[2];
    iResizeZ = factors[3];
  }
  bSelectionValid = ok ? 1 : 0;
  Changed();
}

void OpenDialogLogic::OnPreviewClicked(bool checked) {
  bPreview = checked ? 1 : 0;
  if (bPreview) LoadPreview(sLastPath);
  else ClearPreview();
  Changed();
}

void OpenDialogLogic::OnOpenAsChosen(int32_t index) {
  openAsSelection = index;
  // An index out of range keeps the previous choice.
  if (index >= 0 && size_t(index) < openAsItems.size()) openAsChosen = openAsItems[size_t(index)];
}

void OpenDialogLogic::FileOk(const std::string& path) {
  // A typed or pasted name reaches here without a selection change of the list.
  if (path != sLastPath) OnSelectionChanged(path);
  // The last item is always 2D, and without 3D allowed the open is 2D whatever is selected.
  const bool lastSelected = openAsSelection == static_cast<int32_t>(openAsItems.size()) - 1;
  bOpenAs2D = (lastSelected || !b3DAllowed) ? 1 : 0;
}

int32_t OpenDialogLogic::GetResizeFactors(int32_t* x, int32_t* y, int32_t* z) const {
  // With resize off every factor is 1, whatever is stored.
  if (!bResize) {
    *x = *y = *z = 1;
    return 1;
  }
  *x = iResizeX;
  *y = iResizeY;
  *z = iResizeZ;
  return iResizeFactor;
}
