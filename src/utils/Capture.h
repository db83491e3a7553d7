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

// Copies what the screen shows inside the window's rectangle (frame and
// title bar included) and delivers it: toFile false puts it on the clipboard
// as CF_BITMAP; toFile true writes fileName as "bmp" or "png" (compared
// exactly; any other format writes nothing). Returns false, having captured
// and written nothing, when the handle is no longer a window (also when it
// closes before its rectangle is read). Platform and codec errors pass to
// the caller.
bool CaptureWindow(WindowHandle window, bool toFile, const std::string& fileName, const std::string& fileFormat);

}  // namespace pg
