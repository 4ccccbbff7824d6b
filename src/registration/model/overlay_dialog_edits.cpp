// The overlay dialog's double-click edits (see overlay_dialog_model.h): the primary reloaded, removed or
// chosen through the file-open dialog, and a secondary's weight and window through the value prompt.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "dataset/folder_settle.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "registration/model/overlay_dialog_model.h"

namespace {

// The filter has five entries in the order tif, bmp, jpg, png and all files; FilterIndexOf returns
// 1-based positions into it, so the two must change together.
constexpr const char* kImageFilter =
    "TIF format (*.tif)|*.tif|BMP format (*.bmp)|*.bmp|JPG format (*.jpg)|*.jpg|PNG format (*.png)|*.png|"
    "All Files (*.*)|*.*||";

// The filter entry of an extension: tif 1, bmp 2, jpg 3, png 4, anything else 5.
int FilterIndexOf(std::string extension) {
  // The extension is lower-cased so that "TIF" and "tif" pick the same entry; it is a by-value
  // copy, so the caller's string is unchanged.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  const char* entries[4] = {"tif", "bmp", "jpg", "png"};
  for (int i = 0; i < 4; ++i)
    if (extension == entries[i]) return i + 1;
  return 5;
}

// A whole number of the prompt; what does not parse counts as 0, as the prompt's checks then say.
int64_t PromptNumber(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return 0;
  int64_t value = 0;
  // Spaces, tabs and one leading '+' are skipped, and trailing text is ignored, so "12abc" reads
  // as 12. Text that does not parse, or is out of range, leaves the value at 0.
  std::from_chars(text.data() + begin + (text[begin] == '+' ? 1 : 0), text.data() + text.size(), value);
  return value;
}

}  // namespace

bool BrowseForImage(std::string& file, const std::string& title, const std::string& extension, QWidget* owner) {
  platform::FileDialogRequest request;
  request.title = title;
  request.filter = kImageFilter;
  // The last three characters of the current file serve as its extension when none is given, so
  // "a.png" opens on entry 4.
  const std::string own = file.size() >= 3 ? file.substr(file.size() - 3) : std::string();
  request.filterIndex = FilterIndexOf(extension.empty() ? own : extension);
  // Only an existing file seeds the dialog's folder and name.
  if (platform::PathExists(file)) {
    request.initialFolder = platform::FolderOf(file);
    request.fileName = file;
  }
  // The dialog is shown again until a file is accepted; a cancel or an empty choice returns false
  // and leaves `file` unchanged.
  for (;;) {
    const platform::FileDialogResult chosen = platform::ChooseFile(request, owner);
    if (chosen.answer != platform::kIdOk || chosen.paths.empty()) return false;
    // The image is read from its folder as a save interrupted there is put right.
    std::string refusal;
    if (chosen.paths.front().size() > 3 && !SettleBeforeOpening(chosen.paths.front(), refusal, owner)) {
      // Leading newlines are stripped from the refusal before it is shown; after the message, the
      // dialog opens again.
      platform::MessageBox(refusal.substr(refusal.find_first_not_of('\n')), "Error!", platform::MsgButtons::kOk,
                           platform::MsgIcon::kError, 1, owner);
      continue;
    }
    // A chosen path of three characters or fewer is neither settled nor accepted, so the loop
    // shows the dialog again.
    if (chosen.paths.front().size() > 3) {
      file = chosen.paths.front();
      return true;
    }
  }
}

OverlayDialogModel::PrimaryEdit OverlayDialogModel::EditPrimary(QWidget* owner) {
  std::string file = primaryFile;
  std::string title = "Load a dataset as primary image";
  // Only an existing primary of four or more characters offers the choice: Yes reloads, No removes
  // it at once, and anything else cancels.
  if (primaryFile.size() >= 4 && platform::PathExists(primaryFile)) {
    const int answer = platform::MessageBox(
        "Primary dataset presents.\nDo you want to reload or remove it?\nAnswer Yes to reload, No to remove.",
        "Attention!", platform::MsgButtons::kYesNoCancel, platform::MsgIcon::kNone, 1, owner);
    if (answer == platform::kIdNo) {
      primaryFile.clear();
      return PrimaryEdit::kChanged;
    }
    if (answer != platform::kIdYes) return PrimaryEdit::kCancelled;
    title = "Reload a dataset as primary image";
  } else {
    // Without a primary, browsing starts from the first secondary's file.
    file = secondaryFiles[0];
  }
  // When browsing is cancelled, primaryFile stays as it was and the result is kKept.
  if (!BrowseForImage(file, title, "", owner)) return PrimaryEdit::kKept;
  primaryFile = file;
  return PrimaryEdit::kChanged;
}

bool OverlayDialogModel::EditLayer(int32_t row, QWidget* owner) {
  // Rows 1..SecondaryCount() index Weight, RangeLow and RangeHigh directly; index 0 is the
  // primary, and it cannot be edited here.
  if (row < 1 || row > SecondaryCount()) return false;
  platform::ValuePromptRequest request;
  request.caption = "Modify the selected secondary image";
  request.message = "Weights, data dynamic range can be adjusted";
  request.label = {platform::FormatC("Weight(%d)", row), platform::FormatC("Low data range (%d) ", row),
                   platform::FormatC("High data range (%d) ", row), ""};
  // Only three fields are shown; the fourth label and value stay empty.
  request.showValue = {true, true, true, false};
  request.value = {std::to_string(Weight[row]), std::to_string(RangeLow[row]), std::to_string(RangeHigh[row]), ""};
  for (;;) {
    // A cancel at the prompt, or at the error message below, returns false with no value applied.
    if (platform::AskValues(request) != platform::kIdOk) return false;
    const int64_t weight = PromptNumber(request.value[0]), low = PromptNumber(request.value[1]),
                  high = PromptNumber(request.value[2]);
    const std::string error = CheckLayerValues(weight, low, high);
    if (error.empty()) {
      // The checks bound weight to 1..255 and low and high to 0..65535, so narrowing to int32_t
      // keeps the values.
      ApplyLayerValues(row, int32_t(weight), int32_t(low), int32_t(high));
      return true;
    }
    if (platform::MessageBox(error + "Give other values? ", "Error!", platform::MsgButtons::kOkCancel,
                             platform::MsgIcon::kNone, 1, owner) != platform::kIdOk)
      return false;
  }
}
