/*
 * Keeps the command vocabulary in static arrays and hands them out as spans over those arrays.
 * Find looks an id up in kCommands. StatusTip and ToolTip split an entry's prompt at its first
 * newline. HasNoHandler and ResolveKeys join the accelerator table with kCommands to produce the
 * key bindings that act. Menu rows nest by popup and end markers, while toolbar slots use 0 for a
 * separator.
 */
#include "app/command_table.h"

#include <Qt>
#include <algorithm>
#include <set>

namespace {

// ORs the modifier bits with the key code, giving Qt's value for a key combination. For example,
// Key(Qt::Key_O, kCtrl) is ControlModifier | Key_O, and a key with no modifier is its bare code.
// Being constexpr, it can be evaluated while the tables are initialised.
constexpr uint32_t Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  return static_cast<uint32_t>(modifiers.toInt()) | static_cast<uint32_t>(key);
}
// Shorthands for the accelerator table below.
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
// The keypad modifier changes the combined value, so Key(Qt::Key_Plus, kPad) matches only the
// keypad plus, not the plus on the main keys.
constexpr Qt::KeyboardModifiers kPad = Qt::KeypadModifier;

// clang-format off
const CommandEntry kCommands[] = {
    {32799, CommandOwner::kFrame, "Start/stop animation (SPACE)\nToggle animation (SPACE)", "animation"},
    {32853, CommandOwner::kFrame, "Reverse animation (TAB)\nReverse animation (TAB)", nullptr},
    {32928, CommandOwner::kFrame, "Enable/disable  link-function to another Pallaskop session ", nullptr},
    {57601, CommandOwner::kFrame, "Open dataset (Ctrl+O)\nOpen dataset  (Ctrl+O)", "open"},
    {32931, CommandOwner::kFrame, "Open recent files\nOpen recent files ", nullptr},
    {32826, CommandOwner::kFrame, "Load for 3D viewing\nLoad for 3D viewing", "load_3d"},
    {32935, CommandOwner::kFrame, "Rename, copy, or shift current dataset", nullptr},
    {32905, CommandOwner::kFrame, "Register two 2D images ", nullptr},
    {32907, CommandOwner::kFrame, "Register two 3D volumes ", nullptr},
    {32937, CommandOwner::kFrame, "Sort based on intensity curve from a given region  ", nullptr},
    {32933, CommandOwner::kFrame, "Multi-VOI function   \nMultiple VOI function ", nullptr},
    {32810, CommandOwner::kFrame, "Select a volume-of-interest to save\nSelect a volume-of-interest to save", nullptr},
    {32802, CommandOwner::kFrame, "Save current coronal(X-Z) image as a single file\nSave current coronal(X-Z) image as a single file", nullptr},
    {32806, CommandOwner::kFrame, "Save the current sagittal(Z-Y) image as a single image\nSave the current sagittal(Z-Y) image as a single image", nullptr},
    {32857, CommandOwner::kFrame, "Save current image after processing", nullptr},
    {32804, CommandOwner::kFrame, "Save the coronal(X-Z) images in a new dataset\nSave the coronal(X-Z) images in a new dataset", nullptr},
    {32808, CommandOwner::kFrame, "Save the sagittal(Z-Y) images as a new dataset\nSave the sagittal(Z-Y) images as a new dataset", nullptr},
    {32855, CommandOwner::kFrame, "Save (processed) images in a new dataset", nullptr},
    {32896, CommandOwner::kFrame, "Save screen or a series of screen images \nSave screen or a series of screen images ", nullptr},
    {57665, CommandOwner::kFramework, "Quit the application; prompts to save documents\nExit", nullptr},
    {32777, CommandOwner::kView, "Zoom in (+)\nZoom in (+)", "zoom_in"},
    {32778, CommandOwner::kView, "Zoom out ( - )\nZoom out ( - )", "zoom_out"},
    {32779, CommandOwner::kView, "Fit on screen ( * )\nFit on screen ( * )", "fit_on_screen"},
    {32780, CommandOwner::kView, "Actual size ( = )\nActual size ( = )", "actual_size"},
    {32865, CommandOwner::kView, "Reset any rotation\nReset any rotation", nullptr},
    {32938, CommandOwner::kFrame, "Rotate the (highlighted) view to left by 1 rotation step\nRotate the (highlighted) view to left by 1 rotation step", nullptr},
    {32939, CommandOwner::kFrame, "Rotate the (highlighted) view to right by 1 rotation step\nRotate the (highlighted) view to right by 1 rotation step", nullptr},
    {32914, CommandOwner::kFrame, "Rotate the (highlighted) view to left by 10 rotation step\nRotate the (highlighted) view to left by 10 rotation step", nullptr},
    {32916, CommandOwner::kFrame, "Rotate the (highlighted) view to right by 10 rotation step\nRotate the (highlighted) view to right by 10 rotation step", nullptr},
    {32866, CommandOwner::kView, "Rotate the (hightlighted) view 90 deg left\nRotate the (hightlighted) view 90 deg left", nullptr},
    {32944, CommandOwner::kView, "Rotate the (hightlighted) view 90 deg right\nRotate the (hightlighted) view 90 deg right", nullptr},
    {32867, CommandOwner::kView, "Rotate the (highlighted) view 180 deg\nRotate the (highlighted) view 180 deg", nullptr},
    {32869, CommandOwner::kView, "Rotate to any given orientation\nRotate to any given orientation", nullptr},
    {32900, CommandOwner::kFrame, "Shift the (highlighted) view to left by 1 step\nShift the (highlighted) view to left by 1 step", nullptr},
    {32911, CommandOwner::kFrame, "Shift the (highlighted) view to right by 1 step\nShift the (highlighted) view to right by 1 step", nullptr},
    {32912, CommandOwner::kFrame, "Shift the (highlighted) view up by 1 step\nShift the (highlighted) view up by 1 step", nullptr},
    {32913, CommandOwner::kFrame, "Shift the (highlighted) view down by 1 step\nShift the (highlighted) view down by 1 step", nullptr},
    {32893, CommandOwner::kView, "Navigate to a given point or a given slice\nNavigate to a given point or a given slice", nullptr},
    {32924, CommandOwner::kFrame, "Show/hide VOI for saving   (Ctrl+Shift+V)\nShow/hide VOI for saving   (Ctrl+Shift+V)", nullptr},
    {32846, CommandOwner::kView, "Hand-mode on/off (Ctrl+H)\nHand-mode on/off (Ctrl+H)", "hand_mode"},
    {32844, CommandOwner::kDocument, "Add current position as  3D-distance reference point\nAdd current position as  3D-distance reference point", "distance_point"},
    {32863, CommandOwner::kDocument, "View 3D-distance reference points.\nView 3D-distance reference points.", nullptr},
    {32781, CommandOwner::kDocument, "Switch between VOI and whole image mode \nSwitch between VOI and whole image mode", nullptr},
    {32774, CommandOwner::kFrame, "Show/Hide coronal(X-Z) view \nShow/Hide coronal(X-Z) view", nullptr},
    {32776, CommandOwner::kFrame, "Show/hide sagittal(Z-Y) view\nShow/Hide sagittal(Z-Y) view", nullptr},
    {32829, CommandOwner::kFrame, "Show/hide the main control window\nShow/hide the main control window", nullptr},
    {32814, CommandOwner::kFrame, "Show/Hide the 3D navigator\nShow/Hide the 3D navigator", "navigator_3d"},
    {32793, CommandOwner::kFrame, "Show/Hide profiling window: draw profile with right mouse button\nShow/Hide profiling window: draw profile with right mouse button", nullptr},
    {32811, CommandOwner::kFrame, "Show detailed information of current dataset/image\nShow detailed information of current dataset/image", "about_dataset"},
    {59393, CommandOwner::kFramework, "Show or hide the status bar\nToggle StatusBar", nullptr},
    {59392, CommandOwner::kFramework, "Show or hide the toolbar\nToggle ToolBar", nullptr},
    {32795, CommandOwner::kFrame, "Define customed behavor when loading a dataset", nullptr},
    {32797, CommandOwner::kFrame, "Define customed behavor when viewing a dataset", nullptr},
    {32927, CommandOwner::kFrame, "Preferences for annotation ", nullptr},
    {32934, CommandOwner::kFrame, "Modify windows layout, such as status bar ", nullptr},
    {32883, CommandOwner::kFrame, "Change image-overlay options for current images ", nullptr},
    {32819, CommandOwner::kDocument, "Represent a pixel value in attenuation coefficient(1/mm) \nRepresent a pixel value in attenuation coefficient(1/mm)", nullptr},
    {32821, CommandOwner::kDocument, "Represent a pixel value in Hounsfield unit\nRepresent a pixel value in Hounsfield unit", nullptr},
    {32823, CommandOwner::kDocument, "Represent a pixel value in grey value\nRepresent a pixel value in grey value", nullptr},
    {57667, CommandOwner::kFramework, "List Help topics\nHelp Topics", nullptr},
    {57664, CommandOwner::kApplication, "Display program information, version number and copyright\nAbout", nullptr},
    {32873, CommandOwner::kFrame, "Extract ball positions for calibration procedure", nullptr},
    {32881, CommandOwner::kFrame, "Apply thermal shifts if available\nApply thermal shifts if available", nullptr},
    {32897, CommandOwner::kFrame, "Save current dataset in a raw format with a text file", nullptr},
    {32877, CommandOwner::kFrame, "Convert between TarVolt data format and other user defined format", nullptr},
    {32899, CommandOwner::kFrame, "Zoom and save image with given pixel size", nullptr},
    {32902, CommandOwner::kFrame, "Rename or copy a dataset", nullptr},
    {32901, CommandOwner::kFrame, "Various test functions only ", nullptr},
    {32868, CommandOwner::kView, nullptr, nullptr},
    {32800, CommandOwner::kFrame, nullptr, nullptr},
    {32915, CommandOwner::kFrame, nullptr, nullptr},
    {57669, CommandOwner::kFramework, "Display help for clicked on buttons, menus and windows\nHelp", "context_help"},
    {57670, CommandOwner::kFramework, "Display help for current task or command\nHelp", nullptr},
    {57680, CommandOwner::kFramework, "Switch to the next window pane\nNext Pane", nullptr},
    {57681, CommandOwner::kFramework, "Switch back to the previous window pane\nPrevious Pane", nullptr},
    {57603, CommandOwner::kFramework, "Save the active document\nSave", nullptr},
    {57634, CommandOwner::kFramework, "Copy the selection and put it on the Clipboard\nCopy", nullptr},
    {57635, CommandOwner::kFramework, "Cut the selection and put it on the Clipboard\nCut", nullptr},
    {57637, CommandOwner::kFramework, "Insert Clipboard contents\nPaste", nullptr},
    {57643, CommandOwner::kFramework, "Undo the last action\nUndo", nullptr},
    {32908, CommandOwner::kNone, nullptr, nullptr},
    {32909, CommandOwner::kNone, nullptr, nullptr},
    {32917, CommandOwner::kNone, nullptr, nullptr},
    {32918, CommandOwner::kNone, nullptr, nullptr},
    {32919, CommandOwner::kNone, nullptr, nullptr},
    {32920, CommandOwner::kNone, nullptr, nullptr},
};

