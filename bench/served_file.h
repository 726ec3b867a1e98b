#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "curl_timing.h"
#include "api/endpoints/hv_new_sever_api.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"

// What the transfer benchmarks share: a file of `bytes` served by a fake server inside the
// process under one signed-in session, and a local copy of its bytes as the upload source, so
// that the engine under test and the `curl` program move exactly the same bytes.
struct ServedFile {
    fake::FakeServer server { fake::ServerOptions { .logsRequests = false } };
    std::string session;
    std::int64_t userId { 0 };
    std::string uploadSource;
    std::string remotePath;
    std::int64_t bytes;
    int uploads { 0 };

    ServedFile(const std::string& scratch, const std::string& path, std::int64_t size)
        : remotePath(path)
        , bytes(size)
    {
        kit::AppHome::setRoot(scratch + "/home");
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        server.start();
        userId = server.state().addAccount(fake::Account { 0, "bench", "bench" }).userId;
        // Signed in as the client is before it transfers anything, which also starts what any
        // first request of a process starts (the HTTP and TLS libraries, the random source):
        // curl's own start-up is not in its figures either.
        auto signer = HVNewSeverApi::createWithServer(server.baseUrl(), server.baseUrl());
        auto signedIn = signer->loginWithUserName(std::string("bench"), std::string("bench"), false, std::nullopt);
        if (!signedIn || signedIn->errorInfo || !signer->sessionid)
            std::abort();
        session = *signer->sessionid;
        server.state().addFile("self", path, size);
        uploadSource = scratch + "/upload.bin";
        int fd = ::open(uploadSource.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        auto node = *server.state().node("self", path);
        std::vector<char> buffer(std::size_t(4) << 20);
        for (std::int64_t offset = 0; offset < size; offset += std::int64_t(buffer.size())) {
            auto length = std::min<std::int64_t>(std::int64_t(buffer.size()), size - offset);
            server.state().readContent(node, std::uint64_t(offset), buffer.data(), std::size_t(length));
            if (::write(fd, buffer.data(), std::size_t(length)) != length)
                std::abort();
        }
        ::close(fd);
        // A real server keeps each file's content hash with the file; the fake one works it out
        // at the first request that names it, which would count reading the whole file against
        // whichever transfer comes first.
        (void)server.state().contentHash(node);
    }

    // Whether `localFile` holds exactly what the server holds at `remote` (in "self"): how
    // every transfer benchmark checks the bytes it moved, outside its timing.
    bool servedEquals(const std::string& remote, const std::string& localFile)
    {
        auto node = server.state().node("self", remote);
        int fd = ::open(localFile.c_str(), O_RDONLY);
        bool same = node && fd >= 0;
        std::vector<char> served(std::size_t(4) << 20), local(served.size());
        std::int64_t offset = 0;
        while (same && offset < node->size) {
            auto length = std::size_t(std::min<std::int64_t>(std::int64_t(served.size()), node->size - offset));
            server.state().readContent(*node, std::uint64_t(offset), served.data(), length);
            same = ::pread(fd, local.data(), length, offset) == ssize_t(length)
                && std::memcmp(served.data(), local.data(), length) == 0;
            offset += std::int64_t(length);
        }
        char extra;
        same = same && ::pread(fd, &extra, 1, offset) == 0;
        if (fd >= 0)
            ::close(fd);
        return same;
    }

    // Every upload must send its blocks: a few bytes at the start of each 4 MiB make them new.
    void freshUploadBytes()
    {
        ++uploads;
        int fd = ::open(uploadSource.c_str(), O_WRONLY);
        for (std::int64_t offset = 0; offset < bytes; offset += std::int64_t(4) << 20) {
            if (::pwrite(fd, &uploads, sizeof uploads, offset) != sizeof uploads)
                std::abort();
        }
        ::close(fd);
    }

    // The same bytes moved by the `curl` program, timed by curl itself: the served file fetched
    // into `outFile`, or the upload source posted as a new file each time.
    void timeCurl(benchmark::State& state, bool upload, const std::string& outFile)
    {
        for (auto _ : state) {
            if (upload)
                freshUploadBytes();
            const std::string remote = upload ? "/curl-" + std::to_string(uploads) + ".bin" : remotePath;
            auto seconds = curlFakeServerSeconds(server.baseUrl(), session, upload, uploadSource, remote, outFile);
            if (!seconds) {
                state.SkipWithError("curl failed");
                return;
            }
            state.SetIterationTime(*seconds);
            if (!servedEquals(remote, upload ? uploadSource : outFile)) {
                state.SkipWithError("curl moved other bytes than the served ones");
                return;
            }
        }
        state.SetBytesProcessed(bytes * std::int64_t(state.iterations()));
    }
};

// A positive number from the environment, or the fallback.
inline std::int64_t positiveSetting(const char* name, std::int64_t fallback)
{
    const char* value = std::getenv(name);
    return value && std::atoll(value) > 0 ? std::atoll(value) : fallback;
}

inline void setPeakMemory(benchmark::State& state)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mib"] = double(usage.ru_maxrss) / 1024;
}

// The counters of a many-files benchmark: the files, the cost of one, the bytes moved.
inline void setPerFileCounters(benchmark::State& state, double seconds, int files, std::int64_t fileSize)
{
    state.counters["files"] = files;
    state.counters["ms_per_file"] = 1e3 * seconds / double(files) / double(state.iterations());
    state.SetBytesProcessed(fileSize * files * std::int64_t(state.iterations()));
}
