// What a file call's system error means for the safe writer (SafeFile.h):
// the name is taken, it names nothing, the file is held for a moment (worth
// another try), or the call failed for good. The codes are Windows' own
// (GetLastError); the rule is here, apart from the system calls, so that the
// tests can go through it with the codes Windows documents.
#pragma once

#include <cstdint>
#include <functional>

#include "System.h"

namespace pg {

enum : uint32_t {
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorSharingViolation = 32,
    kErrorLockViolation = 33,
    kErrorFileExists = 80,
    kErrorAlreadyExists = 183,
    kErrorDeletePending = 303,
    kErrorUnableToRemoveReplaced = 1175,
    kErrorUnableToMoveReplacement = 1176,
    kErrorUnableToMoveReplacement2 = 1177,
};

// The kind of failure an error code is. A sharing or lock violation is
// another program holding the file for a moment (an antivirus or an indexer
// looking at the new file, a viewer holding the old one), and so is a
// ReplaceFile that could not move one of the files aside. Access denied is
// lasting (the rights, a read-only file or directory) except for a file
// that is pending deletion: deleted while another program still has it
// open, its name stays taken, and every open of it is denied, until that
// program closes it (CreateFile: "If CreateFile is called on a file that is
// pending deletion ..., the function fails ... GetLastError returns
// ERROR_ACCESS_DENIED"). pendingDeletion is asked only for access denied,
// and says whether the file concerned is such a one.
TFileResult::TKind FileErrorKind(uint32_t error, const std::function<bool()>& pendingDeletion);

}  // namespace pg