// Each kMenuPopup is closed by a matching kMenuEnd, and popups nest. "Save ..." sits inside
// "&Actions", "Rotate/Shift Operations ..." inside "&View", and "Change image unit to ..." inside
// "&Options". The three top-level popups close at their last kMenuEnd, so adding a popup needs its
// own end row to keep the pairs balanced.
const MenuRow kMainMenu[] = {
    {kMenuPopup, "&Actions"},
    {32799, "Animation\tSPACE"},
    {32853, "Animation Reverse\tTAB"},
    {kMenuSeparator, nullptr},
    {32928, "Enable Link Function"},
    {kMenuSeparator, nullptr},
    {57601, "&Open...\tCtrl+O"},
    {32931, "Open Recent ... "},
    {32826, "Load For 3D Viewing"},
    {kMenuSeparator, nullptr},
    {32935, "Rename/Copy/Shift Dataset"},
    {kMenuSeparator, nullptr},
    {32905, "2D Registration"},
    {32907, "3D Registration"},
    {kMenuSeparator, nullptr},
    {32937, "Image-based Sorting On a Listmode Scan"},
    {32933, "Draw/Save Multiple Volume Of Interest(VOI)"},
    {kMenuSeparator, nullptr},
    {kMenuPopup, "Save ..."},
    {32810, "Select a VOI to Save ... "},
    {kMenuSeparator, nullptr},
    {32802, "Coronal(X-Z) Image As a Single Image"},
    {32806, "Sagittal(Z-Y) Image As a Single Image"},
    {32857, "Transaxial(X-Y) Image As a Single Image"},
    {kMenuSeparator, nullptr},
    {32804, "Coronal(X-Z) Images As a Dataset"},
    {32808, "Sagittal(Z-Y) Images As a Dataset"},
    {32855, "Transaxial(X-Y) Images As a Dataset"},
    {kMenuSeparator, nullptr},
    {32896, "Screen Display ..."},
    {kMenuEnd, nullptr},
    {kMenuSeparator, nullptr},
    {57665, "E&xit"},
    {kMenuEnd, nullptr},
    {kMenuPopup, "&View"},
    {32777, "Zoom In \t+"},
    {32778, "Zoom Out \t-"},
    {32779, "Fit on Screen \t*"},
    {32780, "Actual Size\t="},
    {kMenuSeparator, nullptr},
    {kMenuPopup, "Rotate/Shift Operations ..."},
    {32865, "Reset Rotation                 \tCtrl+left DbClick"},
    {32938, "Rotate Left (1x)                                    \tCtrl + <--"},
    {32939, "Rotate Right (1x)                           \tCtrl + --> "},
    {32914, "Rotate Left(10x)                             \tCtrl Shift + <--"},
    {32916, "Rotate Right(10x)                         \tCtrl Shift + --> "},
    {32866, "Rotate 90 Deg Left "},
    {32944, "Rotate 90 Deg Right"},
    {32867, "Rotate 180 Deg "},
    {32869, "Rotate to Any Orientation ... "},
    {kMenuSeparator, nullptr},
    {32900, "Shift Left                          \t Shift + <--"},
    {32911, "Shift Right                        \tShift + --> "},
    {32912, "Shift Up                           \tShift + up arrow "},
    {32913, "Shift Down                     \tShift + down arrow "},
    {kMenuEnd, nullptr},
    {32893, "&Navigate to ...\tCtrl + N"},
    {kMenuSeparator, nullptr},
    {32924, "Single Volume of Interest (VOI) \tCtrl + Shift + V"},
    {kMenuSeparator, nullptr},
    {32846, "Hand-mode  Scrolling\tCtrl + H"},
    {kMenuSeparator, nullptr},
    {32844, "Add a 3D-distance Reference Point"},
    {32863, "View 3D-distance Reference Points"},
    {kMenuSeparator, nullptr},
    {32781, "VOI Viewing Mode"},
    {kMenuSeparator, nullptr},
    {32774, "Show/Hide Coronal(X-Z) View"},
    {32776, "Show/Hide Sagittal(Z-Y) View"},
    {kMenuSeparator, nullptr},
    {32829, "Show/Hide Control Window"},
    {32814, "Show/Hide 3D Navigator Window"},
    {32793, "Show/Hide Profiling Window"},
    {kMenuSeparator, nullptr},
    {32811, "About Dataset/Image"},
    {kMenuSeparator, nullptr},
    {59393, "&Status Bar"},
    {59392, "&Toolbar"},
    {kMenuEnd, nullptr},
    {kMenuPopup, "&Options"},
    {32795, "Preferences at Loading/Saving"},
    {32797, "Preferences at Viewing"},
    {32927, "Preferences Annotation"},
    {32934, "Preferences Layout"},
    {kMenuSeparator, nullptr},
    {32883, "Change Image-overlay Options ..."},
    {kMenuSeparator, nullptr},
    {kMenuPopup, "Change image unit to ..."},
    {32819, "Attenuation Coefficient(1/mm)"},
    {32821, "Hounsfield Unit(HU)"},
    {32823, "Grey Value"},
    {kMenuEnd, nullptr},
    {kMenuSeparator, nullptr},
    {57667, "&Help Topics"},
    {kMenuSeparator, nullptr},
    {57664, "&About Pallaskop..."},
    {kMenuEnd, nullptr},
};

