// Window activation: brings a top-level window to the front, makes it the
// foreground window and shows it in its normal state (restoring a minimized
// one).
#pragma once

#include "platform/System.h"

namespace pg {

// Raises the window while the input state of the foreground window's thread
// is attached to the window's own thread (only when the two differ); the
// attachment is undone before returning. Failures of the calls are ignored.
void ActivateWindow(WindowHandle window);

}  // namespace pg
