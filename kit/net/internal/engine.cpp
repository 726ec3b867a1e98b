#include "kit/net/internal/engine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <unordered_map>

#include <curl/curl.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kit/foundation/dispatch.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/run_loop.h"
#include "kit/net/cookie_store.h"
#include "kit/net/internal/tls_state.h"
#include "kit/net/internal/url_parts.h"
#include "kit/net/url_error.h"

namespace kit::net::internal {

namespace {

constexpr int kMaxRedirects = 16;
constexpr long kReceiveBufferSize = 512 * 1024;
// A body announced larger than this grows as it arrives instead of being reserved at once.
constexpr std::int64_t kMaxReserve = std::int64_t(1) << 30;
constexpr long kMaxPollMilliseconds = 1000;

std::atomic<double> g_timeoutScale { 1.0 };

// Completions handed to a queue other than main that have not run yet.
struct CompletionsOffMain {
    std::mutex mutex; // guards count
    std::condition_variable changed;
    int count { 0 };
};

CompletionsOffMain& completionsOffMain()
{
    static auto* completions = new CompletionsOffMain; // never destroyed: queues may end late at exit
    return *completions;
}

double steadyNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

dispatch::Queue& queueOf(OperationCore& core)
{
    return core.queue ? *core.queue : dispatch::main();
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

Error errorForCurl(CURLcode code, CURL* easy)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return urlError(kUrlErrorUnsupportedUrl);
    case CURLE_URL_MALFORMAT: return urlError(kUrlErrorBadUrl);
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return urlError(kUrlErrorCannotFindHost);
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
        return urlError(osError == ENETUNREACH ? kUrlErrorNotConnectedToInternet : kUrlErrorCannotConnectToHost);
    }
    case CURLE_OPERATION_TIMEDOUT: return urlError(kUrlErrorTimedOut);
    case CURLE_PEER_FAILED_VERIFICATION: return urlError(kUrlErrorServerCertificateUntrusted);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED: return urlError(kUrlErrorSecureConnectionFailed);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3: return urlError(kUrlErrorNetworkConnectionLost);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR: return urlError(kUrlErrorBadServerResponse);
    case CURLE_TOO_MANY_REDIRECTS: return urlError(kUrlErrorTooManyRedirects);
    case CURLE_WRITE_ERROR: return urlError(kUrlErrorCannotWriteToFile);
    case CURLE_ABORTED_BY_CALLBACK: return urlError(kUrlErrorCancelled);
    default: return urlError(kUrlErrorUnknown);
    }
}

// The only schemes a request or a redirect may use: anything else curl knows (file, ftp,
// smb ...) would put local files or other services' bytes into a reply.
constexpr const char* kAllowedProtocols = "http,https";

bool isAllowedScheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https";
}

// The request a redirect leads to, as browsers and the platform build it: 303 turns into a
// GET, and so do 301 and 302 after a POST; 307 and 308 repeat the request as it was. A step to
// another origin (scheme, host or port) leaves the credentials of this one behind: the Cookie
// field (the store adds the new origin's own), Authorization and the request's own credential
// fields.
std::optional<Request> redirectRequest(const Request& current, int status, const std::string& location)
{
    auto url = resolveUrl(current.url, location);
    if (!url)
        return std::nullopt;
    Request next = current;
    next.url = *url;
    bool toGet = (status == 303 && current.method != "HEAD") || ((status == 301 || status == 302) && current.method == "POST");
    if (toGet) {
        next.method = "GET";
        next.body = {};
        next.headers.remove("Content-Type");
        next.headers.remove("Content-Length");
    }
    if (!sameOrigin(current.url, next.url)) {
        for (const char* name : { "Cookie", "Authorization", "Proxy-Authorization" })
            next.headers.remove(name);
        for (const auto& name : current.credentialHeaders)
            next.headers.remove(name);
    }
    return next;
}

// Why a redirect from `current` to `next` is not followed; nullopt when it may be.
std::optional<Error> redirectRefusal(const Request& current, const Request& next)
{
    auto from = parseUrl(current.url);
    auto to = parseUrl(next.url);
    if (!to || !isAllowedScheme(to->scheme))
        return urlError(kUrlErrorUnsupportedUrl);
    if (from && from->scheme == "https" && to->scheme == "http")
        return makeError(kUrlErrorUnsupportedUrl, "A redirect from https to http was refused.", kUrlErrorDomain);
    // A 307 or 308 repeats the body: a sign-in's user name and password must not go to
    // whichever server the redirect names.
    if (!next.body.empty() && !sameOrigin(current.url, next.url))
        return makeError(kUrlErrorBadServerResponse, "A redirect that would send the request body to another server was refused.",
            kUrlErrorDomain);
    return std::nullopt;
}

