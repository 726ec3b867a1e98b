/*
 * Loads images by URL through three levels: an in-memory map capped at kMemoryCapacity entries and
 * evicted oldest first, a folder holding one file per URL named by the SHA-256 hex of the URL, and
 * a download through an operation queue. ImageCache is a handle over a shared Core. Work for a URL
 * runs on Core's serial queue, and loads arriving meanwhile wait in `waiting` and all receive the
 * same result on the main queue. Timeout and headers are read under Core's mutex each time a
 * request is built, so changes affect later downloads.
 */
#include "kit/ui/image_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/crypto/digest.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/unique_fd.h"
#include "kit/net/operation.h"
#include "kit/net/operation_queue.h"
#include "kit/ui/image.h"

namespace fs = std::filesystem;

namespace kit::ui {

namespace {

// Disk copies larger than this are not read back (a cache folder is not trusted blindly).
constexpr std::uintmax_t kLargestDiskImage = 64ull << 20;

// Gives empty Data for a missing, empty or over-large file, or a failed read; callers treat empty
// as no copy on disk.
Data readWholeFile(const std::string& path)
{
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error || size == 0 || size > kLargestDiskImage)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.bad() ? Data {} : Data::fromString(bytes);
}

// Written beside its final name, then renamed, so that a reader never sees half a file.
bool writeWholeFile(const std::string& path, const Data& data)
{
    // The counter gives each write its own partial name, so two writes to the same path never
    // share a temporary file.
    static std::atomic<unsigned> counter { 0 };
    std::string partial = path + ".part" + std::to_string(counter++);
    {
        // The file is readable by its owner only, and O_CLOEXEC keeps the descriptor out of any
        // process spawned meanwhile.
        UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd.valid())
            return false;
        std::string_view bytes = data.view();
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; zero
        // or an error removes the partial file.
        while (!bytes.empty()) {
            ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
            if (written <= 0) {
                ::unlink(partial.c_str());
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // The block above has closed the descriptor by now, and rename replaces any existing file at
    // path in one step.
    if (::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return false;
    }
    return true;
}

// Calls done with the image on the main queue: at once when already there, otherwise posted. A
// null done is ignored.
void deliver(const ImageCache::Completion& done, std::shared_ptr<Image> image)
{
    if (!done)
        return;
    if (dispatch::main().isCurrent())
        done(std::move(image));
    else
        dispatch::main().async([done, image = std::move(image)] { done(image); });
}

}

// Queued tasks keep Core alive through shared_from_this, while download completions hold only a
// weak pointer and do nothing once Core is gone.
struct ImageCache::Core : std::enable_shared_from_this<Core> {
    explicit Core(std::string folderPath) : folder(std::move(folderPath)) { }

    const std::string folder;
    const std::shared_ptr<dispatch::Queue> queue { dispatch::serial("kit.ui.image-cache") };
    const std::shared_ptr<net::OperationQueue> downloads { net::OperationQueue::create() };

    mutable std::mutex mutex; // guards the fields below
    double timeout { kDefaultTimeout };
    net::Headers headers { { "Accept", "image/*" } };
    HeadersFilter headersFilter;
    RequestBuilder requestBuilder;
    std::unordered_map<std::string, std::shared_ptr<Image>> memory;
    std::deque<std::string> memoryOrder; // oldest first
    std::map<std::string, std::vector<Completion>, std::less<>> waiting; // URL -> loads sharing its work

    // Any URL maps to a fixed-length file name without slashes.
    std::string pathFor(const std::string& url) const { return folder + "/" + crypto::sha256Hex(url); }

    std::shared_ptr<Image> fromMemory(const std::string& url) const
    {
        std::scoped_lock lock(mutex);
        auto it = memory.find(url);
        return it == memory.end() ? nullptr : it->second;
    }

    void remember(const std::string& url, const std::shared_ptr<Image>& image)
    {
        std::scoped_lock lock(mutex);
        // insert_or_assign reports a new key only once, so each URL appears in memoryOrder at most
        // once, and replacing an image does not move it back.
        if (memory.insert_or_assign(url, image).second)
            memoryOrder.push_back(url);
        // Eviction follows insertion, not use: with capacity 2, inserting a, then b, then hitting
        // a, then inserting c evicts a.
        while (memoryOrder.size() > kMemoryCapacity) {
            memory.erase(memoryOrder.front());
            memoryOrder.pop_front();
        }
    }

    net::Request buildRequest(const std::string& url) const
    {
        // Settings are copied under the lock, but the builder runs after the lock is released, so
        // it may call the cache's setters without waiting on the same mutex.
        net::Request request(url);
        RequestBuilder builder;
        {
            std::scoped_lock lock(mutex);
            // A timeout of zero or below falls back to kDefaultTimeout.
            request.timeout = timeout > 0 ? timeout : kDefaultTimeout;
            // The filter receives the URL and the default headers and returns the set to send.
            request.headers = headersFilter ? headersFilter(url, headers) : headers;
            builder = requestBuilder;
        }
        if (builder)
            builder(request);
        return request;
    }

    // Hands the result to every load waiting for `url`.
    void finish(const std::string& url, const std::shared_ptr<Image>& image)
    {
        // Waiters are taken out under the lock and called outside it. A completion that starts a
        // new load for the same URL therefore begins fresh work.
        std::vector<Completion> waiters;
        {
            std::scoped_lock lock(mutex);
            auto it = waiting.find(url);
            if (it == waiting.end())
                return;
            waiters = std::move(it->second);
            waiting.erase(it);
        }
        dispatch::main().async([waiters = std::move(waiters), image] {
            for (const auto& done : waiters) {
                if (done)
                    done(image);
            }
        });
    }

    void load(const std::string& url, Completion done)
    {
        // Empty URLs and memory hits answer at once without queuing.
        if (url.empty()) {
            deliver(done, nullptr);
            return;
        }
        if (auto image = fromMemory(url)) {
            deliver(done, std::move(image));
            return;
        }
        {
            std::scoped_lock lock(mutex);
            // The first load for a URL creates its entry and schedules the work; later ones only
            // append their completion.
            auto [it, first] = waiting.try_emplace(url);
            it->second.push_back(std::move(done));
            if (!first)
                return; // its work is already under way
        }
        queue->async([self = shared_from_this(), url] { self->lookUpOrDownload(url); });
    }

    // On the cache's queue.
    void lookUpOrDownload(const std::string& url)
    {
        std::string path = pathFor(url);
        // A disk copy that does not decode is ignored and downloaded again; the new download then
        // replaces it.
        if (Data stored = readWholeFile(path); !stored.empty()) {
            if (auto image = Image::fromData(stored)) {
                remember(url, image);
                finish(url, image);
                return;
            }
        }
        auto operation = net::Operation::create(buildRequest(url));
        // Completions run on the cache's serial queue, the same queue as disk lookups.
        operation->setCompletionQueue(queue);
        std::weak_ptr<Core> weakSelf = weak_from_this();
        operation->setCompletion(
            [weakSelf, url, path](net::Operation& done) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                // Only data that decodes is stored; a failed decode still finishes the waiters
                // with nullptr.
                auto image = Image::fromData(done.responseData());
                if (image) {
                    std::error_code error;
                    // The folder is made on demand and restricted to its owner. Errors here show
                    // up as a failed write below.
                    fs::create_directories(self->folder, error);
                    fs::permissions(self->folder, fs::perms::owner_all, error);
                    // A failed disk write is only logged; the image is still remembered and
                    // delivered.
                    if (!writeWholeFile(path, done.responseData()))
                        Log::warning("image cache: could not keep a downloaded image on disk");
                    self->remember(url, image);
                }
                self->finish(url, image);
            },
            [weakSelf, url](net::Operation&, const Error&) {
                if (auto self = weakSelf.lock())
                    self->finish(url, nullptr);
            });
        downloads->addOperation(operation);
    }
};

ImageCache& ImageCache::shared()
{
    // Kept under the app's caches folder. Because it is never destroyed, its destructor never
    // cancels its downloads.
    static auto* cache = new ImageCache(AppHome::caches() + "/ImageCache"); // never destroyed
    return *cache;
}

ImageCache::ImageCache(std::string folder) : m_core(std::make_shared<Core>(std::move(folder)))
{
    // Sets the starting concurrency limit; setMaxConcurrentDownloads changes it later.
    m_core->downloads->setMaxConcurrentOperationCount(kDefaultMaxConcurrentDownloads);
}

ImageCache::~ImageCache()
{
    // Cancels pending downloads; Core itself lives on while queued tasks still hold it.
    m_core->downloads->cancelAllOperations();
}

void ImageCache::setMaxConcurrentDownloads(int count)
{
    m_core->downloads->setMaxConcurrentOperationCount(count);
}

int ImageCache::maxConcurrentDownloads() const
{
    return m_core->downloads->maxConcurrentOperationCount();
}

void ImageCache::setDownloadTimeout(double seconds)
{
    std::scoped_lock lock(m_core->mutex);
    m_core->timeout = seconds;
}

double ImageCache::downloadTimeout() const
{
    std::scoped_lock lock(m_core->mutex);
    // Reports the value requests actually use, so a zero or negative setting reads back as
    // kDefaultTimeout.
    return m_core->timeout > 0 ? m_core->timeout : kDefaultTimeout;
}

void ImageCache::setDefaultHeader(std::string_view name, std::optional<std::string> value)
{
    // An absent value removes the header, so passing none for "Accept" stops it from being sent.
    std::scoped_lock lock(m_core->mutex);
    if (value)
        m_core->headers.set(name, *value);
    else
        m_core->headers.remove(name);
}

net::Headers ImageCache::defaultHeaders() const
{
    std::scoped_lock lock(m_core->mutex);
    return m_core->headers;
}

void ImageCache::setHeadersFilter(HeadersFilter filter)
{
    std::scoped_lock lock(m_core->mutex);
    m_core->headersFilter = std::move(filter);
}

void ImageCache::setRequestBuilder(RequestBuilder builder)
{
    std::scoped_lock lock(m_core->mutex);
    m_core->requestBuilder = std::move(builder);
}

void ImageCache::loadImage(const std::string& url, Completion done)
{
    m_core->load(url, std::move(done));
}

ImageView::Loader ImageCache::loader()
{
    // The closure holds Core weakly, so whatever keeps the loader does not keep the cache alive.
    // Once Core is gone, each load answers nullptr.
    return [weakCore = std::weak_ptr<Core>(m_core)](const std::string& url, Completion done) {
        if (auto core = weakCore.lock())
            core->load(url, std::move(done));
        else
            deliver(done, nullptr);
    };
}

net::Request ImageCache::downloadRequest(const std::string& url) const
{
    // Builds the same request a download for url would use now.
    return m_core->buildRequest(url);
}

std::shared_ptr<Image> ImageCache::imageFromMemory(const std::string& url) const
{
    return m_core->fromMemory(url);
}

const std::string& ImageCache::folder() const
{
    return m_core->folder;
}

std::string ImageCache::cachePath(const std::string& url) const
{
    return m_core->pathFor(url);
}

void ImageCache::clearMemory()
{
    // Clears memory only. Disk copies stay, and loads under way still remember their images when
    // they finish.
    std::scoped_lock lock(m_core->mutex);
    m_core->memory.clear();
    m_core->memoryOrder.clear();
}

void ImageCache::clearDisk()
{
    // On the queue, after any store already under way.
    dispatch::Semaphore cleared;
    // The caller blocks until this task has run, and it runs only after the tasks queued before it
    // on the serial queue.
    m_core->queue->async([core = m_core, cleared]() mutable {
        std::error_code error;
        fs::remove_all(core->folder, error);
        cleared.signal();
    });
    cleared.wait();
}

}
