#pragma once

#include <cstddef>

namespace hv_detail {

// A uniformly drawn index below `bound` (which must not be 0), from a per-thread generator
// seeded from the system's entropy.
std::size_t randomIndex(std::size_t bound);

}
