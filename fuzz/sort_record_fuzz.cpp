// The sort record read back as a sort constraint: the first byte gives the dataset's list mode, the next
// two its positions and frames; the rest is the record. Whatever the record holds, a record the checks
// accept gives increasing thresholds and one mark per projection.
#include "fuzz_support.h"
#include "projection_tools/gating/sort_constraint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  const bool listMode = fuzz::TakeChoice(input, 2) == 1;
  const auto positions = static_cast<int32_t>(fuzz::TakeChoice(input, 64)) + 1;
  const auto frames = listMode ? static_cast<int32_t>(fuzz::TakeChoice(input, 8)) + 1 : 1;
  const std::string path = fuzz::WriteInput("record.lst", input);
  const SortRecordFile record = ReadSortRecordFile(path);
  if (!CheckSortRecord(record, listMode, positions, frames).empty()) return 0;
  const std::vector<float> w = ConstraintThresholds(record);
  if (w.size() != static_cast<size_t>(record.bins) + 1) __builtin_trap();
  for (size_t i = 1; i < w.size(); ++i)
    if (!(w[i] > w[i - 1])) __builtin_trap();
  const std::vector<int32_t> excluded = DefaultExcludedBins(record.bins);
  const std::vector<uint8_t> marks = MarkExcludedProjections(record, w, excluded, listMode, positions, frames);
  if (marks.size() != static_cast<size_t>(positions) * static_cast<size_t>(frames)) __builtin_trap();
  (void)DefaultExclusionText(w);
  (void)ExcludedBinsText(w, excluded);
  return 0;
}
