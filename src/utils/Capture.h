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

// Copies what the screen shows inside the window's visible bounds (frame and
// title bar included, the invisible resize borders not; for the desktop
// window, all monitors) and delivers it: toFile false puts it on the
// clipboard as CF_BITMAP; toFile true writes fileName as "bmp" or "png"
// (compared exactly; any other format writes nothing). Only the part on the
// screen is copied, the rest of the picture is black. A window whose thread
// does not answer is copied without the repaint. A handle that is no longer a
// window returns at once. Platform and codec errors pass to the caller.
void CaptureWindow(WindowHandle window, bool toFile, const std::string& fileName, const std::string& fileFormat);

}  // namespace pg
