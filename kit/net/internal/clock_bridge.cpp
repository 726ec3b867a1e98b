#include "kit/net/internal/clock_bridge.h"

#include <chrono>

namespace kit::net::internal {

kit::Date clockNow()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return kit::Date::fromSeconds(std::chrono::duration<double>(now).count());
}

}
