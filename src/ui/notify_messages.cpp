/*
 * Posts the widgets' change messages, with each 32-bit parameter sign-extended into the wider
 * message words.
 */
#include "ui/notify_messages.h"

void PostOrBroadcast(const QPointer<QObject>& target, uint32_t message, int32_t wParam, int32_t lParam) {
  // A QPointer reads as null once its object is destroyed, so an owner that is gone gets a
  // broadcast instead.
  if (target)
    platform::PostWindowMessage(target.data(), message, WParamOf(wParam), LParamOf(lParam));
  else
    platform::BroadcastWindowMessage(message, WParamOf(wParam), LParamOf(lParam));
}

bool PostToNotifyWindow(const QPointer<QObject>& target, uint32_t message, int32_t wParam, int32_t lParam) {
  if (!target) return false;
  return platform::PostWindowMessage(target.data(), message, WParamOf(wParam), LParamOf(lParam));
}
