// Any bytes as a reply body: decoded as text in a charset the first byte picks, and read as
// JSON. Decoded text must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "kit/foundation/text_values.h"
#include "kit/net/internal/body_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char* const kCharsets[] = { nullptr, "utf-8", "UTF-16", "utf-16le", "utf-16be", "gb18030", "GBK", "gb2312",
        "iso-8859-1", "windows-1252", "big5", "shift_jis", "euc-kr", "us-ascii", "utf-32", "no-such-charset" };
    const char* name = kCharsets[data[0] % (sizeof kCharsets / sizeof kCharsets[0])];
    std::optional<std::string> charset = name ? std::optional<std::string>(name) : std::nullopt;
    std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    auto text = kit::net::internal::decodeText(body, charset);
    if (text && !kit::isValidUtf8(*text))
        __builtin_trap();
    (void)kit::net::internal::parseJsonBody(body);
    return 0;
}
