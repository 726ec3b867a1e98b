/*
 * Wraps the real file system and adds faults that a test switches on. All settings and counters
 * sit in one State, guarded by its single mutex and shared by the wrapper and by each FaultyFile
 * that open() hands out, so a file's writes and truncates read the same settings the test changes.
 * Every write goes through State::judge, which counts it and decides how many bytes reach the disk
 * and which error follows. A hold parks exactly one matching call in passOrWait on the condition
 * variable until release(), which the destructor also calls.
 */
#include "kit/testing/faulty_file_system.h"

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>

namespace kit::testing {

struct FaultyFileSystem::State {
    // What a write of `size` bytes may do: how many bytes really go through, and the error to
    // answer afterwards (none: the whole write succeeds).
    struct Verdict {
        std::size_t allowed { 0 };
        std::optional<Error> error;
    };

    // failAt is checked before spaceLeft, so the failing write uses none of the space budget. With
    // spaceLeft 10, a write of 25 bytes sends 10, sets the budget to 0 and answers ENOSPC; each
    // later write then sends 0 bytes and fails too.
    Verdict judge(std::size_t size, const std::string& path)
    {
        std::lock_guard lock(mutex);
        ++writes;
        // failAt holds an absolute write count, so a value at or below the count already reached
        // never matches; a failing write of 7 bytes lets 3 through.
        if (failAt && writes == *failAt) {
            failAt.reset();
            return { size / 2, makeSystemError(EIO, "cannot write " + path) };
        }
        if (spaceLeft) {
            if (*spaceLeft >= size) {
                *spaceLeft -= size;
                return { size, std::nullopt };
            }
            // The cast cannot lose bits, because the remaining space is smaller than `size` here.
            auto allowed = static_cast<std::size_t>(*spaceLeft);
            *spaceLeft = 0;
            return { allowed, makeSystemError(ENOSPC, "cannot write " + path) };
        }
        return { size, std::nullopt };
    }

    // Waits here when the call of `step` in `folder` is the one to hold, until release().
    void passOrWait(Step step, const std::string& folder)
    {
        std::unique_lock lock(mutex);
        // Folders are compared as exact strings, so a hold on a folder never catches calls in its
        // subfolders.
        if (holdNext != step || holdFolder != folder)
            return;
        // Clearing the request before waiting makes only this one call wait; later calls of the
        // same step go straight on.
        holdNext.reset();
        holding = true;
        changed.notify_all();
        // The predicate keeps spurious wake-ups from ending the hold; only release() clears
        // `holding`.
        changed.wait(lock, [&] { return !holding; });
    }

    mutable std::mutex mutex; // guards everything below
    std::condition_variable changed;
    int writes { 0 };
    std::optional<int> failAt;
    std::optional<std::uint64_t> spaceLeft;
    bool failRenames { false };
    std::optional<int> truncateError;
    // The count only goes down while it is positive, so -1 (or 0) keeps every truncate failing
    // until failTruncates ends it.
    int truncatesToFail { -1 }; // with truncateError: how many more fail; -1 for all
    std::optional<Step> holdNext;
    std::string holdFolder;
    bool holding { false };
    std::map<std::string, std::pair<int, int>> failingOpens; // path: error, opens left to fail
    std::vector<std::string> created;
    std::map<std::string, int> opens;
};

namespace {

class FaultyFile final : public File {
public:
    FaultyFile(std::unique_ptr<File> file, std::shared_ptr<FaultyFileSystem::State> state, std::string path)
        : m_file(std::move(file))
        , m_state(std::move(state))
        , m_path(std::move(path))
    {
    }

    Status write(std::string_view bytes) override
    {
        // The write is counted and judged before it reaches the disk, so writeCount includes
        // writes that fail; an error from the real write wins over the verdict's.
        auto verdict = m_state->judge(bytes.size(), m_path);
        if (auto written = m_file->write(bytes.substr(0, verdict.allowed)); !written)
            return written;
        if (verdict.error)
            return *verdict.error;
        return {};
    }

    Status writeAt(std::uint64_t offset, std::string_view bytes) override
    {
        auto verdict = m_state->judge(bytes.size(), m_path);
        if (auto written = m_file->writeAt(offset, bytes.substr(0, verdict.allowed)); !written)
            return written;
        if (verdict.error)
            return *verdict.error;
        return {};
    }