// A large body is written once into fresh memory: with huge pages it takes one page fault per
// 2 MiB instead of one per 4 KiB, which is most of the cost of receiving into memory.
void adviseHugePages(void* data, std::size_t size)
{
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void reportProgress(const std::shared_ptr<Operation>& operation, OperationCore& core, bool upload, std::int64_t bytes,
    std::int64_t expected)
{
    auto& channel = upload ? core.uploadProgress : core.downloadProgress;
    bool post = false;
    {
        std::lock_guard lock(channel.mutex);
        channel.pending += bytes;
        channel.total += bytes;
        channel.expected = expected;
        if (!channel.posted)
            post = channel.posted = true;
    }
    if (!post)
        return;
    queueOf(core).async([operation, upload] {
        auto& c = Engine::coreOf(*operation);
        auto& ch = upload ? c.uploadProgress : c.downloadProgress;
        std::int64_t step, total, totalExpected;
        {
            std::lock_guard lock(ch.mutex);
            step = ch.pending;
            total = ch.total;
            totalExpected = ch.expected;
            ch.pending = 0;
            ch.posted = false;
        }
        auto& hook = upload ? c.onUploadProgress : c.onDownloadProgress;
        if (step > 0 && hook)
            hook(step, total, totalExpected);
    });
}

// Easy handles of ended exchanges kept for the next ones: a fresh handle costs its set-up and
// the buffers it allocates at every request, which a stream of small ranged requests feels.
// A handle taken from here is reset to curl's defaults and configured anew, so no option of one
// request reaches the next. It keeps its TLS session cache, so it is only taken again under the
// TLS settings it was used with. Network thread only.
class HandlePool {
public:
    ~HandlePool() { clear(); }

    // `reused`: the handle comes from the pool rather than being new.
    CURL* take(const std::shared_ptr<const TlsState>& tls, bool& reused)
    {
        reused = false;
        while (!m_idle.empty()) {
            auto entry = std::move(m_idle.back());
            m_idle.pop_back();
            if (entry.tls == tls) {
                curl_easy_reset(entry.easy);
                reused = true;
                return entry.easy;
            }
            curl_easy_cleanup(entry.easy);
        }
        return curl_easy_init();
    }
    void give(CURL* easy, std::shared_ptr<const TlsState> tls)
    {
        if (m_idle.size() >= kMaxIdle) {
            curl_easy_cleanup(easy);
            return;
        }
        m_idle.push_back({ easy, std::move(tls) });
    }
    void clear()
    {
        for (auto& entry : m_idle)
            curl_easy_cleanup(entry.easy);
        m_idle.clear();
    }

private:
    static constexpr std::size_t kMaxIdle = 16;
    struct Idle {
        CURL* easy;
        std::shared_ptr<const TlsState> tls;
    };
    std::vector<Idle> m_idle;
};

}

// One step of an exchange: one easy handle, one request, one reply.
struct Transfer {
    std::shared_ptr<Operation> operation;
    OperationCore* core { nullptr };
    CURL* easy { nullptr };
    // Where the handle goes back once the exchange has ended as curl saw it through (`reusable`);
    // a handle left in any other state is cleaned up.
    HandlePool* pool { nullptr };
    bool reusable { false };
    std::shared_ptr<const TlsState> tls; // the settings the handle was configured with
    curl_slist* headerList { nullptr };
    // The operation's own request for the first step (it stays put once started, so a large
    // body is never copied); a redirect's next request is held in `ownRequest`.
    const Request* request { nullptr };
    Request ownRequest;
    int redirects { 0 };

    Response response;
    bool headersComplete { false };
    bool countsProgress { false };
    std::int64_t expectedLength { -1 };
    kit::Data body;
    // The download file, opened through the installed file system so that a test's faults
    // (a full disk) reach the body's writes too.
    std::unique_ptr<kit::File> outputFile;
    std::int64_t fileOffset { 0 };
    std::int64_t fileWritten { 0 };
    std::optional<int> localError;
    // Why the download file could not be opened or written: its kind goes with the URL error.
    std::optional<kit::ErrorKind> fileErrorKind;

