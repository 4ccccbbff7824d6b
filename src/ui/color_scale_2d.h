// The legend of a two-channel fusion display: a square whose horizontal axis is the grey ramp of the
// reference image ("Ref") and whose vertical axis that of the target image ("Tar"), each cell in the
// colour the fused display gives that pair, with the axis-end values beside it. The owner re-creates
// dibPalRef and dibPalTar with the two palettes, sets the ramps and labels, then calls SetBlendMode with
// rebuild.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/display_bitmap.h"
#include "platform/rect_types.h"

class CColorScale2D : public QWidget {
  Q_OBJECT

 public:
  explicit CColorScale2D(QWidget* parent = nullptr);
  ~CColorScale2D() override;

  // Modes above 2 (and negative ones) are ignored entirely.
  void SetBlendMode(int32_t mode, float weight, float gain, bool rebuild, bool redraw);
  // Recomputes the legend; false, changing nothing, unless both palettes carry 256 colours.
  bool BuildColorMap();

  ISize szLegend{256, 256};
  CDib dibLegend;
  CDib dibPalRef;
  CDib dibPalTar;
  uint8_t bAlignRight = 0;
  // 0 horizontal low end, 1 horizontal high end, 2 vertical low end, 3 vertical high end, 4 suffix of
  // label 1, 5 second line under label 3.
  std::array<std::string, 6> sLabel;
  int32_t nMode = 0;
  float fWeight = 0.5f;
  float fGain = 1.0f;
  int32_t nRefLow = 0, nRefHigh = 255;
  int32_t nTarLow = 0, nTarHigh = 255;
  std::vector<uint8_t> pPolarBuf;
  int32_t nCells = 256;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
