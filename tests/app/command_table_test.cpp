/*
 * Checks the command vocabulary and its rules. Every id the menus, toolbar and accelerators issue
 * has one table entry with an owner. Sampled ids have fixed status texts, tooltips and menu texts.
 * Accelerators resolve to a fixed set of key bindings. FrameCommandUpdate enables and ticks
 * commands as expected for many CommandSnapshot states. K and BoundKeys build the key side, and
 * Doc and With build the snapshots the rule cases vary.
 */
#include "app/command_table.h"

#include <gtest/gtest.h>

#include <Qt>
#include <map>
#include <set>

#include "app/command_rules.h"

namespace {

// Qt keys and modifier flags use separate bits, so OR-ing them gives one code. For example, Ctrl+9
// is 0x04000000 | 0x39 = 0x04000039. Lookups below compare these codes with KeyBinding::key.
uint32_t K(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  return static_cast<uint32_t>(mods.toInt()) | static_cast<uint32_t>(key);
}

// Maps each resolved key to its id. emplace keeps the first binding and reports a key that comes
// twice as a failure.
std::map<uint32_t, int32_t> BoundKeys() {
  std::map<uint32_t, int32_t> keys;
  for (const KeyBinding& binding : command_table::ResolveKeys()) {
    EXPECT_TRUE(keys.emplace(binding.key, binding.id).second) << "key bound twice: " << binding.key;
  }
  return keys;
}

// Every id the menus, the toolbar and the keys issue has exactly one entry, so exactly one owner.
TEST(CommandTable, EveryIssuedIdHasOneEntry) {
  std::map<int32_t, int> entries;
  // Counts table entries per id. Any count other than one is reported with its id.
  for (const CommandEntry& entry : command_table::Commands()) ++entries[entry.id];
  for (const auto& [id, count] : entries) EXPECT_EQ(count, 1) << id;

  std::set<int32_t> issued;
  int popups = 0, ends = 0;
  for (auto menu : {command_table::MainMenu(), command_table::AdvancedMenu()}) {
    for (const MenuRow& row : menu) {
      // Only rows with positive ids count as issued. A command row must not appear twice across
      // both menus and must have text.
      if (row.id > 0) {
        EXPECT_TRUE(issued.insert(row.id).second) << "in two menu rows: " << row.id << " " << row.text;
        ASSERT_NE(row.text, nullptr) << row.id;
      }
      // Popups and ends are counted so the two totals can be compared, each popup needing an end.
      popups += row.id == kMenuPopup;
      ends += row.id == kMenuEnd;
    }
  }
  EXPECT_EQ(popups, 6);  // Actions, Save, View, Rotate/Shift, Options, image unit
  EXPECT_EQ(popups, ends);
  for (int32_t id : command_table::ToolbarSlots())
    if (id != kToolbarSeparator) issued.insert(id);
  for (const AcceleratorEntry& entry : command_table::Accelerators()) issued.insert(entry.id);
  // Every id issued by a menu, the toolbar or a key must be found in the table. An ownerless id
  // must be one the table reports as having no handler.
  for (int32_t id : issued) {
    const CommandEntry* entry = command_table::Find(id);
    ASSERT_NE(entry, nullptr) << id;
    // Menu and toolbar commands always reach a handler.
    if (entry->owner == CommandOwner::kNone) EXPECT_TRUE(command_table::HasNoHandler(id));
  }
  // The 40 accelerator entries here are what the 30 bound keys in the key test are counted from.
  EXPECT_EQ(command_table::Accelerators().size(), 40u);
  EXPECT_EQ(command_table::ToolbarSlots().size(), 16u);
}

TEST(CommandTable, TextsPromptsAndOwnersAsTheVocabularyHasThem) {
  struct Row {
    int32_t id;
    CommandOwner owner;
    const char* statusTip;
    const char* toolTip;
  };
  const Row rows[] = {
      {32799, CommandOwner::kFrame, "Start/stop animation (SPACE)", "Toggle animation (SPACE)"},
      {57601, CommandOwner::kFrame, "Open dataset (Ctrl+O)", "Open dataset  (Ctrl+O)"},
      {32933, CommandOwner::kFrame, "Multi-VOI function   ", "Multiple VOI function "},
      // Without a "\n" the prompt is its own tooltip.
      {32857, CommandOwner::kFrame, "Save current image after processing", "Save current image after processing"},
      {32777, CommandOwner::kView, "Zoom in (+)", "Zoom in (+)"},
      {32844, CommandOwner::kDocument, "Add current position as  3D-distance reference point",
       "Add current position as  3D-distance reference point"},
      {32823, CommandOwner::kDocument, "Represent a pixel value in grey value", "Represent a pixel value in grey value"},
      {59393, CommandOwner::kFramework, "Show or hide the status bar", "Toggle StatusBar"},
      {57664, CommandOwner::kApplication, "Display program information, version number and copyright", "About"},
      {32917, CommandOwner::kNone, "", ""},
  };
  // For each sampled id, the owner and both tips are checked against the row.
  for (const Row& r : rows) {
    const CommandEntry* entry = command_table::Find(r.id);
    ASSERT_NE(entry, nullptr) << r.id;
    EXPECT_EQ(entry->owner, r.owner) << r.id;
    EXPECT_EQ(command_table::StatusTip(*entry), r.statusTip) << r.id;
    EXPECT_EQ(command_table::ToolTip(*entry), r.toolTip) << r.id;
  }
  // Menu texts are gathered by id, with separators and ends skipped, so single items can be
  // compared below.
  std::map<int32_t, std::string> texts;
  for (auto menu : {command_table::MainMenu(), command_table::AdvancedMenu()})
    for (const MenuRow& row : menu)
      if (row.id != kMenuSeparator && row.id != kMenuEnd) texts[row.id == kMenuPopup ? -texts.size() : row.id] = row.text;
  // A menu text holds its key label after a tab. The padding spaces are part of the stored text.
  EXPECT_EQ(texts[32799], "Animation\tSPACE");
  EXPECT_EQ(texts[32938], "Rotate Left (1x)                                    \tCtrl + <--");
  EXPECT_EQ(texts[32900], "Shift Left                          \t Shift + <--");
  EXPECT_EQ(texts[32846], "Hand-mode  Scrolling\tCtrl + H");
  EXPECT_EQ(texts[32873], "Calibration (3-ball)  Pre-processing ");
  EXPECT_EQ(texts[57664], "&About Pallaskop...");
  // The toolbar in slot order.
  const std::vector<int32_t> toolbar(command_table::ToolbarSlots().begin(), command_table::ToolbarSlots().end());
  // Sixteen slots in order. The zero entries are slots without a command, skipped by the issued-id
  // check above.
  EXPECT_EQ(toolbar, (std::vector<int32_t>{57601, 32799, 0, 32826, 32814, 32844, 0, 32777, 32778, 32779, 32780, 32846,
                                           0, 32811, 0, 57669}));
}

TEST(CommandTable, KeysResolveAsTheTableOrders) {
  const std::map<uint32_t, int32_t> keys = BoundKeys();
  // -1 marks a key with no binding. 0 is a key that is bound but swallowed, which is what the next
  // expectations need.
  auto idOf = [&](uint32_t key) { return keys.count(key) ? keys.at(key) : -1; };
  const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  // Entry 17 wins over entry 31: Ctrl+Shift+Up is swallowed, 32915 has no key.
  EXPECT_EQ(idOf(K(Qt::Key_Up, ctrlShift)), 0);
  for (const KeyBinding& b : command_table::ResolveKeys()) EXPECT_NE(b.id, 32915);
  // Shift+PageDown is also bound to id 0, so it is taken by the table and reaches no command.
  EXPECT_EQ(idOf(K(Qt::Key_PageDown, Qt::ShiftModifier)), 0);
  // Saving over the opened image file is not bound; the clipboard and undo keys stay with text fields.
  for (uint32_t key : {K(Qt::Key_S, Qt::ControlModifier), K(Qt::Key_C, Qt::ControlModifier),
                       K(Qt::Key_V, Qt::ControlModifier), K(Qt::Key_Z, Qt::ControlModifier),
                       K(Qt::Key_Insert, Qt::ShiftModifier), K(Qt::Key_Backspace, Qt::AltModifier)})
    EXPECT_EQ(idOf(key), -1) << key;
  // Only the keypad plus zooms in. The same key code with KeypadModifier gives a different code
  // from the main keyboard's plus.
  EXPECT_EQ(idOf(K(Qt::Key_Plus, Qt::KeypadModifier)), 32777);
  EXPECT_EQ(idOf(K(Qt::Key_Equal)), 32780);
  EXPECT_EQ(idOf(K(Qt::Key_Plus)), -1);  // the main keyboard's "+" is not zoom
  EXPECT_EQ(idOf(K(Qt::Key_9, Qt::ControlModifier)), 32800);
  // Two key combinations lead to command 32800.
  EXPECT_EQ(idOf(K(Qt::Key_E, ctrlShift | Qt::AltModifier)), 32800);
  EXPECT_EQ(idOf(K(Qt::Key_Left, Qt::ShiftModifier)), 32900);
  EXPECT_EQ(idOf(K(Qt::Key_Right, ctrlShift)), 32916);
  EXPECT_EQ(idOf(K(Qt::Key_F1)), 57670);
  EXPECT_EQ(keys.size(), 30u);  // 40 entries less a repeated key and nine left to the widgets
}

// ---- enabling and ticking ----

CommandSnapshot Doc(int32_t mode) {
  // A document in the given mode. Every other field keeps its default, as in the no-document
  // snapshot.
  CommandSnapshot s;
  s.hasDocument = true;
  s.mode = mode;
  return s;
}

template <typename F>
CommandSnapshot With(CommandSnapshot s, F change) {
  change(s);
  return s;
}

TEST(CommandRules, EnabledAndTickedPerState) {
  const CommandSnapshot none;
  // The 3D base: mode 2, 100 slices and images, both side views shown and three orthogonal views.
  const CommandSnapshot loaded3D = With(Doc(2), [](auto& s) {
    s.loaded3D = true;
    s.loadedSlices = 100;
    s.coronalShown = s.sagittalShown = true;
    s.orthogonalViews = true;
    s.images = 100;
  });
  // The 2D base: mode 1, a series of 20 files and images.
  const CommandSnapshot series2D = With(Doc(1), [](auto& s) {
    s.filesFound = 20;
    s.images = 20;
  });
  struct Case {
    const char* what;
    int32_t id;
    CommandSnapshot state;
    bool enabled;
    bool checked;
  };
  // Enabled and checked are decided separately. "coronal view, no three views" is disabled yet
  // ticked, while "multi-VOI type 21 shown" has its pane visible and is still unticked. The
  // reading value picks which registration stays enabled: 11 keeps 32905, 10 keeps 32907, and 2
  // disables animation and Open. For Load 3D, type 18 needs shadow3D, type 41 needs rgb3D
  // (shadow3D is not enough), type 42 passes, type 50 fails, and one image or busy disables it.
  const Case cases[] = {
      // Without a document the animation is enabled and unticked; Open and Open Recent are enabled.
      {"no document: animation", 32799, none, true, false},
      {"no document: open", 57601, none, true, false},
      {"no document: open recent", 32931, none, true, false},
      {"no document: 2D registration", 32905, none, false, false},
      {"single image: animation", 32799, With(series2D, [](auto& s) { s.filesFound = 1; }), false, false},
      {"series: animation ticked", 32799, With(series2D, [](auto& s) { s.animating = true; }), true, true},
      {"reading: animation", 32799, With(loaded3D, [](auto& s) { s.reading = 2; }), false, false},
      {"reading: open", 57601, With(series2D, [](auto& s) { s.reading = 2; }), false, false},
      {"reverse while animating", 32853, With(series2D, [](auto& s) { s.animating = true; }), true, false},
      {"reverse at rest", 32853, series2D, false, false},
      {"link ticked in 3D", 32928, With(loaded3D, [](auto& s) { s.linkOn = true; }), true, true},
      {"link in 2D", 32928, With(series2D, [](auto& s) { s.linkOn = true; }), false, false},
      // Load for 3D: a cross-section or float TIFF series, not projections unless allowed, colour only with both.
      {"load 3D: cross sections", 32826,
       With(series2D, [](auto& s) { s.datasetType = 20, s.pathLength = 20; }), true, false},
      {"load 3D: single image", 32826,
       With(series2D, [](auto& s) { s.datasetType = 20, s.pathLength = 20, s.images = 1; }), false, false},
      {"load 3D: projections", 32826, With(series2D, [](auto& s) { s.datasetType = 18, s.pathLength = 20; }),
       false, false},
      {"load 3D: projections allowed", 32826,
       With(series2D, [](auto& s) { s.datasetType = 18, s.pathLength = 20, s.shadow3D = true; }), true, false},
      {"load 3D: colour", 32826,
       With(series2D, [](auto& s) { s.datasetType = 41, s.pathLength = 20, s.shadow3D = true; }), false, false},
      {"load 3D: colour allowed", 32826,
       With(series2D, [](auto& s) { s.datasetType = 41, s.pathLength = 20, s.rgb3D = true; }), true, false},
      {"load 3D: float TIFF series", 32826,
       With(series2D, [](auto& s) { s.datasetType = 42, s.pathLength = 20; }), true, false},
      {"load 3D: inconsistent series", 32826,
       With(series2D, [](auto& s) { s.datasetType = 50, s.pathLength = 20; }), false, false},
      {"load 3D: busy", 32826,
       With(series2D, [](auto& s) { s.datasetType = 20, s.pathLength = 20, s.busy = 1; }), false, false},
      // The registrations while the other one reads.
      {"2D registration, 2D reading", 32905, With(series2D, [](auto& s) { s.reading = 11; }), true, false},
      {"3D registration, 2D reading", 32907, With(series2D, [](auto& s) { s.reading = 11; }), false, false},
      {"2D registration, 3D reading", 32905, With(series2D, [](auto& s) { s.reading = 10; }), false, false},
      {"3D registration, 3D reading", 32907, With(series2D, [](auto& s) { s.reading = 10; }), true, false},
      // Multi-VOI: only types 20 and 23, unticked when disabled even with the pane shown.
      {"multi-VOI type 20 shown", 32933,
       With(loaded3D, [](auto& s) { s.datasetType = 20, s.multiVoiVisible = true; }), true, true},
      {"multi-VOI type 21 shown", 32933,
       With(loaded3D, [](auto& s) { s.datasetType = 21, s.multiVoiVisible = true; }), false, false},
      {"sorting: time-bin tif", 32937,
       With(series2D, [](auto& s) { s.extension = "TIF", s.timeBinName = true; }), true, false},
      {"sorting: list mode", 32937,
       With(series2D, [](auto& s) { s.extension = "tif", s.datasetType = 10, s.listMode = 1; }), true, false},
      {"sorting: bmp", 32937, With(series2D, [](auto& s) { s.extension = "bmp", s.timeBinName = true; }), false,
       false},
      {"rename: mode 4", 32935, With(Doc(4), [](auto& s) { s.pathLength = 20; }), false, false},
      // Saves: single images are disabled while animating, the series saves of 3D are not.
      {"coronal image", 32802, loaded3D, true, false},
      {"coronal image, animating", 32802, With(loaded3D, [](auto& s) { s.animating = true; }), false, false},
      {"coronal series, animating", 32804, With(loaded3D, [](auto& s) { s.animating = true; }), true, false},
      {"coronal series, coronal hidden", 32804, With(loaded3D, [](auto& s) { s.coronalShown = false; }), false,
       false},
      {"transaxial series, animating", 32855, With(series2D, [](auto& s) { s.animating = true; }), false, false},
      {"transaxial image in 2D", 32857, series2D, true, false},
      {"screen display", 32896, none, true, false},
      {"sagittal image, reading", 32806, With(loaded3D, [](auto& s) { s.reading = 2; }), false, false},
      {"sagittal series in 2D", 32808, series2D, false, false},
      {"transaxial series, one image", 32855, With(series2D, [](auto& s) { s.images = 1; }), false, false},
      {"VOI save in 2D", 32810, series2D, true, false},
      {"VOI save in VOI mode", 32810, With(loaded3D, [](auto& s) { s.mode = 3; }), false, false},
      {"rename in 3D", 32935, With(loaded3D, [](auto& s) { s.pathLength = 20; }), true, false},
      // Rotation and shift by mode.
      {"rotate 3D, no highlight", 32938, loaded3D, false, false},
      {"rotate 3D, highlighted", 32938, With(loaded3D, [](auto& s) { s.corHighlighted = true; }), true, false},
      {"rotate 3D reg, busy", 32939,
       With(Doc(5), [](auto& s) { s.traHighlighted = true, s.registration3DBusy = true; }), false, false},
      {"rotate 2D", 32914, series2D, true, false},
      {"rotate 2D reg, busy", 32916, With(Doc(4), [](auto& s) { s.registration2DBusy = true; }), false, false},
      {"rotate, no dataset", 32938, Doc(0), false, false},
      {"shift 2D without comparison", 32900, series2D, false, false},
      {"shift 2D reg, pane shown", 32911, With(Doc(6), [](auto& s) { s.registration2DVisible = true; }), true,
       false},
      {"shift 3D reg, no highlight", 32912, With(Doc(7), [](auto& s) { s.registration3DVisible = true; }), false,
       false},
      {"shift 3D reg", 32913,
       With(Doc(7), [](auto& s) { s.registration3DVisible = true, s.sagHighlighted = true; }), true, false},
      {"shift in 3D viewing", 32913, With(loaded3D, [](auto& s) { s.sagHighlighted = true; }), false, false},
      // Views and panes.
      {"single VOI ticked", 32924, With(loaded3D, [](auto& s) { s.singleVoi = 1; }), true, true},
      {"single VOI in VOI mode", 32924, With(loaded3D, [](auto& s) { s.mode = 3; }), false, false},
      {"coronal view", 32774, loaded3D, true, true},
      {"coronal view, no three views", 32774, With(loaded3D, [](auto& s) { s.orthogonalViews = false; }), false,
       true},
      {"sagittal view, 3D reg", 32776, Doc(5), true, false},
      {"sagittal view, 2D", 32776, series2D, false, false},
      {"control window", 32829, With(none, [](auto& s) { s.imageControlVisible = true; }), true, true},
      {"navigator", 32814, With(loaded3D, [](auto& s) { s.navigatorVisible = true; }), true, true},
      {"navigator, sagittal hidden", 32814, With(loaded3D, [](auto& s) { s.sagittalShown = false; }), false, false},
      {"profile, busy", 32793, With(series2D, [](auto& s) { s.profileVisible = true, s.busy = 1; }), true, false},
      {"about dataset, short path", 32811, With(series2D, [](auto& s) { s.pathLength = 3; }), false, false},
      {"overlay options", 32883, With(series2D, [](auto& s) { s.overlay = true; }), true, false},
      {"overlay options, no document", 32883, With(none, [](auto& s) { s.overlay = true; }), false, false},
      {"profile, no dataset", 32793, none, false, false},
      {"thermal shift", 32881, With(series2D, [](auto& s) { s.engineering = s.thermalShift = true; }), true, true},
      {"thermal shift, comparison", 32881,
       With(series2D, [](auto& s) { s.engineering = s.thermalShift = s.comparison = true; }), false, false},
      {"calibration", 32873, series2D, true, false},
      {"status bar", 59393, With(none, [](auto& s) { s.statusBarVisible = true; }), true, true},
  };
  for (const Case& c : cases) {
    // Each case must be decided by the rules. The enabled and ticked states are then compared,
    // with the case's label on failure.
    const CommandUpdate update = FrameCommandUpdate(c.id, c.state);
    EXPECT_TRUE(update.decided) << c.what;
    EXPECT_EQ(update.enabled, c.enabled) << c.what;
    EXPECT_EQ(update.checked, c.checked) << c.what;
  }
  // The loading/saving preferences decide nothing: their update only stops the animation.
  EXPECT_FALSE(FrameCommandUpdate(32795, loaded3D).decided);
}

}  // namespace
