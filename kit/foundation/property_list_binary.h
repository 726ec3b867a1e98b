/*
 * Declares the entry points for kit's binary property list format: detecting it in raw bytes,
 * parsing it into a Value, serializing a Value to it and building its errors.
 */
#pragma once

#include <string>
#include <string_view>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

// The binary form of kit::PropertyList. Internal to kit.
namespace kit::plist_detail {

inline constexpr std::string_view kBinaryHeader = "bplist00";

bool isBinary(std::string_view bytes);
Result<Value> parseBinary(std::string_view bytes);
Result<std::string> serializeBinary(const Value& value);

Error plistError(int code, std::string message);

}
