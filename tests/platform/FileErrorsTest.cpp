// What a file call's system error means for the safe writer. Access denied is
// lasting (the rights, a read-only file) and is reported at once with the
// system's words, except for a file pending deletion: CreateFile's
// documentation says that opening "a file that is pending deletion" fails
// with ERROR_ACCESS_DENIED until every handle to it is closed, so only that
// one is waited for as a busy file is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

#include "platform/FileErrors.h"
#include "platform/SafeFile.h"
#include "platform/fake/FakePlatform.h"
#include "support/CallLog.h"

namespace pg {
namespace {

namespace fs = std::filesystem;
using K = TFileResult::TKind;

struct TErrorCase {
    uint32_t Code;
    bool PendingDeletion;
    K Kind;
    bool AsksPending;  // whether the file's state is looked at
};

TEST(FileErrorsTest, AccessDeniedIsBusyOnlyForAFilePendingDeletion) {
    const TErrorCase cases[] = {
        {kErrorAccessDenied, false, K::Failed, true},
        {kErrorAccessDenied, true, K::Busy, true},
        {kErrorDeletePending, false, K::Busy, false},
        {kErrorSharingViolation, false, K::Busy, false},
        {kErrorLockViolation, false, K::Busy, false},
        {kErrorUnableToMoveReplacement, false, K::Busy, false},
        {kErrorUnableToRemoveReplaced, false, K::Busy, false},
        {kErrorFileExists, false, K::Exists, false},
        {kErrorAlreadyExists, false, K::Exists, false},
        {kErrorFileNotFound, true, K::Missing, false},
        {kErrorPathNotFound, false, K::Missing, false},
        {kErrorUnableToMoveReplacement2, false, K::Failed, false},
        {112 /* ERROR_DISK_FULL */, true, K::Failed, false},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Code) + (c.PendingDeletion ? " pending deletion" : ""));
        bool asked = false;
        EXPECT_EQ(FileErrorKind(c.Code, [&] { return asked = true, c.PendingDeletion; }), c.Kind);
        EXPECT_EQ(asked, c.AsksPending);
    }
}

class DeniedMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "pg_denied_XXXXXX";
        dir_ = mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::vector<std::string> Named(const char* name) const {
        std::vector<std::string> calls;
        for (const std::string& call : fake.Calls)
            if (call.rfind(name, 0) == 0) calls.push_back(call);
        return calls;
    }
    std::string Save() {
        try {
            WriteFileReplacing(target_, [](TStream& stream) { stream.WriteBuffer("new", 3); });
        } catch (const EFCreateError& e) {
            return e.Message();
        }
        return std::string();
    }

    std::string dir_;
    std::string target_;
    fake::TFakeDesktopScope desktop;
    fake::TFakePlatform& fake = desktop.platform;
};

// A denial that lasts: one try, no pause, the system's words in the error,
// and no temporary file left.
TEST_F(DeniedMoveTest, LastingDenialIsReportedAtOnce) {
    target_ = dir_ + "/shot.png";
    fake.MoveErrors[target_] = {{kErrorAccessDenied, false}};
    EXPECT_EQ(Save(), "Cannot create file \"" + target_ + "\". Access is denied.");
    EXPECT_EQ(Named("MoveFileNew").size(), 1u);
    EXPECT_EQ(Named("PendingDeletion").size(), 1u);
    EXPECT_TRUE(Named("Sleep").empty());
    EXPECT_TRUE(fs::is_empty(dir_));
}

// The earlier file of that name was deleted while another program had it
// open: the name is free once that program lets go, which is waited for.
TEST_F(DeniedMoveTest, TargetPendingDeletionIsWaitedFor) {
    target_ = dir_ + "/shot.png";
    fake.MoveErrors[target_] = {{kErrorAccessDenied, true}, {kErrorAccessDenied, true}};
    EXPECT_EQ(Save(), "");
    EXPECT_EQ(Named("MoveFileNew").size(), 3u);
    EXPECT_EQ(Named("Sleep"), (std::vector<std::string>{"Sleep(50)", "Sleep(100)"}));
    std::ifstream in(target_, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "new");
}

}  // namespace
}  // namespace pg
