#pragma once

// What the task's three files (hv_task.cpp: the run and its states; hv_task_download.cpp and
// hv_task_upload.cpp: the blocks of each direction) share. Internal to the task.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/util/hv_util_paths.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/value.h"

namespace hv_task_internal {

inline constexpr const char* kCameraMarker = "cameraImage:";
inline constexpr const char* kLibraryMarker = "assets-library:";
// A download's partial file lies beside its target under a fresh hidden name of this stem
// (kit::freshHiddenPath). An earlier version kept it in the home's folder of partial files,
// named after the target path with this suffix.
inline constexpr std::string_view kPartialStem = "partial";
inline constexpr std::string_view kEarlierPartialSuffix = ".tmp";
// The engine's own error codes.
inline constexpr const char* kSizeErrorCode = "1005";
inline constexpr const char* kLocalFileErrorCode = "1006";
// The finished file is not what the server names: another content (blocks of two versions) or
// another length.
inline constexpr const char* kWrongContentCode = "1002";
// The partial file cannot be opened for now (too many open files, a failing device): it keeps
// its blocks, and the next start resumes with them.
inline constexpr const char* kPassingLocalFileCode = "1007";
// Messages (keys of the string tables) of a download's local file.
inline constexpr const char* kSpaceMessage = "The space is insufficient, please choose another location";
inline constexpr const char* kFolderMessage = "The folder cannot be written, please choose another location";
inline constexpr const char* kGetFileErrorMessage = "Get file error";

// Failures of the platform's URL loading after which a start resumes with the blocks done.
inline constexpr const char* kResumableCodes[] = { "-999", "-1001", "-1003", "-1004", "-1005", "-1009" };

inline std::string localized(const char* key)
{
    return HVUtil::getLocalizedStringBy(std::string(key)).value_or(key);
}

// The longest a done block waits before the task's row is saved with it.
inline constexpr double kProgressSaveInterval = 0.1;

inline double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline std::int64_t nowMilliseconds()
{
    return static_cast<std::int64_t>(kit::Clock::now().secondsSince1970 * 1000.0);
}

// "(null)" is how a missing remote "from" or "prefix_neid" has always been stored; requests
// leave such a value out.
inline kit::Value requestValue(const kit::Text& text)
{
    if (!text || *text == "(null)")
        return {};
    return kit::Value(*text);
}

// Runs `start` on the main thread, which calls `done` once its answer is in, and waits for it
// on the calling thread at most `limit` seconds. False when no answer came in time.
inline bool callOnMainAndWait(const std::function<void(std::function<void()> done)>& start, double limit)
{
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto done = [answered] { *answered = true; };
    if (kit::RunLoop::isMainThread()) {
        start(done);
        return kit::RunLoop::current().runUntil([&] { return answered->load(); }, limit);
    }
    auto semaphore = std::make_shared<kit::dispatch::Semaphore>();
    kit::dispatch::main().async([start, answered, semaphore] {
        start([answered, semaphore] {
            *answered = true;
            semaphore->signal();
        });
    });
    semaphore->wait(limit);
    return answered->load();
}

// The same for a call that `start` makes on `api`, an API object of the caller's own: the wait
// also ends, at once, when the call ends without an answer, as one whose reply is dropped on
// an expired session does. The answer is then still unset.
template <class Api>
bool callApiOnMainAndWait(const std::shared_ptr<Api>& api, const std::function<void(std::function<void()> done)>& start,
    double limit)
{
    return callOnMainAndWait(
        [api, start](std::function<void()> done) {
            start(done);
            api->whenNoCallInFlight(std::move(done));
        },
        limit);
}

}
