/*
 * Turns the user's gate-division text into checked division vectors, builds the prompt texts for
 * editing all divisions or one, and derives per-gate statistics and plot labels from the
 * normalised curve. Divisions are ascending floats starting at 0, and each gate runs from its
 * division to the next, the last one up to 100. SortThresholds appends 100.1 so the top gate also
 * takes a curve value of exactly 100. ComputeGateStatistics and GateOfValue both gate against that
 * extended list, so the statistics count what the sort does. RecordedValue sends a value through
 * its two-decimal text, so the sort gates the value its record shows.
 */
#include "projection_tools/gating/gating_gates.h"

#include <algorithm>
#include <cmath>

#include "platform/numbers.h"

using platform::FormatC;

namespace {

// A whole token as a finite decimal number.
std::optional<float> WholeNumber(std::string_view token) {
  // The token must be used up whole: "12.5x" stops after 4 of 5 characters and is rejected, and an
  // empty token gives used 0 and is rejected too.
  size_t used = 0;
  const double v = platform::ParseDecimal(token, &used);
  if (used == 0 || used != token.size() || !std::isfinite(v)) return std::nullopt;
  return static_cast<float>(v);
}

std::string_view TrimBlanks(std::string_view s) {
  // Only these four characters count as blanks here; any other white space stays part of the text.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<float> EqualGateDivisionsOfPrompt(int32_t count) {
  // Element 0 stays 0 and division k is k * step; count 3 gives 0, 33.3, 66.7 (to one decimal). A
  // negative count yields an empty vector.
  std::vector<float> d(static_cast<size_t>(std::max(count, 0)), 0.0f);
  const float step = static_cast<float>(100.0 / count);
  for (int32_t k = 1; k < count; ++k) d[static_cast<size_t>(k)] = static_cast<float>(k) * step;
  return d;
}

GateDivisionPrompt MakeGateDivisionPrompt(const std::vector<float>& divisions, int32_t index) {
  GateDivisionPrompt p;
  p.caption = "Gating criteria based on intensity curve ([0, 100])";
  const auto n = static_cast<int32_t>(divisions.size());
  // An index outside 1..n-1, such as -1, selects the all-divisions prompt. Its value lists
  // divisions 1..n-1, each followed by a blank, because division 0 is always 0.
  if (index < 1 || index >= n) {
    p.message = FormatC("Consecutive gates. Give %d values in (0, 100)", n - 1);
    p.label = "Gate division lines/values (increasing order)";
    for (int32_t i = 1; i < n; ++i) p.value += FormatC("%.1f ", double(divisions[static_cast<size_t>(i)]));
    return p;
  }
  const auto at = [&](int32_t i) { return divisions[static_cast<size_t>(i)]; };
  p.lower = at(index - 1);
  // The bounds are the neighbouring divisions, with 100 above the last. For {0, 30, 60} and index
  // 2 the bounds are 30 and 100, and the message names gate 3 with 60.0.
  p.upper = index + 1 < n ? at(index + 1) : 100.0f;
  p.message = FormatC("Give the lower curve value for gate %d  (%.1f)", index + 1, double(at(index)));
  p.label = FormatC("Gate division line between gate %d and %d in (%.1f, %.1f)", index, index + 1, double(p.lower),
                    double(p.upper));
  p.value = FormatC("%.1f", double(at(index)));
  return p;
}

std::optional<std::vector<float>> ParseAllGateDivisions(const std::string& text, int32_t count) {
  if (count < 1) return std::nullopt;
  // The fixed division 0 is seeded first, so the first typed value must be above 0 and the loop
  // reads count - 1 values.
  std::vector<float> d(1, 0.0f);
  // The appended blank ends the last token, so find(' ') also finds it. Only spaces separate
  // tokens: a tab between two values leaves one token that does not parse.
  const std::string line = std::string(TrimBlanks(text)) + " ";
  size_t at = 0;
  while (static_cast<int32_t>(d.size()) < count) {
    const size_t blank = line.find(' ', at);
    if (blank == std::string::npos) return std::nullopt;  // too few values
    const std::optional<float> v = WholeNumber(std::string_view(line).substr(at, blank - at));
    // Each value must be above the one before and below 100; with count 3, "20 10" fails at 10.
    // Tokens after the needed count are never read.
    if (!v || !(*v > d.back()) || !(*v < 100.0f)) return std::nullopt;
    d.push_back(*v);
    at = blank + 1;
  }
  return d;
}

std::optional<float> ParseOneGateDivision(const std::string& text, float lower, float upper) {
  const std::optional<float> v = WholeNumber(TrimBlanks(text));
  // Both bounds are strict, so a value equal to a neighbouring division is rejected.
  if (!v || !(*v > lower && *v < upper)) return std::nullopt;
  return v;
}

GateStatistics ComputeGateStatistics(const std::vector<float>& curve, int32_t positions, int32_t frames,
                                     const std::vector<float>& divisions, bool listMode) {
  GateStatistics s;
  const auto n = static_cast<int32_t>(divisions.size());
  s.missing.assign(static_cast<size_t>(n), 0);
  s.meanFrames.assign(static_cast<size_t>(n), 0.0f);
  // The curve is position-major, with `frames` values per position. Sizes below 1 or a short curve
  // give zero statistics of the right length.
  if (positions < 1 || frames < 1 || curve.size() < static_cast<size_t>(positions) * static_cast<size_t>(frames))
    return s;
  // The gates as the sort fills them: the last one reaches past 100, where every normalised curve has
  // its maxima, so the statistics count the frames the sort puts there.
  const std::vector<float> thresholds = SortThresholds(divisions);
  for (int32_t i = 0; i < n; ++i) {
    const float lo = thresholds[static_cast<size_t>(i)];
    const float hi = thresholds[static_cast<size_t>(i + 1)];
    int64_t total = 0;
    for (int32_t p = 0; p < positions; ++p) {
      int32_t count = 0;
      for (int32_t f = 0; f < frames; ++f) {
        const float v = curve[static_cast<size_t>(p) * static_cast<size_t>(frames) + static_cast<size_t>(f)];
        // Each gate is half-open. Negative values lie below the first threshold 0 and fall in no
        // gate.
        if (lo <= v && v < hi) ++count;
      }
      if (listMode && count == 0) ++s.missing[static_cast<size_t>(i)];
      total += count;
    }
    // Example: 2 positions with 3 and 1 frames in the gate give a mean of 2.0.
    s.meanFrames[static_cast<size_t>(i)] = static_cast<float>(total) / static_cast<float>(positions);
  }
  for (size_t k = 0; k < static_cast<size_t>(positions) * static_cast<size_t>(frames); ++k)
    if (curve[k] < 0.0f) ++s.excluded;
  return s;
}

std::vector<std::string> GateLabels(const GateStatistics& statistics, const std::vector<float>& divisions,
                                    bool showStatistics, bool listMode, int32_t positions) {
  const auto n = static_cast<int32_t>(divisions.size());
  std::vector<std::string> labels;
  for (int32_t i = 0; i < n; ++i) {
    const double lo = divisions[static_cast<size_t>(i)];
    const double hi = i + 1 < n ? divisions[static_cast<size_t>(i + 1)] : 100.0;
    // Statistics shorter than the divisions print 0 for the gates they lack.
    const double mean = i < static_cast<int32_t>(statistics.meanFrames.size())
                            ? statistics.meanFrames[static_cast<size_t>(i)] : 0.0;
    const double missing = i < static_cast<int32_t>(statistics.missing.size()) && positions > 0
                               ? statistics.missing[static_cast<size_t>(i)] * 100.0 / positions : 0.0;
    std::string label = !showStatistics ? FormatC("%.1f", lo)
                        : listMode ? FormatC("%.1f-%.1f. Mean: %.2ffrm, missing: %.2f%%", lo, hi, mean, missing)
                                   : FormatC("%.1f-%.1f. Mean: %.2ffrm ", lo, hi, mean);
    // Only the last label carries the count of excluded projections.
    if (i == n - 1 && statistics.excluded > 0) label += FormatC(". Excluded: %d", statistics.excluded);
    labels.push_back(std::move(label));
  }
  return labels;
}

std::vector<float> SortThresholds(const std::vector<float>& divisions) {
  std::vector<float> t = divisions;
  // 100.1 lies just above 100, so a value of exactly 100 passes the strict `value < hi` test of
  // the last gate.
  t.push_back(100.1f);
  return t;
}

int32_t GateOfValue(float value, const std::vector<float>& thresholds) {
  for (size_t j = 0; j + 1 < thresholds.size(); ++j)
    if (thresholds[j] <= value && value < thresholds[j + 1]) return static_cast<int32_t>(j);
  return -1;
}

float RecordedValue(float value) {
  if (!std::isfinite(value)) return value;
  // Example: 33.337 formats as "33.34" and reads back as 33.34f. Non-finite values are returned
  // unchanged.
  return static_cast<float>(platform::ParseDecimal(FormatC("%.2f", double(value))));
}
