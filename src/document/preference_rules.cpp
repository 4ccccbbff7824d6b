/*
 * Implements the preference rules as free functions that never touch the registry themselves. The
 * temporary-folder rule runs in two calls, ChooseTempFolder and then UseProductSubFolder, which
 * pass one TempFolderChoice between them. The range helpers, the image-options parser and
 * formatter, and the program check work only on the values handed in. FormatImageOptions runs
 * ParseImageOptions on the stored text to recover that text's third number. The folder and program
 * checks reach the file system through platform helpers, mkdir and access.
 */
#include "document/preference_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace {

// Rejects an empty value, the literal "C:" and any relative path before asking the file system, so
// only an absolute, existing folder passes.
bool UsableTempFolder(const std::string& folder) {
  return !folder.empty() && folder != "C:" && folder.front() == '/' && platform::IsFolder(folder);
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && platform::EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

}  // namespace

TempFolderChoice ChooseTempFolder(const std::string& stored, const std::string& defaultFolder,
                                  const std::function<std::optional<std::string>()>& chooseFolder) {
  // Starts from the stored folder with nothing to write back; each later branch overwrites only
  // the fields it changes.
  TempFolderChoice choice{stored, std::nullopt, true};
  if (UsableTempFolder(stored)) return choice;
  choice.folder = defaultFolder;
  // Only a zero result from MakeFolder makes the default the folder to store; any other result
  // leaves the choice to the prompt.
  if (platform::MakeFolder(defaultFolder, 0700) == 0) {
    choice.toStore = defaultFolder;
    return choice;
  }
  // The chooser returns a folder or nothing; a chosen file's folder counts as the folder.
  if (std::optional<std::string> picked = chooseFolder ? chooseFolder() : std::nullopt; picked && !picked->empty()) {
    choice.folder = platform::IsFolder(*picked) ? *picked : platform::FolderOf(*picked);
    while (choice.folder.size() > 1 && choice.folder.back() == '/') choice.folder.pop_back();
    choice.toStore = choice.folder;
    return choice;
  }
  // On Cancel or an empty pick, the folder stays the default, nothing is stored, and the
  // sub-folder step is later skipped.
  choice.chosen = false;
  return choice;
}

std::optional<std::string> AskTempFolder() {
  return platform::ChooseFolder(platform::FolderRequest{kTempFolderPrompt, {}});
}

void UseProductSubFolder(TempFolderChoice& choice) {
  if (!choice.chosen) return;
  const std::string_view product = kProductFolderName;
  // A folder that already ends with the product name in any case, and is longer than it, is used
  // as it is, for example "/home/u/pallaskop".
  if (choice.folder.size() > product.size() && EndsWithNoCase(choice.folder, product)) return;
  const std::string sub = platform::JoinPath(choice.folder, product);
  // An existing sub-folder leaves the parent in place; only a sub-folder created by this mkdir
  // replaces it.
  if (platform::PathExists(sub)) return;
  if (::mkdir(sub.c_str(), 0700) == 0) choice.folder = sub;
}

int32_t InRangeOr(int32_t value, int32_t lo, int32_t hi, int32_t fallback) {
  return value >= lo && value <= hi ? value : fallback;
}

int32_t ValidCrossHairKind(int32_t kind) {
  // For example, 5 becomes 1 and 15 stays 15.
  return (kind >= 0 && kind <= 2) || (kind >= 10 && kind <= 20) ? kind : 1;
}

float FiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

ImageOptions ParseImageOptions(std::string_view text) {
  ImageOptions options;
  int32_t* const integers[6] = {&options.profileWidth, &options.profileLinear, &options.crossHairKind,
                                &options.smoothKernel, &options.smoothPasses, &options.smoothSize};
  struct Range {
    int32_t lo, hi;
  };
  const Range ranges[6] = {{0, kMaxProfileWidth}, {0, 1}, {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}, {0, 4}, {1, 50}, {1, 50}};
  // Each integer is taken from the front of the remaining text. An out-of-range value keeps the
  // field's default but still counts, so "0 1 1 7 3 3" gives count 6 with smoothKernel left at 0.
  for (int i = 0; i < 6; ++i) {
    size_t consumed = 0;
    const int32_t value = platform::ParseInt32(text, &consumed);
    if (consumed == 0) return options;
    text.remove_prefix(consumed);
    ++options.count;
    *integers[i] = InRangeOr(value, ranges[i].lo, ranges[i].hi, *integers[i]);
  }
  size_t consumed = 0;
  const double threshold = platform::ParseDecimal(text, &consumed);
  if (consumed == 0) return options;
  ++options.count;
  // A threshold that does not fit a float, or is at most 1e-4, keeps 0.02 while still counting as
  // read.
  if (platform::FitsFloat(threshold) && threshold > 1e-4) options.smoothThreshold = static_cast<float>(threshold);
  return options;
}

std::string FormatImageOptions(const ImageOptions& options, std::string_view storedText) {
  // The third number has no range of its own: it is read as stored.
  const ImageOptions stored = ParseImageOptions(storedText);
  const int32_t third = stored.count == 6 && stored.crossHairKind <= 2 ? stored.crossHairKind : 1;
  const float threshold = options.smoothThreshold > 0 ? options.smoothThreshold : 0.02f;
  return platform::FormatC("%d %d %d %d %d %d %.6f", options.profileWidth, options.profileLinear, third,
                           options.smoothKernel, options.smoothPasses, options.smoothSize,
                           static_cast<double>(threshold));
}

bool FolderHoldsProgram(const std::string& folder, const char* program) {
  const std::string path = platform::JoinPath(folder, program);
  // Requires both a regular file and execute permission for this process.
  return platform::IsFile(path) && ::access(path.c_str(), X_OK) == 0;
}
