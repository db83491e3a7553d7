// Bringing a window to the front from a console program. Windows refuses to
// hand the foreground to a process the user is not working in, so a plain
// SetForegroundWindow is not enough; we attach to the input of whoever has
// the foreground while we raise our target. A minimized window is restored;
// a normal or maximized one keeps its state.
#pragma once

#include "platform/System.h"

namespace pg {

// Raises the window while the input state of the foreground window's thread
// is attached to the window's own thread (only when the two differ and the
// foreground window answers); the attachment is undone before returning.
// Then waits, a second at most, until the screen shows the window (a
// restored one has finished its animation and settled). A window whose
// thread does not answer is not waited for: it only gets the show command
// posted. Failures of the calls are ignored.
void ActivateWindow(WindowHandle window);

}  // namespace pg