    double idleTimeout { 60 };
    double lastActivity { 0 };
    curl_off_t lastDownloaded { 0 };
    curl_off_t lastUploaded { 0 };

    // Stall watch: bytes moved since `windowStart`, checked when the window ends.
    double stallWindow { 0 };
    std::int64_t stallMinimumBytes { 0 };
    double windowStart { 0 };
    std::int64_t windowBytes { 0 };

    bool stalled(double now)
    {
        if (stallWindow <= 0 || now - windowStart < stallWindow)
            return false;
        if (windowBytes < stallMinimumBytes)
            return true;
        windowStart = now;
        windowBytes = 0;
        return false;
    }

    ~Transfer()
    {
        if (easy && pool && reusable)
            pool->give(easy, std::move(tls));
        else if (easy)
            curl_easy_cleanup(easy);
        if (headerList)
            curl_slist_free_all(headerList);
    }

    bool headersDone();
    static size_t onHeader(char* buffer, size_t size, size_t count, void* context);
    static size_t onBody(char* buffer, size_t size, size_t count, void* context);
    static int onTransferInfo(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded);
};

bool Transfer::headersDone()
{
    headersComplete = true;
    response.url = request->url;
    CookieStore::shared().setCookiesFromHeaders(response.headers, request->url);
    int status = response.statusCode;
    bool redirect = isRedirectStatus(status) && response.headers.contains("Location");
    countsProgress = !redirect;
    expectedLength = response.expectedContentLength();
    if (status >= 200 && status < 300 && core->downloadFile) {
        auto& file = *core->downloadFile;
        bool statusAccepted = file.acceptedStatuses.empty()
            || std::find(file.acceptedStatuses.begin(), file.acceptedStatuses.end(), status) != file.acceptedStatuses.end();
        bool lengthAccepted = file.requiredLength < 0 || expectedLength < 0 || expectedLength == file.requiredLength;
        if (!statusAccepted || !lengthAccepted) {
            localError = kUrlErrorBadServerResponse;
            return false;
        }
        kit::OpenOptions options;
        options.read = false;
        options.write = true;
        options.create = file.createIfMissing;
        // Never into whatever a link planted at the file's name points to, and never held up
        // by a named pipe put there.
        options.followLinks = false;
        options.regularOnly = true;
        auto opened = kit::FileSystem::current().open(file.path, options);
        if (!opened) {
            localError = kUrlErrorCannotOpenFile;
            fileErrorKind = opened.error().kind;
            return false;
        }
        outputFile = std::move(opened.value());
        fileOffset = file.offset;
        return true;
    }
    if (expectedLength > 0) {
        auto& bytes = body.vector();
        bytes.reserve(static_cast<std::size_t>(std::min(expectedLength, kMaxReserve)));
        adviseHugePages(bytes.data(), bytes.capacity());
    }
    return true;
}

size_t Transfer::onHeader(char* buffer, size_t size, size_t count, void* context)
{
    auto& t = *static_cast<Transfer*>(context);
    size_t length = size * count;
    t.lastActivity = steadyNow();
    std::string_view line(buffer, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new reply head (after an interim 1xx one, the final one).
        t.response = Response {};
        t.headersComplete = false;
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            int status = 0;
            for (char c : line.substr(space + 1, 3))
                status = c >= '0' && c <= '9' ? status * 10 + (c - '0') : status;
            t.response.statusCode = status;
        }
        return length;
    }
    if (line.empty()) {
        if (t.response.statusCode >= 200 && !t.headersComplete && !t.headersDone())
            return 0;
        return length;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t.response.headers.empty()) {
        // A folded line continues the field before it.
        auto fields = t.response.headers.fields();
        fields.back().second += ' ';
        fields.back().second += std::string(line.substr(line.find_first_not_of(" \t")));
        Headers rebuilt;
        for (auto& [name, value] : fields)
            rebuilt.add(name, value);
        t.response.headers = std::move(rebuilt);
        return length;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return length;
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    t.response.headers.add(line.substr(0, colon), value);
    return length;
}

