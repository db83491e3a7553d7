/*
 * Maps a failed file call's error code to a result kind through one switch, keeping no state
 * between calls.
 */
#include "FileErrors.h"

namespace pg {

TFileResult::TKind FileErrorKind(uint32_t error, const std::function<bool()>& pendingDeletion) {
    using TKind = TFileResult::TKind;
    switch (error) {
        case kErrorFileExists:
        case kErrorAlreadyExists: return TKind::Exists;
        case kErrorFileNotFound:
        case kErrorPathNotFound: return TKind::Missing;
        case kErrorSharingViolation:
        case kErrorLockViolation:
        case kErrorDeletePending:
        case kErrorUnableToRemoveReplaced:
        case kErrorUnableToMoveReplacement: return TKind::Busy;
        // An empty pendingDeletion is tested before the call, since calling an empty std::function
        // throws; access denied then counts as Failed.
        case kErrorAccessDenied: return pendingDeletion && pendingDeletion() ? TKind::Busy : TKind::Failed;
        default: return TKind::Failed;
    }
}

}  // namespace pg
