// How the colour-scale and curve widgets tell their owners about a change: registered messages posted
// with 32-bit parameters (sign-extended, so -1 stays -1 in the wider message words), either to the
// owner's notify window or, where the message allows it, to every top-level window.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>

#include "platform/qt/window_messages.h"

// The message words of 32-bit parameters, and back.
inline platform::WParam WParamOf(int32_t value) {
  return static_cast<platform::WParam>(static_cast<platform::LParam>(value));
}
inline platform::LParam LParamOf(int32_t value) { return static_cast<platform::LParam>(value); }
inline int32_t Int32Of(platform::WParam word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }
inline int32_t Int32Of(platform::LParam word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }

// Posts to `target`, or to every top-level window when there is none.
void PostOrBroadcast(const QPointer<QObject>& target, uint32_t message, int32_t wParam, int32_t lParam);
// Posts to `target` only; nothing without one. True when posted.
bool PostToNotifyWindow(const QPointer<QObject>& target, uint32_t message, int32_t wParam, int32_t lParam);