size_t Transfer::onBody(char* buffer, size_t size, size_t count, void* context)
{
    auto& t = *static_cast<Transfer*>(context);
    size_t length = size * count;
    t.lastActivity = steadyNow();
    if (t.outputFile) {
        std::unique_lock<std::mutex> writing;
        if (t.core->downloadFile->writeLock)
            writing = std::unique_lock(*t.core->downloadFile->writeLock);
        if (t.core->cancelRequested) {
            t.localError = kUrlErrorCancelled;
            return 0;
        }
        auto limit = t.core->downloadFile->requiredLength;
        if (limit >= 0 && t.fileWritten + static_cast<std::int64_t>(length) > limit) {
            t.localError = kUrlErrorBadServerResponse;
            return 0;
        }
        auto offset = static_cast<std::uint64_t>(t.fileOffset + t.fileWritten);
        if (auto written = t.outputFile->writeAt(offset, std::string_view(buffer, length)); !written) {
            t.localError = kUrlErrorCannotWriteToFile;
            t.fileErrorKind = written.error().kind;
            return 0;
        }
        if (t.core->downloadFile->onWritten)
            t.core->downloadFile->onWritten(static_cast<std::int64_t>(offset), std::string_view(buffer, length));
        t.fileWritten += static_cast<std::int64_t>(length);
    } else {
        auto& bytes = t.body.vector();
        bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + length);
    }
    if (t.countsProgress && t.core->onDownloadProgress)
        reportProgress(t.operation, *t.core, false, static_cast<std::int64_t>(length), t.expectedLength);
    return length;
}

int Transfer::onTransferInfo(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& t = *static_cast<Transfer*>(context);
    if (downloaded != t.lastDownloaded) {
        t.windowBytes += downloaded - t.lastDownloaded;
        t.lastDownloaded = downloaded;
        t.lastActivity = steadyNow();
    }
    if (uploaded != t.lastUploaded) {
        auto step = uploaded - t.lastUploaded;
        t.windowBytes += step;
        t.lastUploaded = uploaded;
        t.lastActivity = steadyNow();
        if (step > 0 && t.core->onUploadProgress)
            reportProgress(t.operation, *t.core, true, step, static_cast<std::int64_t>(t.request->body.size()));
    }
    return 0;
}

// One network lane: a curl multi handle and the thread that turns it.
struct Lane {
    CURLM* multi { nullptr };
    std::thread thread;

    std::mutex mutex; // guards inbox, routeHandler, and the replacing of multi (wake-ups use it)
    std::vector<std::function<void()>> inbox;
    std::function<void()> routeHandler; // the first lane's only

    // Exchanges handed to this lane that have not ended: how the next one picks its lane.
    std::atomic<int> load { 0 };

    // The lane's thread only.
    HandlePool handles; // declared before `active`, which gives its handles back to it
    std::unordered_map<OperationCore*, std::unique_ptr<Transfer>> active;
    bool quit { false };
    int netlink { -1 }; // the first lane's only

    // Starts the thread; `index` names it (seen in profiles and debuggers).
    void launch(int index);
    void post(std::function<void()> work);
    void run();
    // `next`: the request of a redirect step; nullopt for the operation's own request.
    void begin(const std::shared_ptr<Operation>& operation, std::optional<Request> next, int redirects);
    bool configure(Transfer& t);
    void done(CURL* easy, CURLcode code);
    void expireIdle();
    void cancel(const std::shared_ptr<Operation>& operation);
    void finish(const std::shared_ptr<Operation>& operation, std::optional<Response> response, kit::Data body,
        std::optional<Error> error, std::int64_t written);
    void closeIdleConnections();
    void openNetlink();
    void drainNetlink();
};

struct Engine::Impl {
    // The first lane, then the file lanes. Lanes are added, never removed: a lane once
    // published stays valid.
    std::array<std::atomic<Lane*>, kMaxLanes> lanes {};
    std::atomic<int> laneCount { 0 };
    std::mutex growMutex; // serializes adding lanes, and guards exiting
    bool exiting { false };

    Lane& first() { return *lanes[0].load(); }
    // The lane for an exchange that writes its body to a file (`toFile`) or not; `near`, a file
    // lane, is taken when given.
    Lane& choose(bool toFile, Lane* near);
};

