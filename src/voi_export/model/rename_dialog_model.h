// What the "Copy/rename a dataset, or shift the sequence numbers" dialog and the advanced rename command
// decide, without the toolkit: the source as the document describes it, the dialog's fields and list
// lines, the reactions to its controls, and Start: the refusals, the question before the destination's
// files are cleared (naming them), the clearing and one run per bin, with one summary for all of them.
// Prompts go through the prompt service.
//
// A binned dataset's names carry the bin's index segment in front of the sequence digits: a gate tag
// "~#GGNN~", a time bin or list-mode frame "~FFFF~" (or eight digits) or a sub-scan "~SS~". Each bin is
// copied under the output prefix with its own segment; a dataset with several bins whose names end in
// none of them is refused, naming why.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "voi_export/model/rename_dataset.h"

class QWidget;

// The loaded dataset as the rename commands see it.
struct RenameSource {
  std::string path;  // the current image file
  int32_t digits = 4;
  int32_t first = 0, step = 1, count = 0;
  int32_t bins = 1, currentBin = 0;
  int32_t datasetType = 0;
};

class RenameDialogModel {
 public:
  // Fills the fields from `source`; the output folder "<source folder>Renamed" is made at once (the
  // source folder itself when it cannot be).
  explicit RenameDialogModel(const RenameSource& source);

  bool found = false;  // a dataset was given
  std::string sourcePrefixPath;  // folder and prefix (without a bin tag)
  int32_t sourceDigits = 4;
  std::string sourceExtension;
  int32_t first = 0, last = 0, step = 1;
  int32_t bins = 1, currentBin = 0;
  std::string outputFolder, outputPrefix;
  uint8_t outputDigits = 4;
  int32_t shift = 0;
  bool invert = false;
  // With several bins: the names' index segment in front of the digits as the file names spell it
  // ("~#0103~", "~0001~"), its kind (a SequenceNameStyle; kNamePlain when the names end in none), and the
  // segment with '?' for its digits ("~#????~", "~????~", "~????????~" or "~??~").
  std::string binSegment;
  uint8_t binStyle = 0;
  std::string binTag;

  std::vector<std::string> ListLines() const;
  // Whether the projection-dataset warning is due, and its text.
  static bool IsProjection(int32_t datasetType);
  static const char* ProjectionWarning();

  // The shift edit: its text, and a new first number typed; the message when the digits switched to 8.
  std::string ShiftText() const;
  std::optional<std::string> ShiftEdited(int32_t value);
  // The digits combo: index 0 is 4, 1 is 8.
  int32_t DigitsIndex() const { return outputDigits / 4 - 1; }
  void DigitsChosen(int32_t index) { outputDigits = index == 1 ? 8 : 4; }
  // The prefix edit: the text it should show afterwards.
  std::string PrefixEdited(const std::string& text);
  // A file chosen in the folder dialog; false when the dialog should open again (a drive root).
  bool FolderChosen(const std::string& chosenFile);

  // Start: true when the dialog closes. `fileDone` reaches each run's RunRename (tests).
  bool Start(QWidget* owner, const std::function<void(int32_t)>& fileDone = {});

 private:
  std::string Target() const;
  // `prefix` with the segment of bin `bin`, as the file-name convention formats it.
  std::string BinPrefix(const std::string& prefix, int32_t bin) const;
  RenameRequest RequestForBin(int32_t bin) const;
};

// The advanced command over the same source: the prompts, the "4+" detection and one run.
void RenameDatasetAdvanced(const RenameSource& source, QWidget* owner);

// The text of the "4+" series detection for tests: the digits ('-' for 4+), first and count the command
// works with after looking at the numbers beyond 9999.
struct AdvancedSeries {
  std::string path;
  int32_t digits = 4, first = 0, count = 0, step = 1;
};
AdvancedSeries DetectSeries(const RenameSource& source);
