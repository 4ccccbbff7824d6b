// The multi-VOI pane without its widgets: the options kept in the registry, the rows the list shows, where
// "Add " puts a new VOI, labels and relabelling, "Shift all" and "Same VOI" when the user drags a box in
// the views, removing rows, and the names and label checks of saving every VOI as a dataset. The pane
// hands it a copy of the document's list and stores the result through the document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "voi_export/model/voi_list.h"

class QWidget;

// The pane's options (registry section "Preferences" of "Pallaskop").
struct MultiVoiOptions {
  std::string defaultLabel = "VOI";
  std::string lastUsedLabel;
  std::string defaultListPath;  // "<System folder>/PK_defaultMultiVOI.vlf" once read with a document
  bool useDefaultList = false;
  bool saveInSubFolder = true;
  bool keepPrefix = true;
  bool removeOriginals = false;
  bool createNavigation = false;
  bool shiftAllStored = false;
  bool sameSizeStored = false;
};

inline constexpr const char* kDefaultVoiListName = "PK_defaultMultiVOI.vlf";

// The default list in the System folder; "" without a folder (no document).
std::string DefaultVoiListPath(const std::string& systemFolder);
// Reads the options with `options` as defaults; `systemFolder` empty = no document (no default list). The
// default label read back is written again ("VOI" when empty). The use-default-list option stays on only
// while the default list exists.
void ReadMultiVoiOptions(MultiVoiOptions& options, const std::string& systemFolder);
// Writes the last-used label (`stem`), the seven switches and the default label.
void WriteMultiVoiOptions(const MultiVoiOptions& options, const std::string& stem);

// The options' "Use default VOI's at first loading" box after OK (`boxChecked`). Off switches the option off.
// On while the option was on and the default list exists changes nothing. Otherwise (switched on, or the
// list gone) the user is asked whether to configure the default list now: from `current`, or by choosing
// an existing list file, which is copied onto it (a file without VOIs is refused, the default kept). The
// option is then on when the default list exists.
void ConfigureDefaultVoiList(MultiVoiOptions& options, bool boxChecked, const VoiList& current, QWidget* owner);

// One row of the list: " %d* " for the current VOI; the description in full-resolution voxels.
struct MultiVoiRow {
  std::string index, label, description;
};

// The box the user drew in the three panes (left, top, right, bottom in pane image pixels).
struct DrawnVoiBox {
  int32_t origin[3] = {};
  int32_t size[3] = {};
};
DrawnVoiBox BoxFromSelection(const int32_t traRect[4], int32_t traHeight, const int32_t corRect[4],
                             int32_t corHeight);

class MultiVoiModel {
 public:
  MultiVoiOptions options;
  std::string stem = "VOI";
  bool autoLabel = true;
  bool shiftAll = false;
  bool sameVoi = false;
  int32_t current = -1;

  // Cuts the list's count at the first VOI with a size below 1 and gives the rows of the rest.
  std::vector<MultiVoiRow> Rows(VoiList& list) const;

  // Appends a VOI around the cross-hair `poi` (loaded-volume voxels) and returns its index, -1 when there is
  // no room. `fill` is the loaded dataset's geometry for a list without entries (none: no list can be made).
  // The first VOI is half the volume; later ones take the current (else the last) VOI's size and flag and sit
  // beside it when the cross-hair is inside it. Every axis is kept inside the volume.
  int32_t AddVoi(VoiList& list, const int32_t poi[3], const VoiListGeometry* fill) const;

  // Every VOI i becomes stem + (i + 1).
  void Relabel(VoiList& list) const;

  // Removes row `row` (later rows move up and, with automatic labelling, are relabelled); the row to show
  // afterwards, -1 when nothing was removed.
  int32_t Remove(VoiList& list, int32_t row);
  void RemoveAll(VoiList& list);

  // Takes a box drawn in the views into VOI `index`: with "Shift all" (several VOIs, X and Y sizes kept) the
  // others move by the same displacement, and the whole group, the dragged VOI too, stops on each axis where
  // one of them would keep no voxel inside the volume; with "Same VOI" a changed size is given to all.
  // False for an index outside the list.
  bool UpdateFromBox(VoiList& list, int32_t index, const DrawnVoiBox& box) const;

  // "Same VOI" switched on: equalise to the largest VOI (Yes) or to the current one (No, the largest when
  // there is none). The new state.
  bool SwitchSameVoi(VoiList& list, bool toLargest);
};

// ---- the label editor and the options' label ----

enum class LabelEditStep { kUnchanged, kAskRelabel, kSetLabel, kInvalid };
// What the editor does with a value and the "Automatic VOI label" box, given what it showed; `value` is
// trimmed in place and cut at a whole letter to what the record keeps (a label 15 bytes, a stem 14), and
// `message` receives the refusal. Lengths are counted in letters.
LabelEditStep CheckLabelEdit(std::string& value, bool autoBox, const std::string& shownValue, bool shownAuto,
                             std::string& message);
// The options' default label: leading blanks removed, up to 14 letters cut at a whole letter to 14 bytes;
// false (with "Invalid default VOI label. Please input again.") when empty or not a valid label with a
// number behind it.
bool CheckDefaultLabel(std::string& value, std::string& message);

// ---- saving every VOI ----

// The name a label gives its VOI's folder and files: the output label (trimmed, trailing underscores
// cut), and for a label that is not UTF-8 its bytes read as Windows-1252, written as UTF-8 (a byte that
// names no letter there becoming "_").
std::string VoiNameOfLabel(std::string_view label);
// The folder and output name (folder/prefix + "_" + name + "_", or folder/name + "_") of one VOI's dataset.
struct VoiOutputName {
  std::string folder, name;
};
VoiOutputName VoiOutputNameFor(const std::string& sourceFolder, const std::string& prefix, const std::string& label,
                               bool subFolder, bool keepPrefix);

// Compares every pair of labels by the names they give their outputs (VoiNameOfLabel, no case), so two
// labels that differ only in their encoding, or in bytes that both become "_", are equal. With messages
// the note lists the pairs and the result is their number; without, a later label of a pair becomes its
// label + "R", or its first letters + "R" + its 1-based number (within 15 bytes) while still equal, and
// 0 is returned.
int32_t CheckDuplicateLabels(VoiList& list, bool showMessages, std::string& note);

// 16-bit data are saved as TIFF (1); 8-bit data keep BMP (0) or JPEG (2) and are PNG (3) otherwise.
int32_t VoiOutputFileType(bool sixteenBit, const std::string& sourceExtension);

// The busy text of the automatic task at start-up: what it will use and do ("/m0" mode 1, "/m1" mode 2).
struct AutoTaskRequest {
  std::string listFile;      // the path after "/m0" or "/m1"
  std::string currentFile;   // the dataset's image
  int32_t digits = 4;
  bool useDefaultList = false;
  std::string defaultListPath;
  int32_t mode = 1;
  bool removeOriginals = false;
  bool exitAfter = false;
};
std::string AutoMultiVoiBusyText(const AutoTaskRequest& request);
