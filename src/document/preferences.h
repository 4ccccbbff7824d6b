// Preferences: the user's settings as one value. The preferences store reads and writes it whole
// (document/preferences_store.h), the preference dialogs edit a copy of it, and the document holds the
// one in force (CPallaskopDoc::Prefs, SetPrefs). The quoted names are the stored values' names.
#pragma once

#include <cstdint>
#include <string>

#include "document/gating_rois.h"

struct Preferences {
  // ---- files and folders ----
  std::string sLatestExt;         // "Latest image data type"
  std::string sLatestDir;         // "Latest image directory"
  std::string sSystemFolder;      // "System folder"
  std::string sAnnotationIni;     // "Annotation setting file"
  std::string sTempDir;           // the folder in use; "Temporary directory" is its parent or itself
  int32_t iAfterSaveAction = 0;   // "What To Do After Saving A 3D DataSet", 0..4
  std::string sAnavoPath;         // "Anavo path"
  std::string sRendaraPath;       // "Rendara path"

  // ---- loading ----
  int32_t bAutoLoad3D = 0;            // "Load 3D data automatically"
  int32_t bAlwaysDownsample = 0;      // "Always down-sample if necessary"
  int32_t iDownsampleLimitX = 512;    // "Down-sample limit X"
  int32_t iDownsampleLimitY = 512;    // "Down-sample limit Y"
  int32_t iDownsampleLimitZ = 512;    // "Down-sample limit Z"
  int32_t iDownsampleMethodPref = 0;  // "Down-sample method"
  int32_t bCheckIntegrity = 0;        // "Apply consistency check before loading in 3D"
  int16_t iRgbToGrayPref = 0;         // "Default RGB to gray method"
  int32_t bKeepInMemory = 0;          // "Keep 3D data in memory if possible"
  int32_t bLoadAllTimeFrames = 0;     // "Always load all time frames if applicable"

  // ---- viewing ----
  int32_t bShowCoronal = 0;           // "Latest show coronal flag"
  int32_t bShowSagittal = 0;          // "Latest show sagittal flag"
  int32_t bFitToScreen = 0;           // "Latest fit-to-screen flag" (written, read as 0)
  int32_t bAutoAnimation = 0;         // "Start animation automatically"
  int32_t bAutoGLWindow = 0;          // "Show GL window automatically"
  int32_t bShowRefShadow = 1;         // "Show reference shadow image if available"
  int32_t bNoAutoHandMode = 0;        // "Disable automatic handmode"
  int32_t bAlternativeLayout = 1;     // "Alternative 3D layout"
  int32_t bShadow3D = 0;              // "Enable 3D viewing for shadow images"
  int32_t bRgb3D = 1;                 // "Enable 3D viewing for RGB images" (written, never read)
  int32_t bAvoidSluggishSliders = 0;  // "Avoid Sluggish Sliders in 3D viewing"
  uint8_t nAnimationFps = 1;          // "Animation speed"
  int32_t bAnimationCyclic = 0;       // "Animation cyclic style": 0 forward, else back and forth
  uint8_t iAnimationAxis = 0;         // "Animation axis": 0 Z, 1 Y, 2 X, 3 time bin
  float fViewRotationStep = 1.0f;     // "Rotation step in 2D 3D viewing mode"
  int32_t iGLBackground = 0x808080;   // "GL background color", COLORREF

  // ---- image options ("Latest image options" and their own values) ----
  int32_t iProfileHalfWidth = 0;
  int32_t bProfileBilinear = 0;
  int32_t iCrossHairType = 1;   // "Extended Cross Hair Option"
  int32_t bShowImageFrame = 1;  // "Option show image frame"
  int32_t iViewLabels = 0;      // "Option show view labels"
  int32_t iSmoothKernel = 0;
  int32_t iSmoothPasses = 1;
  float fSmoothThreshold = 0.02f;
  int32_t iSmoothSize = 1;
  int32_t bProfileStats = 1;    // "Profile With Statistics"

  // ---- registration ----
  int32_t iRegStrategy3D = 0;          // "Registration strategy in 3D"
  int32_t iRegPreviewDim = 512;        // "Preview dimension in 3D reg"
  int32_t iRegPseudo3DIterations = 3;  // "Maximum iteration number in pseudo3D registration"
  float fRegShiftStep = 1.0f;          // "Shift step in pixels"
  int32_t iRegKeepLoadOption = 0;      // "3D-registration Keep Load Option"
  float fRegRotationStep = 1.0f;       // "Rotation step in degrees"
  float fRegScalingStep = 0.1f;        // "Scaling step"
  int32_t iBlendingMode = 1;           // "Preferred image blending mode"
  int32_t iRegSaveOptions[6] = {};     // "Last-used 3D-registration save option - ..."

  // ---- the image-based sorting pane ----
  GatingPreferences gating;

  bool operator==(const Preferences&) const = default;
};
