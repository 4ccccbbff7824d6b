// The gates of image-based sorting: the divisions the user types (all of them or one), the statistics
// of each gate on the normalised curve with the labels of the plot's gate lines, and the gate a curve
// value falls into when the projections are sorted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// "Divide equally" of the division prompt: k x s with s = 100 / n in double, rounded to float once.
std::vector<float> EqualGateDivisionsOfPrompt(int32_t count);

// The division prompt's texts and bounds, for all divisions (index -1) or division `index` (1..n-1).
struct GateDivisionPrompt {
  std::string caption, message, label, value;
  float lower = 0, upper = 100;
};
GateDivisionPrompt MakeGateDivisionPrompt(const std::vector<float>& divisions, int32_t index);

// The accepted divisions of an all-divisions entry (n values, the first 0), or nothing when the prompt
// must be shown again: fewer than n - 1 values, an empty token, a token that is no number, a value not
// above the one before (the first above 0) or not below 100. Further text is ignored; one gate accepts
// any entry.
std::optional<std::vector<float>> ParseAllGateDivisions(const std::string& text, int32_t count);
// One division's entry: the value when it is a number strictly between the bounds.
std::optional<float> ParseOneGateDivision(const std::string& text, float lower, float upper);

// Per gate: the angular positions without a frame in it (list mode) and the mean number of its frames per
// position; `excluded` counts the projections below 0 (left out by a sort constraint). Gate i covers
// [division i, division i + 1), the last up to 100.
struct GateStatistics {
  std::vector<int32_t> missing;
  std::vector<float> meanFrames;
  int32_t excluded = 0;
};
GateStatistics ComputeGateStatistics(const std::vector<float>& curve, int32_t positions, int32_t frames,
                                     const std::vector<float>& divisions, bool listMode);

// The labels of the plot's gate lines: "%.1f" of the division, or with statistics its range, mean and
// (list mode) missing share; the last line names the excluded projections.
std::vector<std::string> GateLabels(const GateStatistics& statistics, const std::vector<float>& divisions,
                                    bool showStatistics, bool listMode, int32_t positions);

// What a sort gates by: the divisions followed by 100.1.
std::vector<float> SortThresholds(const std::vector<float>& divisions);
// The first gate j with thresholds[j] <= value < thresholds[j + 1]; -1 in none (below 0, excluded).
int32_t GateOfValue(float value, const std::vector<float>& thresholds);
// A value as the sort record keeps it ("%.2f", read back): the sort gates what the record says.
float RecordedValue(float value);
