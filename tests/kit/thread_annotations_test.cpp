/*
 * Checks that the kit's thread-safety annotations really make Clang reject unlocked access. Each
 * case writes a small Counter source into a temporary folder and compiles it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kit/foundation/file_system.h"
#include "kit/foundation/thread_annotations.h"
#include "kit/temp_folder.h"

namespace {

// The annotations only matter if Clang really checks them: compile a small use of them with
// -Wthread-safety as an error, once correct and once with a guarded field read unlocked.
TEST(ThreadAnnotations, ClangRefusesAGuardedFieldReadWithoutItsMutex)
{
    // The check needs that exact compiler; without it the test is skipped rather than failed.
    if (std::system("command -v clang++-14 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "clang++-14 is not installed";
    TempFolder folder;
    // The struct is left open so each case can add its own member and close it. The wait method
    // shows UniqueLocker waiting on a condition variable while holding the lock.
    const std::string common = R"(
#include "kit/foundation/thread_annotations.h"
struct Counter {
    kit::Mutex mutex;
    int count KIT_GUARDED_BY(mutex) { 0 };
    void addLocked() KIT_REQUIRES(mutex) { ++count; }
    void add() { kit::Locker lock(mutex); addLocked(); }
    int wait(std::condition_variable& more) { kit::UniqueLocker lock(mutex); while (count == 0) lock.wait(more); return count; }
)";
    struct Case {
        const char* name;
        const char* body;
        bool compiles;
    };
    const Case cases[] = {
        { "every access under its lock", "};", true },
        { "a read without the lock", "int peek() { return count; } };", false },
        { "a locked function called without the lock", "void bump() { addLocked(); } };", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = folder.file("use.cpp");
        ASSERT_TRUE(kit::FileSystem::current().writeFileAtomically(source, common + c.body + "\n"));
        // Only a syntax check runs, with warnings turned into errors, so a zero exit status means
        // the annotations were satisfied. Compiler messages are discarded.
        std::string command = "clang++-14 -std=c++20 -fsyntax-only -Wthread-safety -Werror -I'" TOLVAR_SOURCE_DIR "' '"
            + source + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()) == 0, c.compiles);
    }
}

}
