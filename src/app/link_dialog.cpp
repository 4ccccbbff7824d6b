/*
 * Asks, in a modal value dialog, how this viewing session joins the link: initialise a session
 * with `c0`, wait for any session, or join the code typed in. The loop shows the dialog again
 * after an answer it turns down (both boxes checked, or the typed code equal to `c0` with Yes) and
 * ends with a code, or with nothing when the user cancels.
 */
#include "app/link_dialog.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/numbers.h"
#include "platform/qt/prompt_service.h"
#include "ui/ask_value_dlg.h"

std::optional<int32_t> AskLinkCode(int32_t c0, QWidget* owner) {
  CAskValueDlg ask(owner);
  ask.sCaption = "Link this viewing session with other sessions";
  ask.sMessage = "It requires same view mode (2D or 3D)";
  ask.bShowValue[0] = 1;
  ask.sLabel[0] = platform::FormatC("Join an existing session (e.g.: %d) ", c0);
  ask.bShowCheck[0] = ask.bShowCheck[1] = 1;
  ask.sCheckText[0] = platform::FormatC("Initialize a link session (%d)", c0);
  ask.sCheckText[1] = "Enable to wait for a session";
  while (ask.DoModal() == platform::kIdOk) {
    const bool initialise = ask.iCheck[0] != 0, wait = ask.iCheck[1] != 0;
    // Both boxes checked is ambiguous, so the warning is shown and the dialog opens again.
    if (initialise && wait) {
      platform::MessageBox("Please choose one of the options (initialize or enable-and-wait), not both.",
                           "Attention!", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, owner);
      continue;
    }
    if (initialise) return c0;
    if (wait) return 0;
    // Read as the C library reads an integer: an empty or non-numeric row is 0, waiting for any session;
    // the code is kept where it can be negated.
    const int32_t c = int32_t(std::clamp<long>(std::strtol(ask.sValue[0].c_str(), nullptr, 10), -INT32_MAX, INT32_MAX));
    // A typed code other than `c0` is joined, negated: "123" gives -123. An empty row gives 0, the
    // same answer as waiting, unless `c0` is 0.
    if (c != c0) return -c;
    // Typing `c0` itself would only start a new session. No takes it anyway as -c0, Yes opens the
    // dialog again, and anything else returns nothing.
    const int answer = platform::MessageBox(
        "You want to link to an existing session (code can be found at top of the program window). However, the "
        "given session code is not adjusted.\nThis is equivalent to starting a new session.\nTry again to specify a "
        "session to link to?",
        "Attention!", platform::MsgButtons::kYesNoCancel, platform::MsgIcon::kNone, 1, owner);
    if (answer == platform::kIdNo) return -c;
    if (answer != platform::kIdYes) return std::nullopt;
  }
  return std::nullopt;
}