Lane& Engine::Impl::choose(bool toFile, Lane* near)
{
    if (!toFile)
        return first();
    if (near && near != &first())
        return *near;
    Lane* best = nullptr;
    int bestLoad = 0;
    int count = laneCount.load();
    for (int i = 1; i < count; ++i) {
        auto* lane = lanes[std::size_t(i)].load();
        int load = lane->load.load();
        if (!best || load < bestLoad) {
            best = lane;
            bestLoad = load;
        }
        if (load == 0)
            return *lane;
    }
    // Every file lane is busy (or none has started yet): another one takes this exchange.
    std::lock_guard lock(growMutex);
    count = laneCount.load();
    if (exiting || count >= kMaxLanes)
        return best ? *best : first();
    auto* lane = new Lane; // never destroyed, as the engine
    lane->multi = curl_multi_init();
    lane->launch(count);
    lanes[std::size_t(count)].store(lane);
    laneCount.store(count + 1);
    return *lane;
}

void Lane::launch(int index)
{
    thread = std::thread([this] { run(); });
    auto name = "kit.net." + std::to_string(index);
    ::pthread_setname_np(thread.native_handle(), name.c_str());
}

void Lane::post(std::function<void()> work)
{
    std::lock_guard lock(mutex);
    inbox.push_back(std::move(work));
    curl_multi_wakeup(multi);
}

void Lane::closeIdleConnections()
{
    if (!active.empty())
        return;
    // A multi handle keeps the connections; a fresh one starts with none.
    {
        std::lock_guard lock(mutex);
        curl_multi_cleanup(multi);
        multi = curl_multi_init();
    }
    // Nor does any kept handle bring back a TLS session of the old ones.
    handles.clear();
}

Engine& Engine::shared()
{
    static auto* engine = new Engine; // never destroyed: its threads run until the process ends
    return *engine;
}

Engine::Engine()
    : m_impl(new Impl)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* lane = new Lane;
    lane->multi = curl_multi_init();
    lane->openNetlink();
    lane->launch(0);
    m_impl->lanes[0].store(lane);
    m_impl->laneCount.store(1);
    // Registered after libcurl (and OpenSSL) set up, so it runs before their exit clean-up:
    // the threads must not touch a connection once the TLS library has been torn down.
    std::atexit([] { Engine::shared().stopForExit(); });
}

void Engine::stopForExit()
{
    int count = 0;
    {
        std::lock_guard lock(m_impl->growMutex);
        m_impl->exiting = true;
        count = m_impl->laneCount.load();
    }
    for (int i = 0; i < count; ++i) {
        auto* lane = m_impl->lanes[std::size_t(i)].load();
        if (!lane->thread.joinable() || lane->thread.get_id() == std::this_thread::get_id())
            continue;
        lane->post([lane] { lane->quit = true; });
        lane->thread.join();
    }
}

OperationCore& Engine::coreOf(const Operation& operation)
{
    return operation.core();
}

void Engine::closeIdleConnections()
{
    int count = m_impl->laneCount.load();
    std::vector<std::future<void>> waits;
    for (int i = 0; i < count; ++i) {
        auto* lane = m_impl->lanes[std::size_t(i)].load();
        auto done = std::make_shared<std::promise<void>>();
        waits.push_back(done->get_future());
        lane->post([lane, done] {
            lane->closeIdleConnections();
            done->set_value();
        });
    }
    for (auto& wait : waits)
        wait.wait();
}

void Engine::start(std::shared_ptr<Operation> operation, Lane* near)
{
    auto& core = coreOf(*operation);
    if (core.started.exchange(true))
        return;
    // Ended after the completion has run on its queue (see the lane's finish).
    RunLoop::main().beginExternalWork();
    auto& lane = m_impl->choose(core.downloadFile.has_value(), near);
    ++lane.load;
    // Published before the exchange is handed over, so that a cancel finds its lane.
    core.lane.store(&lane);
    if (&lane == near) {
        // On that lane's own thread: begun now rather than at its next turn.
        lane.begin(operation, std::nullopt, 0);
        return;
    }
    lane.post([lane = &lane, operation] { lane->begin(operation, std::nullopt, 0); });
}

void Engine::cancel(std::shared_ptr<Operation> operation)
{
    // No lane yet: the start is on its way and sees the cancel flag, set before this call.
    auto* lane = coreOf(*operation).lane.load();
    if (lane)
        lane->post([lane, operation] { lane->cancel(operation); });
}

void Engine::setRouteChangeHandler(std::function<void()> onChange)
{
    auto& lane = m_impl->first();
    std::lock_guard lock(lane.mutex);
    lane.routeHandler = std::move(onChange);
}

