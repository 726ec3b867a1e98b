#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

#include "core/util/hv_util_hash.h"

namespace {

double peakResidentMiB()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

// The content hash of the file named by $TOLVAR_BENCH_CONTENT_HASH_FILE (SHA-256 per 4 MiB
// block, MD5 of the joined digests). bench/content_hash_vs_sha256sum.sh makes the file,
// checks the hash and compares the time with sha256sum's.
void contentHash(benchmark::State& state)
{
    const char* path = std::getenv("TOLVAR_BENCH_CONTENT_HASH_FILE");
    std::error_code error;
    auto size = path ? std::filesystem::file_size(path, error) : 0;
    if (!path || error) {
        state.SkipWithError("set TOLVAR_BENCH_CONTENT_HASH_FILE to a readable file");
        return;
    }
    const double before = peakResidentMiB();
    std::string hash;
    for (auto _ : state) {
        kit::Text result = HVUtil::createFileHash(path);
        if (!result) {
            state.SkipWithError("the file has no content hash");
            break;
        }
        hash = *result;
    }
    state.SetLabel(hash);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    state.counters["peak_rss_mib"] = peakResidentMiB();
    state.counters["peak_rss_growth_mib"] = peakResidentMiB() - before;
}
BENCHMARK(contentHash)->Name("BM_ContentHash")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}
