// Writing a file so that a failure loses nothing: the new contents take the
// file's name only once all of them are on the disk.
#pragma once

#include <functional>
#include <string>

#include "Streams.h"

namespace pg {

// True when the last component of the path is a name that Windows keeps for a
// device (CON, PRN, AUX, NUL, COM1 to COM9, COM¹ to COM³, LPT1 to LPT9, LPT¹
// to LPT³, CONIN$, CONOUT$), with or without an extension, in any case:
// opening such a name opens the device, so no file would come of it. The name
// is in the ANSI code page.
bool IsReservedDeviceName(const std::string& fileName);

// What the writer does when the name is taken.
enum class TExistingFile : uint8_t {
    Replace,  // the earlier file is replaced (a name the user gave)
    Keep,     // never replaced: the file takes the first free name of
              // NumberedName(fileName, 2), 3, ... (a name the program made up)
};

// The name with "_" and the number before the extension of its last
// component: "shots\\a.png", 2 gives "shots\\a_2.png", "a" gives "a_2".
// Number 1 is the name itself.
std::string NumberedName(const std::string& fileName, int number);

// The first of fileName, NumberedName(fileName, 2), 3, ... 9999 that names
// nothing yet (what TExistingFile::Keep would take if nothing changed
// meanwhile); the last one when all are taken, whose move then fails.
std::string FirstFreeName(const std::string& fileName);

// Creates the file fileName with what write puts into the stream it is
// handed, or replaces it (TExistingFile). The bytes go into a new temporary
// file in the same directory (~pgXXXX.tmp), which is flushed to the disk and
// then moved into place; a move that another program's handle holds up (an
// antivirus or an indexer opening the new file) is tried again for about a
// second. On a failure, and when an interrupt ends the run before the move,
// the temporary file is removed, so an earlier file of that name stays whole;
// an interrupt that comes once the move has begun waits for it
// (TDeferInterrupts), and the run goes on as if none had come.
// Replace: the earlier file goes to a backup name beside it (~pgXXXX.bak)
// while the new one takes its name, and is removed once it has (ReplaceFile
// on Windows, which keeps the earlier file's attributes and security; a plain
// rename elsewhere, which keeps its mode and owner). Whatever step fails, no
// picture is lost: the earlier file is put back, or, should neither file be
// able to take the name, both keep names of their own and the error says
// them; only files this call made are removed. A symbolic link is written
// through to its final target; a read-only file and a directory are refused;
// a name that exists but is neither a file nor a directory (a device, a pipe)
// is written in place, having no contents to keep.
// Returns the name written; keptEarlier, when given, gets the backup's name
// if the earlier file could not be removed after the replace (else empty).
// Raises EFCreateError "Cannot create file \"%s\". %s" with the system's
// reason when the file cannot be made, written or moved into place (also for
// a reserved device name); errors that write raises itself pass through.
std::string WriteFileReplacing(const std::string& fileName, const std::function<void(TStream&)>& write,
                               TExistingFile existing = TExistingFile::Replace, std::string* keptEarlier = nullptr);

}  // namespace pg
