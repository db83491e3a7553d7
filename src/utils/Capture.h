// Getting the pixels off the screen and out of the program. We copy the
// window's rectangle from the screen rather than asking the window to draw
// itself, so the picture is what the user sees, including anything lying on
// top of it. The flip side is that a window which has not repainted yet would
// be caught half drawn; RefreshWindow is there to make it paint first.
#pragma once

#include <string>

#include "platform/System.h"

namespace pg {

// Makes the window and all its children repaint now (background erased,
// frame included). The results of the calls are not looked at.
void RefreshWindow(WindowHandle window);

// Copies what the screen shows inside the window's rectangle (frame and
// title bar included) and delivers it: toFile false puts it on the clipboard
// as CF_BITMAP; toFile true writes fileName as "bmp" or "png" (compared
// exactly; any other format writes nothing). A handle that is no longer a
// window returns at once. Platform and codec errors pass to the caller.
void CaptureWindow(WindowHandle window, bool toFile, const std::string& fileName, const std::string& fileFormat);

}  // namespace pg
