// The annotation settings dialog's logic without widgets: the controls' values as the dialog shows them,
// filling them from the block, applying them to it, and the font conversions of the text sample.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dataset/annotation_block.h"
#include "platform/colorref.h"
#include "platform/qt/prompt_service.h"

struct AnnotationControls {
  bool pane = false;        // 1064
  bool views = false;       // 1065
  int whichView = 0;        // 1054
  int viewsLevel = 0;       // 1055
  bool on2D = false;        // 1066
  int level2D = 0;          // 1056
  int position2D = 0;       // 1057
  bool colorBar = false;    // 1204
  int colorBarOption = 0;   // 1058
  bool scaleBar = false;    // 1195
  bool object = false;      // 1190
  bool acquisition = false; // 1191
  bool acquisitionTime = false;   // 1201
  bool acquisitionStart = false;  // 1203
  bool scanner = false;       // 1192
  bool manufacturer = false;  // 1202
  bool institute = false;     // 1193
  std::string instituteName;  // 1188
  bool operatorOn = false;    // 1197
  std::string operatorName;   // 1189
  std::array<std::string, 3> remarks;  // 1185, 1186, 1187
  bool userBackground = false;  // 1068
  bool transparent = false;     // 1067

  // The text sample (1196) and the background swatch (1198).
  LOGFONT font{};
  platform::ColorRef textColor = 0;
  platform::ColorRef sampleBack = 0;
  platform::ColorRef swatch = 0;
};

// The background that stands out against a text colour (the sample's automatic background).
platform::ColorRef AutoBackground(platform::ColorRef text);
platform::ColorRef ColorOf(const uint8_t rgb[3]);

// The samples from the block, as attaching the block to the dialog sets them.
void SetSamplesFromBlock(const AnnotationBlock& block, AnnotationControls& c);
// "User-defined text bkg" ticked or cleared: the sample's background and the exclusive transparency.
void SetUserBackground(AnnotationControls& c, bool on);
// "Transparent text background on image" ticked or cleared; clears a ticked user background.
void SetTransparent(AnnotationControls& c, bool on);
// Every control from the block (the remark edits too). A colour-bar option above 3 is reset in the block.
void UpdateAnnotationControls(AnnotationBlock& block, AnnotationControls& c);

struct AnnotationApplied {
  int settingsChanges = 0;  // changes that belong in the settings file
  int remarkChanges = 0;
  bool remarksMarked = false;  // the remark lines are to be written to the dataset's log
  bool refreshLayout = false;  // the annotation data and the pane layout are to be refreshed
};
// Stores every control that differs from the block; `datasetShown` lets the remark lines count.
AnnotationApplied ApplyAnnotationControls(const AnnotationControls& c, AnnotationBlock& block, bool datasetShown);

bool LogFontEquals(const LOGFONT& a, const LOGFONT& b);
// The chooser's font for the sample's record, and the chosen font back into a copy of the record. The
// size is kept to 8..20 points (at 96 dots per inch).
platform::FontSpec FontSpecOf(const LOGFONT& font);
LOGFONT LogFontOf(const platform::FontSpec& fontChoice, const LOGFONT& base);
