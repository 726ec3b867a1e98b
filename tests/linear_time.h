#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

// Checks that decoding an input costs time in proportion to its size: 2 MB is timed against a
// tenth of the same input, so that neither the sanitizers nor a loaded machine decide the
// outcome. Linear work takes about ten times longer on ten times the input; work in the size
// squared takes a hundred times longer. (The benchmarks time the release build on 10 MB.) An
// absolute bound catches the rest. `make(bytes)` builds an input of about that size,
// `decode(input)` reads it and checks what it read.
template<typename Make, typename Decode>
void expectLinearTime(Make make, Decode decode)
{
    using Clock = std::chrono::steady_clock;
    auto timed = [&](const auto& input) {
        auto started = Clock::now();
        decode(input);
        return Clock::now() - started;
    };
    auto small = make(std::size_t(200'000));
    auto smallTime = timed(small);
    smallTime = std::min(smallTime, timed(small)); // the first run also warms the allocator
    auto large = make(std::size_t(2'000'000));
    auto largeTime = timed(large);
    // More tries when the first was slow: a pause of a loaded machine is not the shape of the
    // work, which is slow every time.
    for (int retry = 0; retry < 2 && largeTime >= std::max(smallTime, Clock::duration(std::chrono::milliseconds(20))) * 30; ++retry)
        largeTime = std::min(largeTime, timed(large));
    EXPECT_LT(largeTime, std::max(smallTime, Clock::duration(std::chrono::milliseconds(20))) * 30)
        << "2 MB took " << std::chrono::duration<double>(largeTime).count() << " s, 200 KB "
        << std::chrono::duration<double>(smallTime).count() << " s";
    EXPECT_LT(largeTime, std::chrono::seconds(20));
}