double Engine::timeoutScale()
{
    return g_timeoutScale.load();
}

void Engine::setTimeoutScale(double scale)
{
    g_timeoutScale.store(scale > 0 ? scale : 1.0);
}

void Lane::run()
{
    while (!quit) {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex);
            work.swap(inbox);
        }
        for (auto& item : work)
            item();
        work.clear();
        if (quit)
            break;

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE)
                done(message->easy_handle, message->data.result);
        expireIdle();

        long timeout = kMaxPollMilliseconds;
        long curlTimeout = -1;
        curl_multi_timeout(multi, &curlTimeout);
        if (curlTimeout >= 0)
            timeout = std::min(timeout, curlTimeout);
        double now = steadyNow();
        for (auto& [core, t] : active) {
            double left = t->lastActivity + t->idleTimeout - now;
            if (t->stallWindow > 0)
                left = std::min(left, t->windowStart + t->stallWindow - now);
            timeout = std::min(timeout, std::max(0L, static_cast<long>(std::ceil(left * 1000))));
        }
        curl_waitfd extra {};
        extra.fd = netlink;
        extra.events = CURL_WAIT_POLLIN;
        curl_multi_poll(multi, netlink >= 0 ? &extra : nullptr, netlink >= 0 ? 1 : 0, static_cast<int>(timeout), nullptr);
        if (netlink >= 0 && (extra.revents & CURL_WAIT_POLLIN))
            drainNetlink();
    }
}

void Lane::begin(const std::shared_ptr<Operation>& operation, std::optional<Request> next, int redirects)
{
    auto& core = Engine::coreOf(*operation);
    if (core.cancelRequested) {
        finish(operation, std::nullopt, {}, urlError(kUrlErrorCancelled), 0);
        return;
    }
    auto t = std::make_unique<Transfer>();
    t->operation = operation;
    t->core = &core;
    if (next) {
        t->ownRequest = std::move(*next);
        t->request = &t->ownRequest;
    } else {
        t->request = &core.request;
    }
    t->redirects = redirects;
    t->idleTimeout = std::max(0.001, (t->request->timeout > 0 ? t->request->timeout : 60.0) * g_timeoutScale.load());
    t->lastActivity = steadyNow();
    if (t->request->stallWindow > 0) {
        t->stallWindow = std::max(0.001, t->request->stallWindow * g_timeoutScale.load());
        t->stallMinimumBytes = t->request->stallMinimumBytes;
        t->windowStart = t->lastActivity;
    }
    t->tls = currentTlsState();
    t->pool = &handles;
    bool reused = false;
    t->easy = handles.take(t->tls, reused);
    bool configured = t->easy && configure(*t);
    if (!configured && reused) {
        // A kept handle may refuse an option a new one takes (after an exchange that failed
        // before its transfer, curl still holds the receive buffer, whose size is then fixed):
        // a new handle, configured the same way, takes its place.
        curl_easy_cleanup(t->easy);
        if (t->headerList)
            curl_slist_free_all(t->headerList);
        t->headerList = nullptr;
        t->easy = curl_easy_init();
        configured = t->easy && configure(*t);
    }
    if (!configured || curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
        finish(operation, std::nullopt, {}, urlError(kUrlErrorUnknown), 0);
        return;
    }
    active[&core] = std::move(t);
}

