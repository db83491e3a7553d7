// Window activation: brings a top-level window to the front, makes it the
// foreground window and shows it, restoring a minimized one and leaving a
// normal or maximized one in its state.
#pragma once

#include "platform/System.h"

namespace pg {

// Raises the window while the input state of the foreground window's thread
// is attached to the window's own thread (only when the two differ); the
// attachment is undone before returning. Then waits, a second at most, until
// the screen shows the window (a restored one has settled). A window whose
// thread does not answer is not waited for: it only gets the show command
// posted. Failures of the calls are ignored.
void ActivateWindow(WindowHandle window);

}  // namespace pg
