// The link dialog of "Enable Link Function": the user initialises a session with the clock's code,
// waits for any session or joins one by its code.
#pragma once

#include <cstdint>
#include <optional>

class QWidget;

// The code chosen: `c0` to initialise, 0 to wait, -c to join session c. Nothing when cancelled.
std::optional<int32_t> AskLinkCode(int32_t c0, QWidget* owner = nullptr);
