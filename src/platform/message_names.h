// Registered message names: a process-wide table that gives each message name one id. The messages
// themselves travel between windows in the toolkit layer (platform/qt/window_messages.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

// Ids of registered names lie in this range, clear of every fixed message number a caller might use.
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// The id of a message name: equal names (case matters) give equal ids for the life of the process.
// Safe from any thread and during static initialisation. 0 for an empty name or a full table.
uint32_t RegisterWindowMessage(std::string_view name);
// The name an id was registered under; empty when the id is not registered.
std::string WindowMessageName(uint32_t id);

}  // namespace platform
