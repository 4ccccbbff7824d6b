// The program's beep: a tone of a frequency and length on Windows, the desktop's bell here (pitch and
// length are not reproduced). Tests install a hook that records the beeps instead.
#pragma once

#include <functional>

using BeepHook = std::function<void(int frequencyHz, int durationMs)>;

void ProgramBeep(int frequencyHz, int durationMs);
// Installs `hook` (an empty one restores the bell) and returns the previous hook.
BeepHook SetBeepHook(BeepHook hook);
