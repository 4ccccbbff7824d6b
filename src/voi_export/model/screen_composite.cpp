/*
 * Builds one 24-bit bottom-up picture from up to four pane captures, laid out in two bands and two
 * columns with 5-pixel borders, and works out the question and save plan for a screen series.
 * Cells gives each pane a band and a column from the layout. ComposeScreen then sizes bands and
 * columns from the shown captures, reuses the caller's buffer, draws the border rows and copies
 * each pane's rows with side borders, recording where each pane landed. AskScreenSeries corrects
 * the animation axis and builds the prompt; PlanScreenSave turns that axis into a suffix, count,
 * first index and title.
 */
#include "voi_export/model/screen_composite.h"

#include <algorithm>
#include <cstring>

#include "platform/numbers.h"

namespace {

constexpr int32_t kBorder = 5;

// Bytes per 24-bit row, rounded up to a multiple of 4: width 5 gives 15 bytes, and (15 + 3) & ~3 =
// 16.
int64_t RowBytes(int32_t width) { return (int64_t{width} * 3 + 3) & ~int64_t{3}; }

struct Cell {
  int band = 0;    // 0 lower, 1 upper
  int column = 0;  // 0 left, 1 right
};

// Where each pane goes. Normal layout: transaxial and sagittal below, coronal and the annotation above;
// the alternative layout swaps the bands. The annotation takes the free cell beside the coronal pane,
// or above the transaxial one when the coronal pane is hidden (below it in the alternative layout).
std::array<Cell, 4> Cells(const ScreenLayout& l, bool annotation) {
  // The transaxial and sagittal panes go to the upper band only in the alternative layout with a
  // coronal pane below them; without a coronal pane they stay in band 0 until the adjustment at
  // the end.
  const int traBand = l.alternative && l.corShown ? 1 : 0;
  const int corBand = l.alternative ? 0 : 1;
  std::array<Cell, 4> cells{};
  cells[kScreenTra] = {traBand, 0};
  cells[kScreenSag] = {traBand, 1};
  cells[kScreenCor] = {corBand, 0};
  if (annotation) {
    // With the sagittal pane hidden, the free cell is column 1 of band 0 in both layouts: beside
    // the transaxial pane normally, beside the coronal one in the alternative layout. With the
    // coronal pane hidden, band 1 column 0 puts the annotation above the transaxial pane.
    if (l.corShown && l.sagShown) cells[kScreenAnnotation] = {corBand, 1};
    else if (l.corShown) cells[kScreenAnnotation] = {l.alternative ? corBand : 0, 1};
    else cells[kScreenAnnotation] = {l.alternative ? 0 : 1, 0};
  }
  // In the alternative layout without a coronal pane, transaxial and sagittal move up to band 1 so
  // the annotation in band 0 sits below them. The coronal cell is still filled but never read,
  // because ComposeScreen skips panes it does not show.
  if (!l.corShown && annotation && l.alternative) cells[kScreenTra].band = cells[kScreenSag].band = 1;
  return cells;
}

void Fill(uint8_t* row, int32_t from, int32_t to, const std::array<uint8_t, 3>& bgr) {
  // Writes the colour into pixels [from, to) of one row, three bytes each; an empty or inverted
  // range writes nothing.
  for (int32_t x = from; x < to; ++x) std::memcpy(row + 3 * size_t(x), bgr.data(), 3);
}

}  // namespace

