// The rules by which stored preferences are accepted, replaced or written: plain functions, so that
// the preferences store reads like its table and each rule is tested on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// ---- the temporary folder ----

// The product name, also the name of the temporary folder's own sub-folder.
inline constexpr const char* kProductFolderName = "Pallaskop";
inline constexpr const char* kTempFolderPrompt = "Please select a directory for holding temp files";

struct TempFolderChoice {
  std::string folder;                  // the folder the program uses
  std::optional<std::string> toStore;  // the value to write back as "Temporary directory", if any
  bool chosen = true;                  // false after the prompt was cancelled
};

// The first half of the rule, before the gating values are read. A stored value that is empty, "C:",
// not absolute or not an existing folder is replaced by `defaultFolder`, which is created (mode 0700)
// when missing; when that fails the user is asked for a folder with `chooseFolder` (the prompt service's
// folder chooser in the program): a chosen folder is used and stored, Cancel keeps the default.
TempFolderChoice ChooseTempFolder(const std::string& stored, const std::string& defaultFolder,
                                  const std::function<std::optional<std::string>()>& chooseFolder);
// The folder prompt of the rule: the prompt service's folder chooser with the rule's title.
std::optional<std::string> AskTempFolder();
// The second half: unless the prompt was cancelled or the folder already ends with the product name,
// the sub-folder "Pallaskop" becomes the folder when it did not exist and could be made (mode 0700);
// an existing or unmakeable sub-folder leaves the parent. The stored value never changes here.
void UseProductSubFolder(TempFolderChoice& choice);

// ---- values with ranges ----

// `value` when lo <= value <= hi, else `fallback`.
int32_t InRangeOr(int32_t value, int32_t lo, int32_t hi, int32_t fallback);
// The cross-hair kinds: 0 none, 1 full, 2 mini, 10 to 20 hollow crosses; anything else reads as 1.
int32_t ValidCrossHairKind(int32_t kind);
// A finite float, else the fallback.
float FiniteOr(float value, float fallback);

// ---- "Latest image options" ----

inline constexpr const char* kImageOptionsName = "Latest image options";

// The seven numbers, with the values they have when the text does not give them.
struct ImageOptions {
  int32_t profileWidth = 0;        // 0 .. kMaxProfileWidth
  int32_t profileLinear = 0;       // 0 or 1
  int32_t crossHairKind = 1;       // only the default of "Extended Cross Hair Option"
  int32_t smoothKernel = 0;        // 0 .. 4
  int32_t smoothPasses = 1;        // 1 .. 50
  int32_t smoothSize = 1;          // 1 .. 50
  float smoothThreshold = 0.02f;   // above 1e-4
  int count = 0;                   // the numbers read, counted as "%d %d %d %d %d %d %f" counts them
};
inline constexpr int32_t kMaxProfileWidth = 32767;

// Reads the numbers in order, locale-free, stopping at the first that is missing; a number outside the
// range of its setting is read as the value before reading, but still counts.
ImageOptions ParseImageOptions(std::string_view text);
// The text to store: the first six from `options` except the third, which is the stored text's third
// number when exactly six numbers are stored (a third above 2 written as 1), else 1; the threshold is
// 0.02 when it is not above 0.
std::string FormatImageOptions(const ImageOptions& options, std::string_view storedText);

// ---- sibling programs ----

// Whether `folder` holds an executable regular file named `program` ("Anavo", "Rendara").
bool FolderHoldsProgram(const std::string& folder, const char* program);