// A flat list with no popup, separator or end markers. Every id in it has a rule in
// FrameCommandUpdate that enables it either always or under its own conditions.
const MenuRow kAdvancedMenu[] = {
    {32873, "Calibration (3-ball)  Pre-processing "},
    {32881, "Apply Thermal Shift Automatically"},
    {32897, "Save As Raw Data"},
    {32877, "Open Other Data Format"},
    {32899, "Zoom Volume Dataset"},
    {32902, "Rename/Copy Dataset"},
    {32901, "Test Only"},
};

// `number` counts the rows from 1, matching their position. Ctrl+Shift+Up appears twice, at 17 and
// 31; ResolveKeys keeps the first, which is a kNone id, so that key is swallowed and 32915 gets no
// key. Ctrl+C and Ctrl+Insert both name 57634, and keys 17 to 20, 25 and 26 name kNone ids.
const AcceleratorEntry kAccelerators[] = {
    {1, Key(Qt::Key_Space), 32799},
    {2, Key(Qt::Key_Tab), 32853},
    {3, Key(Qt::Key_F1, kShift), 57669},
    {4, Key(Qt::Key_C, kCtrl), 57634},
    {5, Key(Qt::Key_Insert, kCtrl), 57634},
    {6, Key(Qt::Key_Delete, kShift), 57635},
    {7, Key(Qt::Key_X, kCtrl), 57635},
    {8, Key(Qt::Key_V, kCtrl), 57637},
    {9, Key(Qt::Key_Insert, kShift), 57637},
    {10, Key(Qt::Key_Backspace, Qt::AltModifier), 57643},
    {11, Key(Qt::Key_Z, kCtrl), 57643},
    {12, Key(Qt::Key_9, kCtrl), 32800},
    {13, Key(Qt::Key_E, kCtrlShift | Qt::AltModifier), 32800},
    {14, Key(Qt::Key_O, kCtrl), 57601},
    {15, Key(Qt::Key_S, kCtrl), 57603},
    {16, Key(Qt::Key_F1), 57670},
    {17, Key(Qt::Key_Up, kCtrlShift), 32917},
    {18, Key(Qt::Key_Down, kCtrlShift), 32918},
    {19, Key(Qt::Key_PageUp, kCtrlShift), 32919},
    {20, Key(Qt::Key_PageDown, kCtrlShift), 32920},
    {21, Key(Qt::Key_Left, kCtrlShift), 32914},
    {22, Key(Qt::Key_Right, kCtrlShift), 32916},
    {23, Key(Qt::Key_Down, kShift), 32913},
    {24, Key(Qt::Key_Left, kShift), 32900},
    {25, Key(Qt::Key_PageDown, kShift), 32909},
    {26, Key(Qt::Key_PageUp, kShift), 32908},
    {27, Key(Qt::Key_Right, kShift), 32911},
    {28, Key(Qt::Key_Up, kShift), 32912},
    {29, Key(Qt::Key_F6), 57680},
    {30, Key(Qt::Key_F6, kShift), 57681},
    {31, Key(Qt::Key_Up, kCtrlShift), 32915},
    {32, Key(Qt::Key_Asterisk, kPad), 32779},
    {33, Key(Qt::Key_H, kCtrl), 32846},
    {34, Key(Qt::Key_N, kCtrl), 32893},
    {35, Key(Qt::Key_Equal), 32780},
    {36, Key(Qt::Key_V, kCtrlShift), 32924},
    {37, Key(Qt::Key_Plus, kPad), 32777},
    {38, Key(Qt::Key_Minus, kPad), 32778},
    {39, Key(Qt::Key_Left, kCtrl), 32938},
    {40, Key(Qt::Key_Right, kCtrl), 32939},
};