bool ComposeScreen(const std::array<const PaneCapture*, 4>& captures, const ScreenLayout& layout,
                   const std::array<uint8_t, 3>& borderRgb, ScreenComposite& out) {
  // A pane counts only when its capture exists and is 24-bit with a positive size, so a null or
  // unusable annotation capture just leaves that pane out.
  const auto usable = [&](int pane) { return captures[size_t(pane)] && captures[size_t(pane)]->Usable(); };
  if (!usable(kScreenTra) || (layout.corShown && !usable(kScreenCor)) || (layout.sagShown && !usable(kScreenSag)))
    return false;
  std::array<bool, 4> shown{true, layout.corShown, layout.sagShown, usable(kScreenAnnotation)};
  const std::array<Cell, 4> cells = Cells(layout, shown[kScreenAnnotation]);

  // Bands as high and columns as wide as their largest pane.
  int32_t bandHeight[2] = {0, 0}, columnWidth[2] = {0, 0};
  for (int p = 0; p < 4; ++p) {
    if (!shown[size_t(p)]) continue;
    const BitmapInfoHeader& h = captures[size_t(p)]->header;
    bandHeight[cells[size_t(p)].band] = std::max(bandHeight[cells[size_t(p)].band], h.biHeight);
    columnWidth[cells[size_t(p)].column] = std::max(columnWidth[cells[size_t(p)].column], h.biWidth);
  }
  // The second column and the upper band add their border only when a shown pane sits there:
  // widths 200 and 150 give 5 + 200 + 5 + 150 + 5 = 365 pixels, rows of 1096 bytes.
  const int32_t width = kBorder + columnWidth[0] + kBorder + (columnWidth[1] > 0 ? columnWidth[1] + kBorder : 0);
  const int32_t height = kBorder + bandHeight[0] + kBorder + (bandHeight[1] > 0 ? bandHeight[1] + kBorder : 0);
  const int64_t rowBytes = RowBytes(width);
  const size_t bytes = size_t(rowBytes * height);
  // The buffer only grows, so a series reuses it. Only this picture's bytes are zeroed, and any
  // area no pane or border covers, such as above a shorter pane, stays black.
  if (out.pixels.size() < bytes) out.pixels.resize(bytes);
  std::memset(out.pixels.data(), 0, bytes);

  // Every field except the size, bit count and image size comes from the transaxial capture.
  out.header = captures[kScreenTra]->header;
  out.header.biWidth = width, out.header.biHeight = height;
  out.header.biBitCount = 24, out.header.biSizeImage = uint32_t(bytes);

  // The colour arrives as red, green, blue and is stored as blue, green, red, the byte order of
  // 24-bit bitmap rows.
  const std::array<uint8_t, 3> bgr{borderRgb[2], borderRgb[1], borderRgb[0]};
  uint8_t* pixels = out.pixels.data();
  // Full border rows below, between and above the bands.
  const auto borderRows = [&](int32_t from) {
    for (int32_t y = from; y < std::min(from + kBorder, height); ++y) Fill(pixels + y * rowBytes, 0, width, bgr);
  };
  // Row 0 is the bottom of the picture. Without an upper band the second call already covers the
  // top border, so the third runs only when band 1 has height.
  borderRows(0);
  borderRows(kBorder + bandHeight[0]);
  if (bandHeight[1] > 0) borderRows(height - kBorder);

  for (int p = 0; p < 4; ++p) {
    PanePlace& place = out.places[size_t(p)];
    place = {};
    if (!shown[size_t(p)]) continue;
    const PaneCapture& c = *captures[size_t(p)];
    const Cell cell = cells[size_t(p)];
    // Column 1 starts after the left border, column 0 and the middle border; band 1 likewise
    // starts above band 0 and the middle border rows.
    place = {true, cell.column == 0 ? kBorder : 2 * kBorder + columnWidth[0],
             cell.band == 0 ? kBorder : 2 * kBorder + bandHeight[0]};
    // The trailing border runs to the right edge unless a pane sits to the right in the same band.
    bool paneToTheRight = false;
    for (int o = 0; o < 4; ++o)
      paneToTheRight |= o != p && shown[size_t(o)] && cells[size_t(o)].band == cell.band && cells[size_t(o)].column > cell.column;
    const int64_t paneRowBytes = RowBytes(c.header.biWidth);
    // Clipping keeps each copy inside the picture row; source rows are read at the capture's own
    // padded stride.
    const int32_t copyWidth = std::min(c.header.biWidth, width - place.left);
    for (int32_t y = 0; y < c.header.biHeight; ++y) {
      const int32_t row = place.bottom + y;
      if (row >= height) break;
      uint8_t* line = pixels + row * rowBytes;
      Fill(line, place.left - kBorder, place.left, bgr);
      if (copyWidth > 0) std::memcpy(line + 3 * size_t(place.left), c.pixels + y * paneRowBytes, 3 * size_t(copyWidth));
      const int32_t right = place.left + c.header.biWidth;
      // The right border is five pixels when another shown pane follows in the same band,
      // otherwise it runs to the picture's right edge; both are clipped to the width.
      Fill(line, std::min(right, width), paneToTheRight ? std::min(right + kBorder, width) : width, bgr);
    }
  }
  return true;
}

// ---- the series ----

