#include "core/helpers/number_helpers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/device_locale.h"

namespace {

// The words a setting or a reply may hold in place of a number.
struct Word {
    std::string_view text;
    int value; // 1 true, 0 false, -1 nothing
};
constexpr Word kWords[] = {
    { "true", 1 }, { "yes", 1 }, { "false", 0 }, { "no", 0 }, { "nil", -1 }, { "null", -1 }, { "<null>", -1 },
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Hex digits after the "0x" prefix, as an unsigned 32-bit number that saturates on overflow;
// trailing characters are ignored. Nothing without a digit.
std::optional<std::uint32_t> scanHex(std::string_view digits)
{
    std::uint64_t value = 0;
    std::size_t count = 0;
    for (char c : digits) {
        int d = hexDigit(c);
        if (d < 0)
            break;
        value = std::min<std::uint64_t>(value * 16 + static_cast<std::uint64_t>(d), UINT32_MAX);
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}

kit::Value hv_numberWithString(const kit::Text& text)
{
    if (!text)
        return {};
    std::string folded;
    folded.reserve(text->size());
    for (char c : *text) {
        if (c == ' ')
            continue;
        folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (folded.empty())
        return {};

    for (auto& word : kWords) {
        if (folded == word.text)
            return word.value < 0 ? kit::Value() : kit::Value(word.value == 1);
    }

    std::string_view view(folded);
    bool negative = view.starts_with("-0x");
    if (negative || view.starts_with("0x")) {
        auto value = scanHex(view.substr(negative ? 3 : 2));
        if (!value)
            return {};
        std::uint32_t bits = negative ? 0u - *value : *value;
        return kit::Value(static_cast<std::int32_t>(bits));
    }

    // The rest is read as the user types numbers: the device locale and decimal separator.
    return kit::parseDecimal(*text);
}
