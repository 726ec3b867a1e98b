/*
 * Forwards to Clock::now(), so cookie code reads the run loop's clock.
 */
#include "kit/net/internal/clock_bridge.h"

#include "kit/foundation/clock.h"

namespace kit::net::internal {

kit::Date clockNow()
{
    return Clock::now();
}

}
