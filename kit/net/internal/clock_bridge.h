#pragma once

#include "kit/foundation/value.h"

namespace kit::net::internal {

// The current date on the run loop's clock (cookie expiry follows a test's manual clock).
kit::Date clockNow();

}
