// The annotation's range texts and labels, placed by their drawn widths so that each is drawn whole:
// the rows they share and how a row makes room.
#include <algorithm>

#include "dataset/annotation_block.h"
#include "display/model/annotation_layout.h"
#include "platform/utf8_text.h"

namespace {

struct Measured {
  std::vector<int32_t> widths;  // per text of the row; 0 for an empty one
  int32_t total = 0;            // the shown texts and the gaps between them
  int32_t shown = 0;
  int32_t gap = 0;
};

Measured Measure(const std::vector<std::string>& texts, int32_t size, const TextWidthAt& width) {
  Measured m;
  m.gap = RowTextGap(size);
  for (const std::string& text : texts) {
    const int32_t w = text.empty() ? 0 : std::max(0, width(text, size));
    m.widths.push_back(w);
    if (text.empty()) continue;
    m.total += w + (m.shown > 0 ? m.gap : 0);
    ++m.shown;
  }
  return m;
}

int32_t Preferred(const RowText& t, int32_t w) {
  switch (t.kind) {
    case RowAnchor::kLeft: return t.anchor;
    case RowAnchor::kRight: return t.anchor - w;
    case RowAnchor::kCentre: return t.anchor - w / 2;
  }
  return t.anchor;
}

// Each shown text where its anchor puts it, then pushed right off its left neighbour, then pulled back
// left off the row's end and its right neighbour: a text moves only as far as the others need. The
// texts must fit the row together.
std::vector<int32_t> Positions(const TextRow& row, const std::vector<std::string>& texts, const Measured& m) {
  std::vector<size_t> shown;
  for (size_t i = 0; i < texts.size(); ++i)
    if (!texts[i].empty()) shown.push_back(i);
  std::vector<int32_t> x(texts.size(), row.left);
  for (const size_t i : shown) x[i] = std::max(row.left, std::min(Preferred(row.texts[i], m.widths[i]), row.right - m.widths[i]));
  for (size_t k = 1; k < shown.size(); ++k) {
    const size_t i = shown[k], before = shown[k - 1];
    x[i] = std::max(x[i], x[before] + m.widths[before] + m.gap);
  }
  for (size_t k = shown.size(); k-- > 0;) {
    const size_t i = shown[k];
    const int32_t limit = k + 1 < shown.size() ? x[shown[k + 1]] - m.gap : row.right;
    x[i] = std::min(x[i], limit - m.widths[i]);
  }
  return x;
}

// The longest start of `text` that, with an ellipsis, is at most `room` wide; empty when not even the
// ellipsis fits.
std::string Shortened(const std::string& text, int32_t room, int32_t size, const TextWidthAt& width) {
  if (width(text, size) <= room) return text;
  for (size_t n = platform::CountCharacters(text); n-- > 0;) {
    std::string start(platform::CutToCharacters(text, n));
    while (!start.empty() && start.back() == ' ') start.pop_back();
    const std::string candidate = start + kEllipsis;
    if (width(candidate, size) <= room) return candidate;
  }
  return {};
}

// Shares the row among the shown texts: a text narrower than an even share keeps its width and leaves
// the rest to the others.
std::vector<std::string> ShortenedToShares(const std::vector<std::string>& texts, const Measured& m, int32_t room,
                                           int32_t size, const TextWidthAt& width) {
  std::vector<size_t> order;
  for (size_t i = 0; i < texts.size(); ++i)
    if (!texts[i].empty()) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return m.widths[a] < m.widths[b]; });
  int32_t left = std::max(0, room - m.gap * (int32_t(order.size()) - 1));
  std::vector<std::string> out = texts;
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t i = order[k];
    const int32_t share = left / int32_t(order.size() - k);
    out[i] = Shortened(texts[i], share, size, width);
    left -= std::min(m.widths[i], share);
  }
  return out;
}

PlacedRow Placed(const TextRow& row, const std::vector<std::string>& texts, const Measured& m, int32_t size) {
  PlacedRow placed;
  placed.pixelSize = size;
  const std::vector<int32_t> x = Positions(row, texts, m);
  for (size_t i = 0; i < texts.size(); ++i) placed.texts.push_back({texts[i], x[i], m.widths[i]});
  return placed;
}

}  // namespace

PlacedRow PlaceRow(const TextRow& row, int32_t pixelSize, const TextWidthAt& width) {
  std::vector<std::string> texts;
  for (const RowText& t : row.texts) texts.push_back(t.text);
  const int32_t room = row.right - row.left;
  const int32_t smallest = std::min(pixelSize, kSmallestAnnotationFont);
  for (int32_t size = pixelSize; size >= smallest; --size) {
    const Measured m = Measure(texts, size, width);
    if (m.total <= room) return Placed(row, texts, m, size);
  }
  const Measured m = Measure(texts, smallest, width);
  const std::vector<std::string> shortened = ShortenedToShares(texts, m, room, smallest, width);
  return Placed(row, shortened, Measure(shortened, smallest, width), smallest);
}