bool Lane::configure(Transfer& t)
{
    CURL* e = t.easy;
    const Request& r = *t.request;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(e, option, value) == CURLE_OK; };

    set(CURLOPT_PRIVATE, static_cast<void*>(&t));
    set(CURLOPT_URL, r.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_FOLLOWLOCATION, 0L); // redirects are followed here, so the hook and the cookie store see each step
    set(CURLOPT_FRESH_CONNECT, r.freshConnection ? 1L : 0L);
    set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
    set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::onTransferInfo);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, static_cast<long>(t.idleTimeout * 1000)));
    set(CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    // Peers are always verified: chain and host name.
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);

    const auto& tls = t.tls;
    if (!tls->caPem.empty()) {
        // The blob replaces curl's CA bundle file; the system's certificate folder stays, so
        // the configured CA adds to the system store.
        curl_blob blob { const_cast<char*>(tls->caPem.data()), tls->caPem.size(), CURL_BLOB_COPY };
        set(CURLOPT_CAINFO_BLOB, &blob);
        set(CURLOPT_CAPATH, X509_get_default_cert_dir());
    }
    if (!tls->clientCertificateBytes.empty()) {
        curl_blob blob { const_cast<char*>(tls->clientCertificateBytes.data()), tls->clientCertificateBytes.size(), CURL_BLOB_COPY };
        set(CURLOPT_SSLCERT_BLOB, &blob);
        set(CURLOPT_SSLCERTTYPE, "P12");
        set(CURLOPT_KEYPASSWD, tls->clientCertificatePassphrase.c_str());
    }

    bool sendsBody = false;
    if (r.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        if (r.method != "POST")
            set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
        if (r.method == "POST" || !r.body.empty()) {
            static const char empty[] = "";
            set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDS, r.body.empty() ? empty : reinterpret_cast<const char*>(r.body.bytes()));
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            sendsBody = true;
        }
    }

    bool hasCookie = false;
    for (auto& [name, value] : r.headers) {
        // A field that would break the head in two is never sent.
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos)
            continue;
        hasCookie = hasCookie || equalsIgnoringCase(name, "Cookie");
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    if (!hasCookie) {
        auto cookies = CookieStore::shared().cookiesForUrl(r.url);
        if (!cookies.empty())
            t.headerList = curl_slist_append(t.headerList, ("Cookie: " + CookieStore::headerValue(cookies)).c_str());
    }
    // curl adds these on its own; the request goes out as it was built.
    if (!r.headers.contains("Expect"))
        t.headerList = curl_slist_append(t.headerList, "Expect:");
    if (sendsBody && !r.headers.contains("Content-Type"))
        t.headerList = curl_slist_append(t.headerList, "Content-Type:");
    set(CURLOPT_HTTPHEADER, t.headerList);
    return ok;
}

void Lane::done(CURL* easy, CURLcode code)
{
    void* context = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &context);
    auto* transfer = static_cast<Transfer*>(context);
    curl_multi_remove_handle(multi, easy);
    auto found = active.find(transfer->core);
    if (found == active.end())
        return;
    std::unique_ptr<Transfer> t = std::move(found->second);
    active.erase(found);
    t->reusable = true;
    auto operation = t->operation;

    if (code != CURLE_OK) {
        auto error = t->localError ? urlError(*t->localError) : errorForCurl(code, easy);
        if (t->fileErrorKind)
            error.kind = *t->fileErrorKind;
        finish(operation, std::nullopt, {}, error, t->fileWritten);
        return;
    }
    // A connection closed after the status line, before the head ended, carried no reply: the
    // peer may or may not have acted on the request, so it is never taken as an answer.
    if (!t->headersComplete) {
        finish(operation, std::nullopt, {}, urlError(kUrlErrorNetworkConnectionLost), t->fileWritten);
        return;
    }

    int status = t->response.statusCode;
    auto location = t->response.headers.get("Location");
    if (isRedirectStatus(status) && location) {
        auto next = redirectRequest(*t->request, status, *location);
        if (next) {
            if (auto refusal = redirectRefusal(*t->request, *next)) {
                finish(operation, std::nullopt, {}, std::move(refusal), 0);
                return;
            }
            if (t->redirects + 1 > kMaxRedirects) {
                finish(operation, std::nullopt, {}, urlError(kUrlErrorTooManyRedirects), 0);
                return;
            }
            auto& core = Engine::coreOf(*operation);
            if (!core.onRedirect) {
                begin(operation, std::move(*next), t->redirects + 1);
                return;
            }
            // The hook runs on the completion queue; the network thread never waits for it.
            queueOf(core).async([operation, next = std::move(*next), response = t->response, body = std::move(t->body),
                                    redirects = t->redirects + 1]() mutable {
                auto& c = Engine::coreOf(*operation);
                std::optional<Request> chosen = c.onRedirect ? c.onRedirect(next, response) : std::optional<Request>(next);
                auto* self = c.lane.load();
                self->post([self, operation, chosen = std::move(chosen), response = std::move(response),
                               body = std::move(body), redirects]() mutable {
                    if (Engine::coreOf(*operation).cancelRequested)
                        self->finish(operation, std::nullopt, {}, urlError(kUrlErrorCancelled), 0);
                    else if (chosen)
                        self->begin(operation, std::move(*chosen), redirects);
                    else
                        self->finish(operation, std::move(response), std::move(body), statusError(response.statusCode), 0);
                });
            });
            return;
        }
    }

    std::optional<Error> error;
    if (status < 200 || status > 299)
        error = statusError(status);
    finish(operation, std::move(t->response), std::move(t->body), std::move(error), t->fileWritten);
}

