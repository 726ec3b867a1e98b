#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVAR_TESTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVAR_TESTS_ASAN 1
#endif
#endif

#ifdef TOLVAR_TESTS_ASAN
// The allocator's interface (GCC ships no header for it; clang's is the same).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t), void (*onFree)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

// Runs `work` in a child process whose heap may not grow by more than `limitBytes`, and checks
// that it ends within `seconds`. Hostile inputs (an image header declaring billions of pixels)
// make a decoder ask for gigabytes; run in the test process itself, that would take the machine's
// memory or end the test run.
//
// RLIMIT_AS cannot do this under AddressSanitizer: it reserves terabytes of address space for
// its shadow at start-up, so any limit low enough to matter refuses every later mapping. Its
// allocator options are read once at start-up, for the whole executable: the kit tests set
// max_allocation_size_mb=512 (sanitizer_options.cpp), so that a single larger request fails at
// once, before the allocator writes the shadow of the block (which for 16 GiB takes 2 GiB and
// minutes). Within that, the child counts the bytes it holds through the allocator's hooks and
// ends when they would pass the limit. Without ASan the child lowers RLIMIT_AS instead.
namespace memory_limit_detail {

inline constexpr int kOverLimit = 86;
inline constexpr int kWorkFailed = 87;

#ifdef TOLVAR_TESTS_ASAN
inline std::atomic<std::int64_t> g_held { 0 };
inline std::int64_t g_limit { 0 };

inline void onAllocation(const volatile void*, std::size_t size)
{
    if (g_held.fetch_add(std::int64_t(size)) + std::int64_t(size) > g_limit) {
        char message[96];
        int length = std::snprintf(message, sizeof message, "allocation of %zu bytes passes the memory limit\n", size);
        if (length > 0)
            (void)!::write(2, message, std::size_t(length));
        ::_exit(kOverLimit);
    }
}

inline void onFree(const volatile void* pointer)
{
    if (pointer)
        g_held.fetch_sub(std::int64_t(__sanitizer_get_allocated_size(pointer)));
}
#endif

inline void limitChild(std::size_t limitBytes)
{
#ifdef TOLVAR_TESTS_ASAN
    g_limit = std::int64_t(limitBytes);
    __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree);
#else
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    rlimit limit {};
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + limitBytes;
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

}

// `work` answers whether what it saw was right; its own EXPECTs would be lost with the child.
inline void expectWithinMemory(const std::function<bool()>& work, std::size_t limitBytes = std::size_t(512) << 20,
    double seconds = 1.0)
{
    using namespace memory_limit_detail;
    std::fflush(nullptr);
    auto started = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        ::alarm(30); // a lock held by another thread at the fork must not hang the run
        limitChild(limitBytes);
        bool ok = work();
        ::_exit(ok ? 0 : kWorkFailed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << " (out of memory ends in SIGABRT without ASan)";
    EXPECT_NE(WEXITSTATUS(status), kOverLimit) << "an allocation passed the memory limit of " << (limitBytes >> 20) << " MB";
    EXPECT_NE(WEXITSTATUS(status), kWorkFailed) << "the work ran within the limit but answered wrong";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child failed (1: the sanitizer refused an allocation, see its report)";
    EXPECT_LT(elapsed, seconds) << "took " << elapsed << " s";
}