TextRow AnnotationBarRangeRow(const AnnotationBlock& block, const AnnotationBarGeometry& g) {
  TextRow row;
  const IRect& bar = g.colourBar;
  row.texts = {{block.rangeTexts[0], bar.left, RowAnchor::kLeft}, {block.rangeTexts[1], bar.right, RowAnchor::kRight}};
  row.left = bar.left;
  row.right = g.band.right - 5;
  row.top = g.labelLine.top;
  row.height = g.labelLine.bottom - g.labelLine.top;
  return row;
}

TextRow AnnotationBarScaleRow(const AnnotationBarGeometry& g, int32_t x0, int32_t pixels, int32_t base,
                              const std::string& label) {
  TextRow row;
  row.texts = {{label, x0 + pixels / 2, RowAnchor::kCentre}};
  row.left = g.textX;
  row.right = g.band.right;
  row.top = g.band.top;
  row.height = base - 2 - g.band.top;
  return row;
}

namespace {

TextRow Line(int32_t left, int32_t right, int32_t top, int32_t height, std::vector<RowText> texts) {
  TextRow row;
  row.texts = std::move(texts);
  row.left = left;
  row.right = right;
  row.top = top;
  row.height = height;
  return row;
}

// Beside the legend square: the second range's texts and "Tar" right-aligned against its left side;
// under it the first range's texts at its ends and "Ref" at its middle.
void AddLegendRows(const AnnotationBlock& b, const IRect& sq, int32_t L, int32_t left, int32_t right,
                   std::vector<TextRow>& rows) {
  const int32_t s = sq.right - sq.left, labelRight = sq.left - 2;
  rows.push_back(Line(left, labelRight, sq.top, L, {{b.rangeTexts[2], labelRight, RowAnchor::kRight}}));
  rows.push_back(Line(left, labelRight, sq.top + s / 2 - L / 2, L, {{"Tar", labelRight, RowAnchor::kRight}}));
  rows.push_back(Line(left, labelRight, sq.bottom - L, L, {{b.rangeTexts[3], labelRight, RowAnchor::kRight}}));
  rows.push_back(Line(left + 5, right, sq.bottom, L,
                      {{b.rangeTexts[0], sq.left, RowAnchor::kLeft},
                       {"Ref", sq.left + s / 2, RowAnchor::kCentre},
                       {b.rangeTexts[1], sq.right, RowAnchor::kRight}}));
}

}  // namespace

std::vector<TextRow> InfoPaneLabelRows(const AnnotationBlock& block, const InfoPaneBars& bars,
                                       const PlacedScaleBar& scale, int32_t left, int32_t right, int32_t bottom) {
  std::vector<TextRow> rows;
  const int32_t L = AnnotationLineStep(block);
  const int32_t rowLeft = left + 5, rowRight = right - 4;  // the text box, right end included
  const bool labels = block.colorBarOption == 0 || block.colorBarOption == 1;
  const bool sharesRow = bars.colourBar && !bars.colourMovedUp;
  std::vector<RowText> scaleLabel;
  if (scale.placed) scaleLabel.push_back({scale.bar.label, scale.x0 + scale.bar.pixels / 2, RowAnchor::kCentre});

  if (bars.colourBar && bars.legend) {
    const IRect& sq = bars.legendSquare;
    if (labels && sq.right > sq.left) AddLegendRows(block, sq, L, left, rowRight, rows);
  } else if (bars.colourBar && labels) {
    const int32_t x = left + 5;
    std::vector<RowText> texts = {{block.rangeTexts[0], x, RowAnchor::kLeft},
                                  {block.rangeTexts[1], x + bars.colourWidth, RowAnchor::kRight}};
    if (sharesRow) {
      texts.insert(texts.end(), scaleLabel.begin(), scaleLabel.end());
      scaleLabel.clear();
    }
    rows.push_back(Line(rowLeft, rowRight, bars.y - L, L, std::move(texts)));
  }
  if (!scaleLabel.empty()) {
    rows.push_back(sharesRow ? Line(rowLeft, rowRight, bars.y - L, L, std::move(scaleLabel))
                             : Line(rowLeft, rowRight, bottom - 5 - L, L - 5, std::move(scaleLabel)));
  }
  return rows;
}
