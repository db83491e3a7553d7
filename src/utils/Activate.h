// Bringing a window to the front from a console program. Windows refuses to
// hand the foreground to a process the user is not working in, so a plain
// SetForegroundWindow is not enough; the trick is to share input state with
// the thread that owns the current foreground window while we raise ours.
#pragma once

#include "platform/System.h"

namespace pg {

// Raises the window while the input state of the foreground window's thread
// is attached to the window's own thread (only when the two differ); the
// attachment is undone before returning. Failures of the calls are ignored.
void ActivateWindow(WindowHandle window);

}  // namespace pg
