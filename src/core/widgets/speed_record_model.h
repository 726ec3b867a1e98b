#pragma once

#include <cstdint>
#include <string>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// A transfer-speed sample of the transfer list: the time and the transferred bytes when a
// transfer starts (or becomes the one in progress) and, once measured, when it stops.
class SpeedRecordModel final : public kit::Object {
public:
    std::string className() const override { return "SpeedRecordModel"; }

    std::int64_t beginTime { 0 };     // whole seconds since 1970
    std::int64_t stopTime { 0 };      // whole seconds since 1970
    std::int64_t beginFileSize { 0 }; // bytes
    std::int64_t stopFileSize { 0 };  // bytes
    kit::Text filePath;               // path of the transfer the sample belongs to
};
