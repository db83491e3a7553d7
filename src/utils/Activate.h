// Bringing a window to the front from a console program. Windows refuses to
// hand the foreground to a process the user is not working in, so a plain
// SetForegroundWindow is not enough; the trick is to attach to the input of
// whoever has the foreground while we raise our target.
#pragma once

#include "platform/System.h"

namespace pg {

// Raises the window while the input state of the foreground window's thread
// is attached to the window's own thread (only when the two differ); the
// attachment is undone before returning. Failures of the calls are ignored.
void ActivateWindow(WindowHandle window);

}  // namespace pg
