/*
 * Tests kit's errors and results. makeSystemError maps an errno number onto an ErrorKind and keeps
 * the number, the "posix" domain and the caller's text as the start of the message.
 * localizedDescription prefers text stored in the user info. Reading the value of a failed Result
 * ends the process with the error's text.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "kit/foundation/result.h"

namespace {

TEST(Result, ErrnoValuesGiveTheKindACallerTests)
{
    // Several numbers may share one kind, as ENOSPC and EDQUOT both give NoSpace. A number with no
    // kind of its own, such as EAGAIN, gives Other.
    struct Case {
        int number;
        kit::ErrorKind kind;
    };
    const Case cases[] = {
        { ENOENT, kit::ErrorKind::NotFound },
        { EEXIST, kit::ErrorKind::AlreadyExists },
        { ENOSPC, kit::ErrorKind::NoSpace },
        { EDQUOT, kit::ErrorKind::NoSpace },
        { EACCES, kit::ErrorKind::PermissionDenied },
        { EROFS, kit::ErrorKind::PermissionDenied },
        { EIO, kit::ErrorKind::Io },
        { ETIMEDOUT, kit::ErrorKind::TimedOut },
        { EAGAIN, kit::ErrorKind::Other },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        auto error = kit::makeSystemError(c.number, "cannot open /x");
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.code, c.number);
        EXPECT_EQ(error.domain, "posix");
        // rfind at position 0 matches only at the start, so this checks that the message begins
        // with the caller's text and ": " without fixing the system text that follows.
        EXPECT_EQ(error.message.rfind("cannot open /x: ", 0), 0u) << error.message;
    }
    EXPECT_TRUE(kit::makeSystemError(ENOENT, "x").isNotFound());
    EXPECT_TRUE(kit::makeSystemError(ENOSPC, "x").isNoSpace());
    EXPECT_FALSE(kit::makeSystemError(ENOSPC, "x").isNotFound());
    // A domain's own number says nothing about its kind unless its maker set one.
    EXPECT_EQ(kit::makeError(2, "no layout").kind, kit::ErrorKind::Other);
}

TEST(Result, LocalizedDescriptionPrefersTheUserInformation)
{
    auto error = kit::makeError(kit::ErrorKind::Cancelled, -999, "cancelled", "kit.net");
    EXPECT_EQ(error.localizedDescription(), "cancelled");
    error.userInfo.set(kit::kErrorDescriptionKey, "The request was cancelled.");
    EXPECT_EQ(error.localizedDescription(), "The request was cancelled.");
    error.userInfo.set(kit::kErrorDescriptionKey, 5); // not text: the message stands
    EXPECT_EQ(error.localizedDescription(), "cancelled");
}

TEST(ResultDeathTest, ReadingTheValueOfAnErrorStopsWithTheErrorText)
{
    // The threadsafe style re-runs the test binary for each death check instead of forking the
    // live process, which gtest advises when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kit::Result<std::string> failed = kit::makeError(kit::ErrorKind::NotFound, 2, "no file /a/b", "posix");
    // The pattern is a regular expression: ".*" lets any text sit between the fixed lead-in and
    // "domain code: message".
    EXPECT_DEATH((void)failed.value(), "failed result was read.*posix 2: no file /a/b");
    kit::Result<std::unique_ptr<int>> moved = kit::makeError(7, "gone");
    // The rvalue value() fails the same way. An error made without a domain reports "kit" as its
    // domain, as the expected "kit 7: gone" shows.
    EXPECT_DEATH((void)std::move(moved).value(), "kit 7: gone");
}

TEST(Result, ValueAndErrorOfASuccess)
{
    kit::Result<std::string> ok = std::string("abc");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.value(), "abc");
    EXPECT_EQ(ok.valueOr("x"), "abc");
    kit::Result<std::string> failed = kit::makeError(1, "no");
    EXPECT_EQ(failed.valueOr("x"), "x");
}

}