// Zeros are separators: 12 commands in 5 groups. Each command here has an image name in kCommands.
const int32_t kToolbarSlots[] = {57601, 32799, kToolbarSeparator, 32826, 32814, 32844, kToolbarSeparator,
                                 32777, 32778, 32779, 32780, 32846, kToolbarSeparator, 32811,
                                 kToolbarSeparator, 57669};
// clang-format on

// Keys the widgets keep: a text field's copy, cut, paste and undo. The framework document's save is not
// bound at all: a document opened from an image file would be written over that file.
bool LeftToWidgets(int32_t id) { return id == 57634 || id == 57635 || id == 57637 || id == 57643 || id == 57603; }

}  // namespace

namespace command_table {

// The spans take their size from the arrays, so adding a row needs no count. They stay valid for
// the whole run because they point into static data.
std::span<const CommandEntry> Commands() { return kCommands; }
std::span<const MenuRow> MainMenu() { return kMainMenu; }
std::span<const MenuRow> AdvancedMenu() { return kAdvancedMenu; }
std::span<const AcceleratorEntry> Accelerators() { return kAccelerators; }
std::span<const int32_t> ToolbarSlots() { return kToolbarSlots; }

// A linear scan that returns the first entry with that id. The pointer refers to the static table
// and never dangles; an unknown id gives null.
const CommandEntry* Find(int32_t id) {
  for (const CommandEntry& entry : kCommands)
    if (entry.id == id) return &entry;
  return nullptr;
}

// A null prompt gives an empty string. Without a newline, find returns npos and substr(0, npos)
// keeps the whole prompt. For example, "Open recent files\nOpen recent files " gives "Open recent
// files".
std::string StatusTip(const CommandEntry& entry) {
  const std::string prompt = entry.prompt ? entry.prompt : "";
  return prompt.substr(0, prompt.find('\n'));
}

// A prompt with no newline, such as "Save current image after processing", is its own tooltip. A
// null prompt gives an empty tooltip, and so would a prompt that ends in its newline.
std::string ToolTip(const CommandEntry& entry) {
  const std::string prompt = entry.prompt ? entry.prompt : "";
  const size_t split = prompt.find('\n');
  return split == std::string::npos ? prompt : prompt.substr(split + 1);
}

// True both for ids absent from kCommands and for entries owned by kNone, such as 32908.
bool HasNoHandler(int32_t id) {
  const CommandEntry* entry = Find(id);
  return !entry || entry->owner == CommandOwner::kNone;
}

// The result keeps table order, and each key appears in it at most once.
std::vector<KeyBinding> ResolveKeys() {
  std::vector<KeyBinding> keys;
  std::set<uint32_t> seen;
  for (const AcceleratorEntry& entry : kAccelerators) {
    // The key is claimed before the widget check. A key left to the widgets therefore still blocks
    // any later row with the same key.
    if (!seen.insert(entry.key).second) continue;  // an earlier entry binds the key
    // For example, row 4 (Ctrl+C to 57634) and row 15 (Ctrl+S to 57603) produce no binding at all.
    if (LeftToWidgets(entry.id)) continue;
    // Row 17 (Ctrl+Shift+Up to 32917, owned by kNone) becomes a binding with id 0, which swallows
    // the key. Row 14 (Ctrl+O) keeps 57601.
    keys.push_back({entry.key, HasNoHandler(entry.id) ? 0 : entry.id});
  }
  return keys;
}

}  // namespace command_table
