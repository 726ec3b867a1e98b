// cpp-httplib's server drives the sockets; each connection runs through our own stream so that
// the request head can be logged as sent and a reply can be cut off after a number of bytes.

#include "fake_server/fake_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

#include <httplib.h>
#include <openssl/ssl.h>

#include "fake_server/server_internal.h"

namespace fake {

namespace {

// Cap on ElasticPool workers. Each connection runs its whole keep-alive loop inside one queued
// job, so this also caps how many connections are served at once.
constexpr int kWorkerThreads = 64;
// Used twice: as httplib's keep-alive timeout, and as the wait in TappedServer's loop for the next
// request on an idle connection.
constexpr int kKeepAliveSeconds = 2;
// The connection loop stops after this many requests, and the last one is processed with
// closeConnection set.
constexpr int kRequestsPerConnection = 100;
// Bounds every poll in TapStream, so a stalled peer makes a read or write return -1 after 5 s
// instead of blocking a worker.
constexpr int kIoTimeoutMilliseconds = 5000;
// Largest slice (1 MiB, 1048576 bytes) that a content provider hands the sink in one call.
constexpr std::size_t kStreamPiece = 1 << 20;
// A spooled upload is also kept in memory only while its total stays at or under 65536 bytes.
constexpr std::size_t kKeptUploadBytes = 64 * 1024;

// ASCII case-insensitive comparison used for header names and methods. Unequal lengths fail at
// once, and each char is cast to unsigned char because tolower on a negative char is undefined.
bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Polls a single descriptor and returns true only when it is ready. A timeout or error gives
// false, and EINTR restarts the poll with the full timeout.
bool waitFor(int fd, short events, int milliseconds)
{
    pollfd entry { fd, events, 0 };
    int result;
    do {
        result = ::poll(&entry, 1, milliseconds);
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

// Fills ip and port from the peer or local address. If the lookup fails, both are left untouched;
// for a family other than IPv4 or IPv6, ip becomes empty and port is unchanged.
void addressOf(int fd, bool peer, std::string& ip, int& port)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// One connection's bytes, plain or TLS. Keeps what it reads while capturing (the request head)
// and, with a write limit, fails every write past the limit.
class TapStream final : public httplib::Stream {
public:
    // Borrows fd and ssl; the caller frees the SSL and closes the socket after the stream is gone.
    TapStream(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) { }

    // Bytes already in our buffer or decrypted inside OpenSSL count as readable, because poll on
    // the socket cannot see them.
    bool is_readable() const override { return hasBuffered() || waitFor(m_fd, POLLIN, kIoTimeoutMilliseconds); }
    bool is_writable() const override
    {
        // Reports false once the connection was dropped or its write budget is spent, so httplib
        // stops before calling write.
        return !m_mustClose && (!m_writeLimit || *m_writeLimit > 0) && waitFor(m_fd, POLLOUT, kIoTimeoutMilliseconds);
    }

    // Serves bytes from a 16 KiB buffer and refills it with one recv or SSL_read only when it is
    // empty. A plain socket passes through 0 at EOF; TLS maps every non-positive result to -1.
    ssize_t read(char* out, std::size_t size) override
    {
        if (m_begin == m_end) {
            if (!hasBuffered() && !waitFor(m_fd, POLLIN, kIoTimeoutMilliseconds))
                return -1;
            ssize_t n = m_ssl ? SSL_read(m_ssl, m_buffer, int(sizeof m_buffer)) : ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
            if (n <= 0)
                return m_ssl ? -1 : n;
            m_begin = 0;
            m_end = std::size_t(n);
        }
        auto count = std::min(size, m_end - m_begin);
        std::copy_n(m_buffer + m_begin, count, out);
        // Captures exactly the bytes handed to httplib, so the capture may run past the head into
        // the body; parseHead stops at the blank line.
        if (m_capturing)
            m_capture.append(out, count);
        m_begin += count;
        return ssize_t(count);
    }

    // With a limit, each write is clipped to the bytes left. Example: limit 100, a 60-byte head
    // and then a 1000-byte body: the head goes out whole, the body call sends 40, and the next
    // call finds 0, marks the stream for closing and fails, so the client gets exactly 100 bytes.
    ssize_t write(const char* data, std::size_t size) override
    {
        if (m_mustClose)
            return -1;
        if (m_writeLimit) {
            if (*m_writeLimit == 0) {
                m_mustClose = true;
                return -1;
            }
            size = std::min(size, *m_writeLimit);
        }
        if (!waitFor(m_fd, POLLOUT, kIoTimeoutMilliseconds))
            return -1;
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE on plain sockets.
        ssize_t n = m_ssl ? SSL_write(m_ssl, data, int(size)) : ::send(m_fd, data, size, MSG_NOSIGNAL);
        if (n > 0 && m_writeLimit)
            *m_writeLimit -= std::size_t(n);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(m_fd, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(m_fd, false, ip, port); }
    socket_t socket() const override { return m_fd; }

    // Waits between keep-alive requests; buffered bytes of a pipelined request count as already
    // arrived.
    bool waitForRequest(int seconds) const { return hasBuffered() || waitFor(m_fd, POLLIN, seconds * 1000); }

    // Must run before httplib reads the request line, so the capture starts at its first byte.
    void beginRequest()
    {
        m_capture.clear();
        m_capturing = true;
    }
    // Stops capturing and hands the text over, leaving the capture empty for the next request.
    std::string takeHead()
    {
        m_capturing = false;
        return std::move(m_capture);
    }

    // The connection closes after `bytes` more bytes of reply.
    void limitWrites(std::size_t bytes)
    {
        // Also marks the connection to close after this request, so a truncated reply never shares
        // a connection with a later one.
        m_writeLimit = bytes;
        m_closeAfterRequest = true;
    }
    // From here on every write fails, and the connection loop ends after the current request.
    void dropNow() { m_mustClose = true; }
    // True when the connection must not serve another request: it was dropped, or its writes were
    // limited.
    bool mustClose() const { return m_mustClose || m_closeAfterRequest; }
    // True only when writes were refused. A limited reply that fit within its budget still closes,
    // but it gets a TLS shutdown.
    bool broken() const { return m_mustClose; }

private:
    // SSL_pending covers records OpenSSL has already decrypted but not yet returned.
    bool hasBuffered() const { return m_begin < m_end || (m_ssl && SSL_pending(m_ssl) > 0); }

    int m_fd;
    SSL* m_ssl;
    char m_buffer[16 * 1024];
    // m_begin..m_end is the unread part of m_buffer; equal means empty.
    std::size_t m_begin { 0 };
    std::size_t m_end { 0 };
    bool m_capturing { false };
    std::string m_capture;
    // Bytes still allowed to be written; empty means unlimited.
    std::optional<std::size_t> m_writeLimit;
    bool m_closeAfterRequest { false };
    bool m_mustClose { false };
};

// The body of a raw upload, written to a file of the server's block store as it arrives; the
// file goes when the request is done, unless the handler took it.
class Spool {
public:
    Spool() = default;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    // Removes the file whenever a path was set. If the handler moved the file away, the unlink
    // simply finds nothing.
    ~Spool()
    {
        close();
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }

    // Truncates any existing file. If opening fails, the path is still kept, isOpen() is false and
    // the caller keeps the body in memory.
    void open(std::string path)
    {
        m_path = std::move(path);
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    bool isOpen() const { return m_fd >= 0; }
    // Loops over partial writes. A zero or failing write returns false, which makes the upload
    // reader stop; m_size counts only bytes actually written.
    bool write(const char* data, std::size_t length)
    {
        while (length > 0) {
            ssize_t n = ::write(m_fd, data, length);
            if (n <= 0)
                return false;
            data += n;
            length -= std::size_t(n);
            m_size += std::uint64_t(n);
        }
        return true;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    const std::string& path() const { return m_path; }
    std::uint64_t size() const { return m_size; }

private:
    std::string m_path;
    int m_fd { -1 };
    std::uint64_t m_size { 0 };
};

// Requests whose bodies go to a spool file: the exact chunked-upload path, or any path starting
// with the given prefix.
bool isRawUpload(std::string_view path)
{
    return path == "/v2/chunked_upload" || path.starts_with("/v2/files/nimbrel");
}

// Up to `limit` workers, started only when every worker is busy: most tests need two or
// three, and starting and joining 64 threads on each server would cost more than the test.
class ElasticPool final : public httplib::TaskQueue {
public:
    explicit ElasticPool(std::size_t limit) : m_limit(limit) { }
    ~ElasticPool() override { shutdown(); }

    // A new thread starts only when no worker is waiting and the limit allows one. Otherwise the
    // job waits in the queue and one waiting worker is woken.
    void enqueue(std::function<void()> job) override
    {
        std::scoped_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_idle == 0 && m_workers.size() < m_limit)
            m_workers.emplace_back([this] { work(); });
        else
            m_wake.notify_one();
    }

    // Workers drain every queued job before exiting, because work() returns only when the queue is
    // empty. A second call finds no joinable threads.
    void shutdown() override
    {
        {
            std::scoped_lock lock(m_mutex);
            m_shuttingDown = true;
        }
        m_wake.notify_all();
        for (auto& worker : m_workers) {
            if (worker.joinable())
                worker.join();
        }
    }

private:
    // m_idle counts workers blocked in wait, which is what enqueue reads to decide whether to
    // start a thread.
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [&] { return m_shuttingDown || !m_jobs.empty(); });
            --m_idle;
            if (m_jobs.empty())
                return;
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // The lock is released while the job runs, so other jobs can be queued and taken
            // meanwhile.
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const std::size_t m_limit;
    std::mutex m_mutex; // guards m_jobs, m_idle, m_shuttingDown and m_workers
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_workers;
    std::size_t m_idle { 0 };
    bool m_shuttingDown { false };
};

// Set by TappedServer around process_request on the worker thread that also runs the handler, so
// serve() can reach that connection's stream; null otherwise.
thread_local TapStream* t_stream = nullptr;

struct ParsedHead {
    std::string method;
    std::string target;
    HeaderList headers;
};

// Splits the request line at its first and last spaces, so "GET /a b HTTP/1.1" gives method "GET"
// and target "/a b". With fewer than two spaces both fields stay empty. Headers keep their sent
// spelling and order, duplicates included, and stop at the first blank line.
ParsedHead parseHead(std::string_view head)
{
    ParsedHead parsed;
    bool first = true;
    while (!head.empty()) {
        auto end = head.find("\r\n");
        auto line = head.substr(0, end);
        // A final line without CRLF is still taken, and the loop then ends.
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
        if (first) {
            first = false;
            auto space = line.find(' ');
            auto lastSpace = line.rfind(' ');
            if (space != std::string_view::npos && lastSpace > space) {
                parsed.method = std::string(line.substr(0, space));
                parsed.target = std::string(line.substr(space + 1, lastSpace - space - 1));
            }
            continue;
        }
        if (line.empty())
            break;
        auto colon = line.find(':');
        // A header line without a colon is skipped.
        if (colon == std::string_view::npos)
            continue;
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        parsed.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return parsed;
}

bool pathMatches(std::string_view pattern, std::string_view path)
{
    if (pattern.empty())
        return true;
    if (pattern.back() == '*')
        return path.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == path;
}

// Empty or "*" matches any method; otherwise the comparison ignores case.
bool methodMatches(std::string_view pattern, std::string_view method)
{
    return pattern.empty() || pattern == "*" || sameName(pattern, method);
}

}

namespace detail {

// Everything behind FakeServer; the connection code reaches it through this type.
class ServerCore {
public:
    explicit ServerCore(ServerOptions options) : m_options(std::move(options)) { }

    ServerOptions m_options;
    State m_state;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_listener;
    // Zero until start() binds a port.
    int m_port { 0 };

    // Read without a lock by connection loops and by the hold and delay predicates. stop() sets it
    // before wakeWaiters takes m_holdMutex, so a waiter either sees it before sleeping or is
    // woken.
    std::atomic<bool> m_stopping { false };

    std::mutex m_socketMutex; // guards m_sockets
    std::set<int> m_sockets;

    std::mutex m_logMutex; // guards m_received, m_faults, m_routes
    std::vector<ReceivedRequest> m_received;
    struct FaultEntry {
        Fault fault;
        // Counts every request that matched the fault's method and path, skipped ones included.
        int seen { 0 };
    };
    std::vector<FaultEntry> m_faults;
    struct Route {
        std::string method;
        std::string path;
        Handler handler;
    };
    std::vector<Route> m_routes;

    std::mutex m_holdMutex; // guards m_held and m_releases
    std::condition_variable m_holdChanged;
    // m_held is the number of requests currently blocked in hold(). m_releases is a generation
    // counter that releaseHeld bumps.
    std::size_t m_held { 0 };
    std::uint64_t m_releases { 0 };

    // A new connection joins the set that stop() shuts down; refused once stopping.
    bool adopt(int fd)
    {
        std::scoped_lock lock(m_socketMutex);
        if (m_stopping)
            return false;
        m_sockets.insert(fd);
        return true;
    }

    // The descriptor is removed from the set before it is closed, so stop never shuts down a
    // reused fd number that belongs to a newer connection.
    void release(int fd)
    {
        {
            std::scoped_lock lock(m_socketMutex);
            m_sockets.erase(fd);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    // Shutdown without close: workers blocked on these sockets wake up and close them through
    // release().
    void shutDownConnections()
    {
        std::scoped_lock lock(m_socketMutex);
        for (int fd : m_sockets)
            ::shutdown(fd, SHUT_RDWR);
    }

    // False when the server stopped while waiting.
    bool hold()
    {
        std::unique_lock lock(m_holdMutex);
        auto releases = m_releases;
        ++m_held;
        m_holdChanged.wait(lock, [&] { return m_stopping || m_releases != releases; });
        --m_held;
        return !m_stopping;
    }

    // Sleeps up to the given time; stop() ends the sleep early and the result is then false.
    bool delay(double seconds)
    {
        std::unique_lock lock(m_holdMutex);
        m_holdChanged.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return m_stopping.load(); });
        return !m_stopping;
    }

    void wakeWaiters()
    {
        std::scoped_lock lock(m_holdMutex);
        m_holdChanged.notify_all();
    }

    // Every matching fault's counter advances on each matching request, and the fault is active
    // while the count lies in (skip, skip + times], with times < 0 meaning no end. Example: skip
    // 1, times 2: request 1 passes, requests 2 and 3 get the fault, request 4 passes again.
    std::vector<Fault> faultsFor(const ReceivedRequest& request)
    {
        std::vector<Fault> active;
        std::scoped_lock lock(m_logMutex);
        for (auto& entry : m_faults) {
            auto& fault = entry.fault;
            if (!methodMatches(fault.method, request.method) || !pathMatches(fault.path, request.path))
                continue;
            ++entry.seen;
            if (entry.seen > fault.skip && (fault.times < 0 || entry.seen <= fault.skip + fault.times))
                active.push_back(fault);
        }
        return active;
    }

    // Routes are scanned newest first, so a later route overrides an earlier overlapping one. The
    // handler is copied out and called outside m_logMutex, so a handler can call addRoute or
    // addFault without deadlock. Exceptions from a handler or a built-in become a 500 reply.
    Outgoing route(const ReceivedRequest& request, const Conditions& conditions)
    {
        Handler handler;
        {
            std::scoped_lock lock(m_logMutex);
            for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
                if (methodMatches(it->method, request.method) && pathMatches(it->path, request.path)) {
                    handler = it->handler;
                    break;
                }
            }
        }
        try {
            if (handler)
                return Outgoing::from(handler(request));
            if (auto reply = serveBuiltIn(m_state, request, conditions))
                return std::move(*reply);
        } catch (const std::exception& error) {
            return Outgoing::from(Reply::error(500, "server_error", error.what()));
        }
        return Outgoing::from(Reply::error(404, "not_found", "No such endpoint"));
    }

    // Method, target and headers come from the captured head as the client sent them. Without a
    // stream, httplib's parsed method and target are used and headers stay empty. The path is the
    // percent-decoded target before '?'.
    void serve(const httplib::Request& raw, httplib::Response& response, std::string body, Spool* spool = nullptr)
    {
        TapStream* stream = t_stream;
        ReceivedRequest request;
        if (stream) {
            auto head = parseHead(stream->takeHead());
            request.method = std::move(head.method);
            request.target = std::move(head.target);
            request.headers = std::move(head.headers);
        } else {
            request.method = raw.method;
            request.target = raw.target;
        }
        request.path = percentDecode(std::string_view(request.target).substr(0, request.target.find('?')), false);
        request.body = std::move(body);
        if (spool && spool->isOpen()) {
            // The spool is closed so the handler sees the complete file. The Spool itself still
            // removes the file when the upload lambda returns.
            spool->close();
            request.bodyFile = spool->path();
            request.bodySize = spool->size();
        }
        // The request is logged before faults apply, so held, delayed or dropped requests still
        // appear in received().
        if (m_options.logsRequests) {
            std::scoped_lock lock(m_logMutex);
            m_received.push_back(request);
        }

        Conditions conditions;
        std::optional<Outgoing> forced;
        std::optional<std::size_t> cutShort;
        std::optional<double> drip;
        // Faults act in the order they were added. The first Status wins, while the last CutShort
        // or Drip wins. A forced status skips routing entirely, so no handler or built-in runs.
        for (const auto& fault : faultsFor(request)) {
            switch (fault.kind) {
            case Fault::Kind::Delay:
            case Fault::Kind::Hold:
                // If stop interrupts a hold or delay, the connection is dropped and no response is
                // filled in.
                if (!(fault.kind == Fault::Kind::Hold ? hold() : delay(fault.seconds))) {
                    if (stream)
                        stream->dropNow();
                    return;
                }
                break;
            case Fault::Kind::Status:
                if (!forced)
                    forced = fault.withErrorBody ? Outgoing::from(Reply::error(fault.status, fault.errorCode))
                                                 : Outgoing::from(Reply { fault.status, {}, {} });
                break;
            case Fault::Kind::CutShort:
                cutShort = fault.bytes;
                break;
            case Fault::Kind::DropAfter:
                if (stream)
                    stream->limitWrites(fault.bytes);
                break;
            case Fault::Kind::IgnoreRange:
                conditions.ignoreRange = true;
                break;
            case Fault::Kind::ExpireSession:
                conditions.expireSession = true;
                break;
            case Fault::Kind::Drip:
                drip = fault.seconds;
                break;
            }
        }
        write(forced ? std::move(*forced) : route(request, conditions), response, cutShort, drip);
    }

    // Content-Type is pulled out because set_content and set_content_provider take it separately.
    // Content-Length is dropped because httplib derives it from the body or the provider length.
    void write(Outgoing outgoing, httplib::Response& response, std::optional<std::size_t> cutShort, std::optional<double> drip)
    {
        response.status = outgoing.status;
        std::string contentType;
        for (auto& [name, value] : outgoing.headers) {
            if (sameName(name, "Content-Type"))
                contentType = value;
            else if (!sameName(name, "Content-Length"))
                response.headers.emplace(name, value);
        }
        if (contentType.empty() && (outgoing.streamed || !outgoing.body.empty()))
            contentType = outgoing.streamed ? "application/octet-stream" : "text/plain; charset=utf-8";

        // The plain path: an empty body with no type gets no content at all.
        if (!outgoing.streamed && !cutShort && !drip) {
            if (!outgoing.body.empty() || !contentType.empty())
                response.set_content(std::move(outgoing.body), contentType);
            return;
        }
        // The full length is always announced, even when cut short, so the client sees fewer bytes
        // than Content-Length promised.
        auto length = outgoing.streamed ? outgoing.streamLength : outgoing.body.size();
        auto limit = cutShort.value_or(std::numeric_limits<std::size_t>::max());
        // Shared pointers because the provider is copied and runs after this call returns.
        auto source = std::make_shared<Outgoing>(std::move(outgoing));
        auto buffer = std::make_shared<std::vector<char>>();
        response.set_content_provider(std::size_t(length), contentType,
            [this, source, buffer, limit, drip](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
                if (offset >= limit)
                    return false; // cut short: the announced length is never reached
                // Example: cutShort 10 on a 100-byte body. The first call writes 10 bytes, and the
                // next sees offset 10 >= 10 and returns false, so httplib stops writing the body.
                auto count = std::min({ wanted, limit - offset, kStreamPiece });
                // Drip sends one byte per call and waits before each byte after the first: a
                // 5-byte body with drip 0.2 takes about 0.8 s.
                if (drip) {
                    if (offset > 0 && !delay(*drip))
                        return false; // stopping
                    count = 1;
                }
                if (!source->streamed)
                    return sink.write(source->body.data() + offset, count);
                // The shared buffer only grows, up to the largest slice requested so far.
                buffer->resize(std::max(buffer->size(), count));
                source->generate(offset, buffer->data(), count);
                return sink.write(buffer->data(), count);
            });
    }

    void install(httplib::Server& server)
    {
        // httplib calls this factory for its task queue, so connections run on ElasticPool
        // threads.
        server.new_task_queue = [] { return new ElasticPool(kWorkerThreads); };
        server.set_keep_alive_timeout(kKeepAliveSeconds);
        server.set_keep_alive_max_count(kRequestsPerConnection);
        // A reply goes out as head and body in two writes: without this, each small reply
        // waits for the client's delayed acknowledgement (about 40 ms on loopback).
        server.set_tcp_nodelay(true);
        // GET and OPTIONS bodies are whatever httplib already read into the request.
        auto plain = [this](const httplib::Request& request, httplib::Response& response) { serve(request, response, request.body); };
        auto reading = [this](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) {
            std::string body;
            Spool spool;
            // A request without length or chunks has no body; reading it would wait for the close.
            if (request.has_header("Content-Length") || request.has_header("Transfer-Encoding")) {
                // Raw uploads go to disk as they arrive: a large upload never sits in memory.
                if (isRawUpload(request.path))
                    spool.open(m_state.spoolPath());
                // Once the spooled total would pass 64 KiB, the in-memory copy is cleared and
                // stays empty. Example: two 40 KiB chunks: the first is kept, the second makes 80
                // KiB > 64 KiB, so the body is cleared while the file holds all 80 KiB.
                reader([&](const char* data, std::size_t length) {
                    if (!spool.isOpen()) {
                        body.append(data, length);
                        return true;
                    }
                    // A small upload is also kept for the tests to read; a large one only on disk.
                    if (spool.size() + length <= kKeptUploadBytes)
                        body.append(data, length);
                    else
                        body.clear();
                    return spool.write(data, length);
                });
            }
            // The spool outlives serve(), so its file exists for the handler and is removed when
            // this lambda returns.
            serve(request, response, std::move(body), &spool);
        };
        server.Get(".*", plain);
        server.Options(".*", plain);
        server.Post(".*", reading);
        server.Put(".*", reading);
        server.Patch(".*", reading);
        server.Delete(".*", reading);
    }
};

}

namespace {

// Wraps httplib's plain or TLS server so that every accepted connection is served through a
// TapStream and recorded in the core's socket set.
template<typename Base>
class TappedServer final : public Base {
public:
    template<typename... Args>
    explicit TappedServer(detail::ServerCore& core, Args&&... args) : Base(std::forward<Args>(args)...), m_core(core) { }

private:
    // Refuses connections once stopping. For TLS, the handshake runs here, and a failed one serves
    // no requests. The loop then serves requests until the limit, an idle timeout, a closing
    // request or a fault ends the connection.
    bool process_and_close_socket(socket_t fd) override
    {
        if (!m_core.adopt(fd)) {
            ::close(fd);
            return false;
        }
        SSL* ssl = nullptr;
        bool ready = true;
        if constexpr (std::is_same_v<Base, httplib::SSLServer>) {
            ssl = SSL_new(this->ssl_context());
            ready = ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1;
        }
        if (ready) {
            TapStream stream(fd, ssl);
            for (int served = 0; served < kRequestsPerConnection && !m_core.m_stopping; ++served) {
                if (!stream.waitForRequest(kKeepAliveSeconds))
                    break;
                bool closeConnection = served + 1 == kRequestsPerConnection;
                bool connectionClosed = false;
                stream.beginRequest();
                t_stream = &stream;
                // t_stream is set only for the span of process_request, which runs the handler on
                // this thread.
                bool processed = this->process_request(stream, closeConnection, connectionClosed, [](httplib::Request& request) {
                    // httplib would apply a Range to whatever we answer, errors included.
                    request.ranges.clear();
                });
                t_stream = nullptr;
                if (!processed || connectionClosed || stream.mustClose())
                    break;
            }
            // A broken connection ends without a TLS close notice, so the client sees an abrupt
            // drop.
            if (ssl && !stream.broken())
                SSL_shutdown(ssl);
        }
        if (ssl)
            SSL_free(ssl);
        // Release closes the socket after the SSL object is freed.
        m_core.release(fd);
        return ready;
    }

    detail::ServerCore& m_core;
};

}

// Adds nothing to ServerCore; it only gives the public class's Impl a definition.
struct FakeServer::Impl : detail::ServerCore {
    using ServerCore::ServerCore;
};

FakeServer::FakeServer() : FakeServer(Options {}) { }

FakeServer::FakeServer(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) { }

// Stopping first joins the listener and workers before the members they use are destroyed.
FakeServer::~FakeServer()
{
    stop();
}

bool FakeServer::start(int port)
{
    stop();
    static std::once_flag ignorePipes;
    // A peer that went away must fail a write, not kill the process.
    std::call_once(ignorePipes, [] { std::signal(SIGPIPE, SIG_IGN); });

    auto& core = *m_impl;
    // Cleared so that a restarted server accepts connections and its holds and delays work again.
    core.m_stopping = false;
    if (core.m_options.tls) {
        const auto& o = core.m_options;
        core.m_server = std::make_unique<TappedServer<httplib::SSLServer>>(core, o.certFile.c_str(), o.keyFile.c_str(),
            o.caFile.empty() ? nullptr : o.caFile.c_str());
    } else {
        core.m_server = std::make_unique<TappedServer<httplib::Server>>(core);
    }
    if (!core.m_server->is_valid()) {
        core.m_server.reset();
        return false;
    }
    core.install(*core.m_server);
    if (port == 0) {
        // bind_to_any_port returns a negative number on failure, which the check below catches.
        core.m_port = core.m_server->bind_to_any_port("127.0.0.1");
    } else {
        core.m_port = core.m_server->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (core.m_port <= 0) {
        core.m_server.reset();
        core.m_port = 0;
        return false;
    }
    auto* server = core.m_server.get();
    core.m_listener = std::thread([server] { server->listen_after_bind(); });
    // stop() only reaches a server that has begun to listen.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 1 ms for up to 10 s; the result is whether the server is listening.
    while (!server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server->is_running();
}

// Order matters: holds and delays end first, then blocked sockets are woken, then httplib stops
// listening and the listener thread is joined. Only after that is the server released.
void FakeServer::stop()
{
    auto& core = *m_impl;
    if (!core.m_server)
        return;
    core.m_stopping = true;
    core.wakeWaiters();
    core.shutDownConnections();
    core.m_server->stop();
    if (core.m_listener.joinable())
        core.m_listener.join();
    core.m_server.reset();
}

int FakeServer::port() const
{
    return m_impl->m_port;
}

std::string FakeServer::baseUrl() const
{
    return std::string(m_impl->m_options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

// Returns a copy taken under the lock, so tests can read it while requests still arrive. It stays
// empty unless logsRequests is set.
std::vector<ReceivedRequest> FakeServer::received() const
{
    std::scoped_lock lock(m_impl->m_logMutex);
    return m_impl->m_received;
}

void FakeServer::clearReceived()
{
    std::scoped_lock lock(m_impl->m_logMutex);
    m_impl->m_received.clear();
}

// The new fault starts with a count of 0 and is applied after the faults added before it.
void FakeServer::addFault(Fault fault)
{
    std::scoped_lock lock(m_impl->m_logMutex);
    m_impl->m_faults.push_back({ std::move(fault), 0 });
}

// Also discards the match counts, so re-adding a fault starts counting from zero.
void FakeServer::clearFaults()
{
    std::scoped_lock lock(m_impl->m_logMutex);
    m_impl->m_faults.clear();
}

// Bumps the generation, so every request held at this moment resumes; requests that arrive later
// wait for the next release.
void FakeServer::releaseHeld()
{
    std::scoped_lock lock(m_impl->m_holdMutex);
    ++m_impl->m_releases;
    m_impl->m_holdChanged.notify_all();
}

// Lets a test wait until a request has reached its hold before it acts.
std::size_t FakeServer::heldCount() const
{
    std::scoped_lock lock(m_impl->m_holdMutex);
    return m_impl->m_held;
}

// A later route takes precedence over earlier overlapping ones for every request routed after this
// call.
void FakeServer::addRoute(std::string method, std::string path, Handler handler)
{
    std::scoped_lock lock(m_impl->m_logMutex);
    m_impl->m_routes.push_back({ std::move(method), std::move(path), std::move(handler) });
}

// Returns the State that built-in endpoints and spool paths use; no lock is taken here.
State& FakeServer::state()
{
    return m_impl->m_state;
}

}
