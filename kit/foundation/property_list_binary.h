#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

// The binary form of kit::PropertyList, and what the two forms share. Internal to kit.
namespace kit::plist_detail {

inline constexpr std::string_view kBinaryHeader = "bplist00";

bool isBinary(std::string_view bytes);
Result<Value> parseBinary(std::string_view bytes);
Result<std::string> serializeBinary(const Value& value);

// "YYYY-MM-DDTHH:MM:SSZ" for years 1 to 9999, the fraction of a second dropped; nil outside.
std::optional<std::string> formatDate(Date date);
// The same, a fraction of a second allowed.
std::optional<Date> parseDate(std::string_view text);

Error plistError(int code, std::string message);

}
