#include "kit/testing/testing.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/internal/engine.h"
#include "kit/ui/image_lookup.h"

namespace kit::testing {

bool pumpUntil(const std::function<bool()>& condition, Seconds limit)
{
    return RunLoop::main().runUntil(condition, limit);
}

namespace {

// Names of pictures asked for during the running test while the bundle had a resources folder
// that lacks them: a button or a mark that would show blank, which fails the test. A test
// that asks for missing pictures on purpose stops the watch (ui::setImageLookupObserver({})).
struct MissingPictures {
    std::mutex mutex; // guards names: pictures may be asked for on any thread
    std::set<std::string> names;
};

MissingPictures& missingPictures()
{
    static auto* pictures = new MissingPictures(); // never destroyed: read until exit
    return *pictures;
}

}

void KitTest::SetUp()
{
    {
        std::lock_guard lock(missingPictures().mutex);
        missingPictures().names.clear();
    }
    ui::setImageLookupObserver([](const std::string& name, bool found) {
        if (found || Bundle::main().resourcePath().empty())
            return;
        auto& missing = missingPictures();
        std::lock_guard lock(missing.mutex);
        missing.names.insert(name);
    });
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error)
        base = "/tmp";
    std::string pattern = (base / "kit-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(::mkdtemp(buffer.data()), nullptr) << "cannot make a temporary home under " << base;
    m_home = buffer.data();
    AppHome::setRoot(m_home);
    // The standard defaults keep what an earlier test of this process stored, and its file
    // under that test's home: start from this home's (empty) file, as a fresh process would.
    UserDefaults::resetStandardForTesting();
    Clock::installReal();
}

void KitTest::TearDown()
{
    auto& loop = RunLoop::main();
    // An exchange whose completion runs on another queue still counts until that queue has
    // finished with it, a moment after the test saw its answer: wait for the engine's word that
    // those completions have run (without turning the main loop, so main-queue leftovers stay
    // visible). The limit only keeps a completion stuck on its queue from hanging the run.
    bool completionsRan = net::internal::Engine::waitForCompletionsOffMain(20);
    EXPECT_TRUE(completionsRan) << "a network completion on another queue did not finish";
    std::size_t pending = loop.pendingWorkCount();
    int external = loop.externalWorkInFlight();
    EXPECT_EQ(pending, 0u) << "the test left work on the main queue; pump until it has run";
    EXPECT_EQ(external, 0) << "the test left external work (network operations) in flight";
    ui::setImageLookupObserver({});
    {
        std::lock_guard lock(missingPictures().mutex);
        for (const std::string& name : missingPictures().names)
            ADD_FAILURE() << "a screen asked for the picture \"" << name << "\", which the bundle does not have";
    }
    loop.discardPendingWork();
    // Timed work for other queues would otherwise fire into the next test of this process.
    detail::dispatchTimerLoop().discardPendingWork();
    Clock::installReal();
    if (!m_home.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }
}

void KitTest::useManualClock(Date start)
{
    Clock::installManual(start);
}

}