ScreenQuestion AskScreenSeries(const ScreenSeriesInput& in) {
  ScreenQuestion q;
  q.axis = in.axis;
  // Dataset type 5 and modes 4 through 7 get no question; the axis comes back unchanged with ask
  // left false.
  if (in.datasetType == 5 || (in.mode >= 4 && in.mode <= 7)) return q;
  q.ask = true;
  // A time axis needs at least two bins, else it falls back to Z (0).
  if (in.axis == 3 && in.datasetBins < 2) q.axis = 0;
  if (in.mode == 1) {
    if (q.axis == 1 || q.axis == 2) q.axis = 0;  // a 2D series steps through the images
    q.text = q.axis == 3 ? "The current animation option is to cine through number of bins (T-axis)."
                         : "The current animation option is to cine through image slices (Z-axis).";
  } else {
    // An axis whose pane is hidden falls back to Z; an index outside 0..3 takes the Z text.
    if ((q.axis == 2 && !in.sagShown) || (q.axis == 1 && !in.corShown)) q.axis = 0;
    static constexpr const char* kTexts[] = {
        "The current animation option is to cine through transaxial(X-Y) image slices along Z-axis.",
        "The current animation option is to cine through coronal(X-Z) images along Y-axis.",
        "The current animation option is to cine through sagittal(Z-Y) images along X-axis.",
        "The current animation option is to cine through number of bins (4th-axis)."};
    q.text = kTexts[q.axis >= 0 && q.axis <= 3 ? q.axis : 0];
  }
  q.text += "\nDo you want to save a series of screen images? ";
  q.text += "\nAnswer NO to save current screen display only. ";
  q.text += "\n(Note: under remote-desk-top, this function will fail!)";
  return q;
}

ScreenSavePlan PlanScreenSave(const ScreenSeriesInput& in, int32_t axis, bool series) {
  using platform::FormatC;
  ScreenSavePlan p;
  // Only in mode 3 (VOI) do the series start at the VOI's origin rather than at 0.
  const bool voi = in.mode == 3, bins = in.loadedBins > 1;
  if (!series) {
    p.title = "Save current image display as shown";
    if (in.mode == 1 || in.mode == 4 || in.mode == 6) p.suffix = "_Scr";
    else if (bins) p.suffix = FormatC("_T%dX%dY%dZ%d", in.bin, in.x, in.y, in.s);
    else p.suffix = FormatC("_X%dY%dZ%d", in.x, in.y, in.s);
    return p;
  }
  switch (axis) {
    case 1:
      p.suffix = bins ? FormatC("_T%dX%dZ%d_", in.bin, in.x, in.s) : FormatC("_X%dZ%d_", in.x, in.s);
      // Along Y there is one picture per loaded row; the title shows start to start + count, so
      // origin 10 with 50 rows reads 10 - 60.
      p.count = in.loadedHeight;
      p.start = voi ? in.voiOrigin[1] : 0;
      p.title = FormatC("Save screen images changing along Y axis: %d - %d", p.start, p.start + p.count);
      break;
    case 2:
      p.suffix = bins ? FormatC("_T%dY%dZ%d_", in.bin, in.y, in.s) : FormatC("_Y%dZ%d_", in.y, in.s);
      p.count = in.loadedWidth;
      p.start = voi ? in.voiOrigin[0] : 0;
      p.title = FormatC("Save screen images changing along X axis: %d - %d", p.start, p.start + p.count);
      break;
    case 3:
      p.suffix = in.mode == 1 ? FormatC("_Z%d_", in.sequence2D) : FormatC("_X%dY%dZ%d_", in.x, in.y, in.s);
      p.count = in.loadedBins;
      p.title = FormatC("Save screen images changing through different bins: 0 - %d", in.loadedBins);
      break;
    default:
      if (in.mode == 1) {
        p.suffix = "_Scr_";
        // In mode 1 the count is the number of found images and the title uses the lowest and
        // highest numbers, while start stays 0.
        p.count = in.found;
        p.title = FormatC("Save screen images changing along Z axis: %d - %d", in.lowest, in.highest);
        break;
      }
      p.suffix = bins ? FormatC("_Scr_T%d_", in.bin) : std::string("_Scr_");
      p.count = in.loadedSlices;
      // In VOI mode the VOI's slice is mapped onto the slice numbering: origin 10, step 2 and
      // first 3 give start 23.
      p.start = voi ? in.voiOrigin[2] * in.step + in.first : 0;
      p.title = bins ? FormatC("Save screen images changing along Z axis: %d - %d", p.start, p.start + p.count)
                     : FormatC("Save screen images changing along Z axis: iStartIndex - %d", p.start + p.count);
  }
  return p;
}
