/*
 * Draws uniform indexes from a per-thread 64-bit Mersenne Twister seeded once per thread.
 */
#include "core/helpers/random_source.h"

#include <random>

namespace hv_detail {

std::size_t randomIndex(std::size_t bound)
{
    thread_local std::mt19937_64 generator { std::random_device {}() };
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(generator);
}

}
