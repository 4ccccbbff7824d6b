// The program's command vocabulary: every command id with its owner, status-bar prompt and toolbar
// image; the main menu and the "Advanced" menu as rows; the accelerator table in its own order; the
// toolbar's slots. Menus, toolbar and keys of the main frame are all built from these tables, so a
// command is described once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Who answers a command. Each id has exactly one owner, so offering a command to view, document,
// frame and application in turn reaches the same handler whatever the order.
enum class CommandOwner { kView, kDocument, kFrame, kApplication, kFramework, kNone };

struct CommandEntry {
  int32_t id;
  CommandOwner owner;
  const char* prompt;      // status-bar text, then "\n" and the tooltip (which may be missing)
  const char* image;       // toolbar image name, or null
};

// Rows of a menu: an id with its text, or one of the markers below.
inline constexpr int32_t kMenuSeparator = 0;
inline constexpr int32_t kMenuPopup = -1;  // opens a popup titled `text`; rows up to kMenuEnd belong to it
inline constexpr int32_t kMenuEnd = -2;
struct MenuRow {
  int32_t id;
  const char* text;  // verbatim; the part after "\t" is the shortcut column
};

// One row of the accelerator table. `key` is a Qt key combination (modifiers | key).
struct AcceleratorEntry {
  int number;  // 1-based position in the table
  uint32_t key;
  int32_t id;
};

// What a key does once the table is resolved: issue `id`, or (id 0) swallow the key.
struct KeyBinding {
  uint32_t key;
  int32_t id;
};

inline constexpr int32_t kToolbarSeparator = 0;

namespace command_table {

std::span<const CommandEntry> Commands();
std::span<const MenuRow> MainMenu();      // three top-level popups
std::span<const MenuRow> AdvancedMenu();  // a flat list, inserted as "Advanced"
std::span<const AcceleratorEntry> Accelerators();
std::span<const int32_t> ToolbarSlots();

// The entry of an id, or null.
const CommandEntry* Find(int32_t id);
// The prompt's status-bar part and tooltip part; a prompt without "\n" is its own tooltip.
std::string StatusTip(const CommandEntry& entry);
std::string ToolTip(const CommandEntry& entry);

// The keys that act, in table order. The first entry of a key wins; the clipboard and undo keys and the
// key of the framework's document save are left to the widgets; keys of ids without a handler are
// swallowed (id 0) so that they do nothing, as in the table.
std::vector<KeyBinding> ResolveKeys();

// Ids without a handler at all: issuing them does nothing.
bool HasNoHandler(int32_t id);

}  // namespace command_table