void Lane::expireIdle()
{
    double now = steadyNow();
    std::vector<OperationCore*> expired;
    for (auto& [core, t] : active)
        if (now - t->lastActivity >= t->idleTimeout || t->stalled(now))
            expired.push_back(core);
    for (auto* core : expired) {
        auto t = std::move(active[core]);
        active.erase(core);
        curl_multi_remove_handle(multi, t->easy);
        finish(t->operation, std::nullopt, {}, urlError(kUrlErrorTimedOut), t->fileWritten);
    }
}

void Lane::cancel(const std::shared_ptr<Operation>& operation)
{
    auto found = active.find(&Engine::coreOf(*operation));
    if (found == active.end())
        return; // ended already, or waiting for its redirect hook, which looks at the flag
    auto t = std::move(found->second);
    active.erase(found);
    curl_multi_remove_handle(multi, t->easy);
    finish(operation, std::nullopt, {}, urlError(kUrlErrorCancelled), t->fileWritten);
}

void Lane::finish(const std::shared_ptr<Operation>& operation, std::optional<Response> response, kit::Data body,
    std::optional<Error> error, std::int64_t written)
{
    auto& core = Engine::coreOf(*operation);
    if (core.finished)
        return;
    --load;
    // An exchange with no hook (one whose end its caller waits for) has nothing to run on a
    // queue: it ends here, without waking the queue's thread for each of many small requests.
    bool hooked = core.onSuccess || core.onFailure || core.onDownloadProgress || core.onUploadProgress || core.onRedirect;
    // Counted before anyone can see the exchange finished, so a waiter never misses it.
    auto& queue = queueOf(core);
    bool offMain = hooked && &queue != &dispatch::main();
    if (offMain) {
        std::lock_guard lock(completionsOffMain().mutex);
        ++completionsOffMain().count;
    }
    core.response = std::move(response);
    core.body = std::move(body);
    core.error = std::move(error);
    core.bytesWrittenToFile = written;
    std::vector<std::shared_ptr<Operation>> followers;
    {
        std::lock_guard lock(core.finishMutex);
        core.finished = true;
        followers.swap(core.followers);
    }
    // On the wire before the waiters wake; a failed exchange leaves them to their owners.
    if (!core.error) {
        for (auto& follower : followers)
            Engine::shared().start(std::move(follower), this);
    }
    followers.clear();
    core.finishChanged.notify_all();
    if (core.onFinished) {
        auto onFinished = std::move(core.onFinished);
        core.onFinished = nullptr;
        onFinished();
    }
    if (!hooked) {
        RunLoop::main().endExternalWork();
        return;
    }
    queue.async([operation, offMain] {
        auto& c = Engine::coreOf(*operation);
        if (c.error) {
            if (c.onFailure)
                c.onFailure(*operation, *c.error);
        } else if (c.onSuccess) {
            c.onSuccess(*operation);
        }
        // The hooks may hold the operation; dropping them here breaks that cycle.
        c.onSuccess = nullptr;
        c.onFailure = nullptr;
        c.onDownloadProgress = nullptr;
        c.onUploadProgress = nullptr;
        c.onRedirect = nullptr;
        RunLoop::main().endExternalWork();
        if (offMain) {
            auto& completions = completionsOffMain();
            {
                std::lock_guard lock(completions.mutex);
                --completions.count;
            }
            completions.changed.notify_all();
        }
    });
}

bool Engine::waitForCompletionsOffMain(double realLimit)
{
    auto& completions = completionsOffMain();
    std::unique_lock lock(completions.mutex);
    return completions.changed.wait_for(lock, std::chrono::duration<double>(realLimit),
        [&] { return completions.count == 0; });
}

void Lane::openNetlink()
{
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_LINK;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    netlink = fd;
}

void Lane::drainNetlink()
{
    char buffer[8192];
    while (::recv(netlink, buffer, sizeof buffer, 0) > 0) { }
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex);
        handler = routeHandler;
    }
    if (handler)
        handler();
}

}
