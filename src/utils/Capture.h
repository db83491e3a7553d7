// Getting the pixels off the screen and out of the program. We copy the
// window's rectangle from the screen rather than asking the window to draw
// itself, so the picture is what the user sees, including anything lying on
// top of it. The flip side is that a window which has not repainted yet would
// be caught half drawn; RefreshWindow is there to make it paint first.
#pragma once

#include <string>

#include "platform/System.h"

namespace pg {

// Asks the window and its children to repaint now, frame and all, so the
// copy that follows does not catch stale pixels. Best effort: a window that
// ignores the request is still captured as it stands.
void RefreshWindow(WindowHandle window);

// The capture itself, of the window's outer rectangle (so frame and title bar
// come along), to the clipboard or to fileName. fileFormat is matched as is:
// the driver lower-cases it and the sequence turns unknown formats into
// "png", so only a direct caller can pass something that writes nothing. A
// window that closed before we got here is not an error, there is simply
// nothing to show. Platform and codec errors are the caller's to report.
void CaptureWindow(WindowHandle window, bool toFile, const std::string& fileName, const std::string& fileFormat);

}  // namespace pg
