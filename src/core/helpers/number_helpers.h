#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "kit/foundation/value.h"

// Reads a number from text: spaces removed and lower-cased, "true"/"yes" and "false"/"no" are
// booleans, "nil"/"null"/"<null>" and empty text are nothing, "0x1f" and "-0x1f" are 32-bit
// hexadecimal, anything else must read whole as a decimal number of the current locale (ICU's
// default, which kit sets to "en_US_POSIX": "-1.5e3" reads, "12abc" does not). Absent when no
// number results.
kit::Value hv_numberWithString(const kit::Text& text);

// A number value as type T, converted as a number object converts: integer types take reals
// cut toward zero, narrower integers keep the low bits, bool is true for any non-zero number.
// Reals beyond the 64-bit range (and NaN) are clamped first so that the conversion is defined.
// Anything that is not a number gives 0.
template<typename T>
T hv_numberAs(const kit::Value& number)
{
    static_assert(std::is_arithmetic_v<T>);
    if (auto b = number.boolean())
        return static_cast<T>(*b ? 1 : 0);
    if (auto i = number.integer()) {
        if constexpr (std::is_same_v<T, bool>)
            return *i != 0;
        else
            return static_cast<T>(*i);
    }
    auto d = number.number();
    if (!d)
        return T {};
    if constexpr (std::is_same_v<T, bool>) {
        return *d != 0;
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(*d);
    } else {
        double v = std::trunc(*d);
        if (std::isnan(v))
            return T {};
        if constexpr (std::is_unsigned_v<T>) {
            // A negative real wraps as its signed integer would.
            if (v < 0)
                return static_cast<T>(v <= -9223372036854775808.0 ? INT64_MIN : static_cast<std::int64_t>(v));
            return static_cast<T>(v >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(v));
        } else {
            if (v >= 9223372036854775807.0)
                return static_cast<T>(INT64_MAX);
            if (v <= -9223372036854775808.0)
                return static_cast<T>(INT64_MIN);
            return static_cast<T>(static_cast<std::int64_t>(v));
        }
    }
}
