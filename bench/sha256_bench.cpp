#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/crypto/digest.h"

namespace {

// SHA-256 of the file named by $TOLVAR_BENCH_SHA256_FILE, read through kit::crypto.
// bench/sha256_vs_sha256sum.sh makes the file and compares with sha256sum.
void fileSha256(benchmark::State& state)
{
    const char* path = std::getenv("TOLVAR_BENCH_SHA256_FILE");
    std::error_code error;
    auto size = path ? std::filesystem::file_size(path, error) : 0;
    if (!path || error) {
        state.SkipWithError("set TOLVAR_BENCH_SHA256_FILE to a readable file");
        return;
    }
    std::string digest;
    for (auto _ : state) {
        auto hex = kit::crypto::fileDigestHex(kit::crypto::Algorithm::Sha256, path);
        if (!hex) {
            state.SkipWithError(hex.error().message.c_str());
            break;
        }
        digest = std::move(hex.value());
    }
    state.SetLabel(digest); // the script checks it against sha256sum's
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
// Wall time: the caller waits for the reads as well as the digest.
BENCHMARK(fileSha256)->Name("BM_FileSha256")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The digest alone, on 1 MiB in memory: what the file reader can reach at best.
void memorySha256(benchmark::State& state)
{
    std::string buffer(std::size_t(1) << 20, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::crypto::digest(kit::crypto::Algorithm::Sha256, buffer));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buffer.size()));
}
BENCHMARK(memorySha256)->Name("BM_MemorySha256")->UseRealTime();

}
