/*
 * Routes each program beep to the installed hook when one is set, otherwise to the toolkit's bell,
 * dropping pitch and length.
 */
#include "ui/beep.h"

#include <QApplication>

namespace {

BeepHook& Hook() {
  static BeepHook hook;
  return hook;
}

}  // namespace

void ProgramBeep(int frequencyHz, int durationMs) {
  if (Hook()) return Hook()(frequencyHz, durationMs);
  QApplication::beep();
}

BeepHook SetBeepHook(BeepHook hook) {
  BeepHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}
