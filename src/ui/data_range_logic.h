// What the display-range dialog decides, without a window: the window's bounds, the texts of its two
// edit fields (grey values, or attenuation or Hounsfield units through a linear mapping), the rules for
// typed values and for the plot's range-marker messages, and the default names of the saved curves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class DataRangeLogic {
 public:
  // What ApplyRange asks of the dialog: the edit texts to show (when asked), whether to place the
  // markers and to hand the window to the document. `low`/`high` are the stored, bounded window.
  struct Apply {
    std::optional<std::string> leftText, rightText;
    bool markers = false;
    bool document = false;
    float low = 0, high = 0;
  };

  // Sets the unit mapping: unit = slope x grey + offset; a slope of 0 (or none) counts as no mapping.
  void SetUnitMapping(bool valid, float slope, float offset);
  // A histogram is shown: the window may span 0..65535.
  void SetDataRange(int32_t low, int32_t high) { nDataMin = low, nDataMax = high; }

  // Bounds the window by the data range and says what to show.
  Apply ApplyRange(float low, float high, bool edits, bool markers, bool document);
  // The edit text of a grey value: "%.6f" of the mapped unit, else "%d" of the value truncated.
  std::string EditText(float grey) const;

  // A change of an edit field: nothing when the dialog wrote it itself (bSkipEdit, cleared here), without a
  // data range or with an empty field. Otherwise the typed pair (mapped back to grey values) is applied when
  // right > left within the data range; `beep` is set when it is not.
  std::optional<Apply> OnEditChange(const std::string& left, const std::string& right, bool& beep);

  // The plot's "cw_update_minmax" message (marker positions in 1e-8 of the plot's x extent, a reset when
  // lParam < -1) against the plot's x range. Nothing for an empty extent.
  std::optional<Apply> OnMarkerMessage(int32_t wParam, int32_t lParam, float xMin, float xMax);

  int32_t bSkipEdit = 0;
  int32_t bUnitMapping = 0;
  float fUnitSlope = 1.0f, fUnitOffset = 0.0f;
  float fLow = 0, fHigh = 0;
  int32_t nDataMin = 0, nDataMax = 0;
};

// The dataset prefix with its folder: the file name less its sequence digits and its four-character
// extension; empty for a name not longer than those (never a negative length).
std::string DatasetPrefix(const std::string& fileName, int32_t seqDigits);
// "%s_DataHist.csv" of the prefix.
std::string HistogramSaveName(const std::string& fileName, int32_t seqDigits);
// "profile.csv" for a name shorter than 5 characters, else "%s_profile.csv" of the prefix.
std::string ProfileSaveName(const std::string& fileName, int32_t seqDigits);
// A chosen path that asks for a bitmap: its last three characters are "bmp" in any case.
bool PathAsksForBitmap(const std::string& path);
