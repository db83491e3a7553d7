// Screen capture and output: a window's screen area, or the whole screen for
// the desktop window, copied into a bitmap and handed to the clipboard or to a
// BMP or PNG file.
#pragma once

#include <string>

#include "platform/System.h"

namespace pg {

// Makes the window and all its children repaint now (background erased,
// frame included). The results of the calls are not looked at.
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
