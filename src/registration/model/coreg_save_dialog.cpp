// The rules of "Save images after registration": which choices the loaded data allow, and the checks
// of OK.
#include "platform/prompts.h"
#include "registration/model/coreg_save.h"

namespace reg3d {

// Index i is the combination type stored in options_.combination; index 0, "No", means no combined
// image is made.
const char* const kCombinationItems[5] = {"No", "Diff:  Tar - Ref", "Ratio: Tar / Ref ", "Sum:   Tar + Ref ",
                                          "Mean:  (Tar+Ref)/2)"};
const char* const kNotCombinableText = "The loaded volumes are not suited for calculating combined images";
const char* const kNothingToSaveText = "Please select first which file to save.";
const char* const kBothSidesForDiffText =
    "To save difference image from original data, both target and reference images need to be saved. \nCheck "
    "these options and continue?  ";
const char* const kFolderNotAbsoluteText =
    "Please give the output folder as a full path (starting with \"/\"), or choose it with \"...\".";
const char* const kTiffInsteadText =
    "Given output file format ignored (TIFF will be used instead): original data range (16-bit) is chosen. "
    "\nContinue?";

namespace {
// Falls back to the first item instead of clamping: Within(3, 2) gives 0, Within(-1, 1) gives 0,
// Within(1, 1) gives 1.
int32_t Within(int32_t value, int32_t last) { return value < 0 || value > last ? 0 : value; }
// Only a leading "/" counts as a full path, so an empty folder is not absolute.
bool Absolute(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }
}  // namespace

CoRegSaveDialog::CoRegSaveDialog(const CoRegSaveFlags& flags, const SaveCoRegOptions& options,
                                 const std::string& folder)
    : flags_(flags), options_(options), saveReference_(options.saveReference > 0), folder_(folder) {
  c_.regionIndex = Within(options_.region, 1);
  // The resolution the session saved at last, where the data offer a choice.
  options_.resolution = flags_.downsized ? Within(options_.resolution, 1) : 0;
  // The number of items sets what ResolutionChanged accepts: with one item only index 0 is valid.
  c_.resolutionItems = flags_.downsized
                           ? std::vector<std::string>{"As loaded (downsized)", "Original (reslice from disk!)"}
                           : std::vector<std::string>{"As loaded (no resizing)"};
  c_.resolutionIndex = options_.resolution;
  c_.rangeIndex = Within(options_.range, 1);
  c_.formatIndex = Within(options_.format, 2);
  c_.basisItems = flags_.acAvailable ? 2 : 1;
  c_.folder = folder_;
  c_.targetChecked = saveTarget_;
  // The reference as stored, also beside a side of several channels; a combination needs a pair that can
  // be combined.
  if (options_.combination > 4 || options_.combination < 0 || !saveReference_ || !flags_.combinable)
    options_.combination = 0;
  c_.referenceChecked = saveReference_;
  c_.referenceEnabled = true;
  c_.combinationEnabled = flags_.combinable;
  c_.combinationIndex = options_.combination;
  if (basis_ < 0 || basis_ > 1 || !flags_.acAvailable) basis_ = 0;
  c_.basisEnabled = flags_.acAvailable;
  c_.basisIndex = basis_;
  // The basis row is shown only beside a real combination (1..4), never for "No".
  c_.basisVisible = flags_.combinable && options_.combination >= 1 && options_.combination <= 4;
  // Opened at the original resolution, the dialog is as if that resolution had just been chosen: the
  // pair may not allow a reference there.
  if (options_.resolution == 1) ApplyAllowed();
}

// At loaded resolution a combinable pair is enough; at original resolution the original pixel
// sizes must also match on each axis.
bool CoRegSaveDialog::Allowed() const {
  return options_.resolution == 0 ? flags_.combinable : flags_.combinable && flags_.samePixelSize;
}

// Turning a reference off is one-way here: when allowed again, the controls are re-enabled but the
// reference stays unchecked and the combination stays "No".
void CoRegSaveDialog::ApplyAllowed() {
  const bool allowed = Allowed();
  if (!allowed) {
    c_.referenceChecked = false;
    c_.combinationIndex = 0;
    options_.combination = 0;
  }
  c_.referenceEnabled = allowed;
  c_.combinationEnabled = allowed;
  c_.noteVisible = !allowed;
  c_.basisVisible = allowed && c_.combinationIndex >= 1 && c_.combinationIndex <= 4;
}

void CoRegSaveDialog::ResolutionChanged(int32_t selection) {
  // Without downsizing the last index is 0, so a selection of 1 falls back to 0.
  options_.resolution = Within(selection, int32_t(c_.resolutionItems.size()) - 1);
  c_.resolutionIndex = options_.resolution;
  ApplyAllowed();
}

void CoRegSaveDialog::CombinationChanged(int32_t selection) {
  // A negative selection (nothing picked) leaves every choice as it was.
  if (selection < 0) return;
  if (!flags_.combinable) {
    platform::MessageBox(kNotCombinableText, "Attention", platform::MsgButtons::kOk);
    options_.combination = 0;
    c_.combinationIndex = 0;
    // Disabling the list keeps the refused choice from being picked again.
    c_.combinationEnabled = false;
    c_.basisVisible = false;
    return;
  }
  if (selection >= 1 && selection <= 4) {
    if (basis_ < 0 || basis_ > 1 || !flags_.acAvailable) basis_ = 0;
    c_.basisVisible = true;
  } else {
    c_.basisVisible = false;
  }
  c_.basisIndex = basis_;
  c_.basisEnabled = flags_.acAvailable;
  // An index outside 0..4, e.g. 5, becomes 0 ("No").
  options_.combination = Within(selection, 4);
  c_.combinationIndex = options_.combination;
}

void CoRegSaveDialog::BasisChanged(int32_t selection) {
  // Without an attenuation range the basis is always gray values; with one, a negative selection
  // keeps the current basis.
  if (!flags_.acAvailable) {
    basis_ = 0;
    c_.basisEnabled = false;
  } else if (selection >= 0) {
    basis_ = Within(selection, 1);
  }
  c_.basisIndex = basis_;
}

void CoRegSaveDialog::FolderChosen(const std::string& folder) {
  c_.folder = folder;
  // "/data/out" becomes "/data/out/"; an empty answer stays empty and is later refused by Ok.
  if (!c_.folder.empty() && c_.folder.back() != '/') c_.folder += '/';
}

void CoRegSaveDialog::ReadChoices() {
  saveTarget_ = c_.targetChecked;
  // A checked but disabled reference is not saved, so ApplyAllowed's refusal holds even if the
  // window left the box checked.
  saveReference_ = c_.referenceEnabled && c_.referenceChecked;
  folder_ = c_.folder;
  // The window may write raw folder text through edit(), so the trailing "/" is added here as
  // well.
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  options_.format = Within(c_.formatIndex, 2);
  options_.range = Within(c_.rangeIndex, 1);
  options_.region = Within(c_.regionIndex, 1);
  options_.resolution = Within(c_.resolutionIndex, 1);
  options_.saveReference = saveReference_ ? 1 : 0;
}

bool CoRegSaveDialog::Ok() {
  ReadChoices();
  // The combination counts by its index, so any combination alone is enough; target unchecked,
  // reference unchecked and "No" gives 0 and is refused.
  if (int(saveTarget_) + options_.combination + int(saveReference_) < 1) {
    platform::MessageBox(kNothingToSaveText, "Attention!", platform::MsgButtons::kOk);
    return false;
  }
  // An empty or relative folder would be the program's working folder, wherever it was started.
  if (!Absolute(folder_)) {
    platform::MessageBox(kFolderNotAbsoluteText, "Attention!", platform::MsgButtons::kOk);
    return false;
  }
  // At original resolution the combination is made from the saved target and reference files, so
  // both must be written; OK checks both and goes on, Cancel keeps the dialog open.
  if (options_.resolution == 1 && flags_.downsized && options_.combination > 0 && !(saveTarget_ && saveReference_)) {
    if (platform::MessageBox(kBothSidesForDiffText, "Attention!", platform::MsgButtons::kOkCancel) !=
        platform::kIdOk)
      return false;
    c_.targetChecked = c_.referenceChecked = true;
    saveTarget_ = saveReference_ = true;
    options_.saveReference = 1;
  }
  // Original range with two 16-bit volumes forces TIFF whatever format was picked; declining keeps
  // the dialog open.
  if (options_.range == 1 && flags_.both16Bit &&
      platform::MessageBox(kTiffInsteadText, "Attention!", platform::MsgButtons::kOkCancel) != platform::kIdOk)
    return false;
  return true;
}

// Combination and reference are kept only when the pair can be combined at either resolution;
// otherwise the stored values stay for a later session with suitable data.
void KeepDialogChoices(const CoRegSaveDialog& d, SaveCoRegOptions& kept, std::string& lastSaveFolder) {
  const SaveCoRegOptions& o = d.options();
  if (d.flags().combinable && d.flags().samePixelSize) {
    kept.combination = o.combination;
    kept.saveReference = d.saveReference() ? 1 : 0;
  }
  // Without downsizing the dialog forces resolution 0, so the stored choice is left unchanged.
  if (d.flags().downsized) kept.resolution = o.resolution;
  kept.region = o.region;
  kept.range = o.range;
  kept.format = o.format;
  if (Absolute(d.folder())) lastSaveFolder = d.folder();
}

}  // namespace reg3d