    Result<std::string> readAt(std::uint64_t offset, std::size_t size) override { return m_file->readAt(offset, size); }
    Result<std::string> readToEnd() override { return m_file->readToEnd(); }
    Result<std::uint64_t> size() override { return m_file->size(); }
    Status sync() override { return m_file->sync(); }
    Status truncate(std::uint64_t size) override
    {
        // The hold comes before the injected error, so a held truncate waits, then still fails.
        m_state->passOrWait(FaultyFileSystem::Step::SizeFile, parentPath(m_path));
        {
            std::lock_guard lock(m_state->mutex);
            if (auto error = m_state->truncateError) {
                // With times 2, the first failure leaves 1 and the second reaches 0 and clears the
                // error; both fail.
                if (m_state->truncatesToFail > 0 && --m_state->truncatesToFail == 0)
                    m_state->truncateError.reset();
                return makeSystemError(*error, "cannot truncate " + m_path);
            }
        }
        return m_file->truncate(size);
    }
    Status close() override { return m_file->close(); }

private:
    std::unique_ptr<File> m_file;
    std::shared_ptr<FaultyFileSystem::State> m_state;
    std::string m_path;
};

}

FaultyFileSystem::FaultyFileSystem()
    : FileSystemWrapper(FileSystem::real())
    , m_state(std::make_shared<State>())
{
}

FaultyFileSystem::~FaultyFileSystem()
{
    // A call still held would otherwise wait forever; it keeps the State alive through its own
    // shared pointer.
    release();
}

void FaultyFileSystem::failNthWrite(int n)
{
    std::lock_guard lock(m_state->mutex);
    // n is counted from now: n = 1 fails the very next write.
    m_state->failAt = m_state->writes + n;
}

void FaultyFileSystem::setSpaceLeft(std::optional<std::uint64_t> bytes)
{
    std::lock_guard lock(m_state->mutex);
    m_state->spaceLeft = bytes;
}

void FaultyFileSystem::failRenames(bool fail)
{
    std::lock_guard lock(m_state->mutex);
    m_state->failRenames = fail;
}

void FaultyFileSystem::failTruncates(std::optional<int> error, int times)
{
    std::lock_guard lock(m_state->mutex);
    m_state->truncateError = error;
    m_state->truncatesToFail = times;
}

void FaultyFileSystem::holdNext(Step step, std::string folder)
{
    std::lock_guard lock(m_state->mutex);
    m_state->holdNext = step;
    m_state->holdFolder = std::move(folder);
}

bool FaultyFileSystem::isHolding() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->holding;
}

void FaultyFileSystem::release()
{
    std::lock_guard lock(m_state->mutex);
    m_state->holdNext.reset();
    m_state->holding = false;
    m_state->changed.notify_all();
}

void FaultyFileSystem::failOpens(std::string path, int error, int times)
{
    std::lock_guard lock(m_state->mutex);
    // A second call for the same path replaces the earlier error and count.
    m_state->failingOpens[std::move(path)] = { error, times };
}

std::vector<std::string> FaultyFileSystem::createdFiles() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->created;
}

int FaultyFileSystem::opens(const std::string& path) const
{
    std::lock_guard lock(m_state->mutex);
    auto found = m_state->opens.find(path);
    return found == m_state->opens.end() ? 0 : found->second;
}

int FaultyFileSystem::writeCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->writes;
}

Result<std::unique_ptr<File>> FaultyFileSystem::open(const std::string& path, const OpenOptions& options)
{
    // Held calls keep what they need: the wrapper itself may be gone by the time they go on.
    auto state = m_state;
    auto& underlying = target();
    std::optional<int> failure;
    {
        std::lock_guard lock(state->mutex);
        // Counted before any failure or hold, so opens() includes refused opens.
        ++state->opens[path];
        if (auto found = state->failingOpens.find(path); found != state->failingOpens.end()) {
            failure = found->second.first;
            // The failure is taken before the count drops, so times 0 or below still fails one
            // open, then the entry goes.
            if (--found->second.second <= 0)
                state->failingOpens.erase(found);
        }
    }
    // Only create together with exclusive counts as a creation; any other open is the OpenFile
    // step.
    bool creates = options.create && options.exclusive;
    // The hold comes before the injected failure, so a held open that is set to fail waits first,
    // then fails.
    state->passOrWait(creates ? Step::CreateFile : Step::OpenFile, parentPath(path));
    if (failure)
        return makeSystemError(*failure, "cannot open " + path);
    auto file = underlying.open(path, options);
    if (!file)
        return file.error();
    // A creation is recorded only after the real open succeeds, and before the FileMade hold, so
    // createdFiles() shows it while that call waits.
    if (creates) {
        {
            std::lock_guard lock(state->mutex);
            state->created.push_back(path);
        }
        state->passOrWait(Step::FileMade, parentPath(path));
    }
    // The file keeps the shared State and its path, so its writes and truncates are judged after
    // this wrapper is gone.
    return std::unique_ptr<File>(std::make_unique<FaultyFile>(std::move(file.value()), state, path));
}

Status FaultyFileSystem::createDirectories(const std::string& path, unsigned mode)
{
    auto state = m_state;
    auto& underlying = target();
    // This hold is matched against the folder being made itself, not its parent.
    state->passOrWait(Step::MakeFolders, path);
    return underlying.createDirectories(path, mode);
}

Status FaultyFileSystem::rename(const std::string& from, const std::string& to)
{
    {
        std::lock_guard lock(m_state->mutex);
        // A failing rename never touches the disk and takes no hold.
        if (m_state->failRenames)
            return makeSystemError(ENOSPC, "cannot rename " + from + " to " + to);
    }
    return target().rename(from, to);
}

ScopedFileSystem::ScopedFileSystem(std::shared_ptr<FileSystem> fileSystem)
{
    FileSystem::install(std::move(fileSystem));
}

ScopedFileSystem::~ScopedFileSystem()
{
    FileSystem::install(nullptr);
}

}
