// Writing a file so that a failure loses nothing: the new contents take the
// file's name only once all of them are on the disk.
#pragma once

#include <functional>
#include <string>

#include "Streams.h"

namespace pg {

// True when the last component of the path is a name that Windows keeps for a
// device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$),
// with or without an extension, in any case: opening such a name opens the
// device, so no file would come of it.
bool IsReservedDeviceName(const std::string& fileName);

// Creates or replaces the file fileName with what write puts into the stream
// it is handed. The bytes go into a new temporary file in the same directory,
// which is flushed to the disk and then moved over fileName in one step; on
// any failure the temporary file is removed, so an earlier file of that name
// stays whole. A name that exists but is neither a regular file nor a
// directory (a device, a pipe) is written in place: it has no contents to keep.
// Raises EFCreateError "Cannot create file \"%s\". %s" when the file cannot be
// made or moved into place (also for a reserved device name); errors of write
// and of the writing itself pass through.
void WriteFileReplacing(const std::string& fileName, const std::function<void(TStream&)>& write);

}  // namespace pg
