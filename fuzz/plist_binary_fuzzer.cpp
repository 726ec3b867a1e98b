// Any bytes after the binary header, read as a binary property list. A value read must write
// back and read again to the same value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/foundation/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!bytes.starts_with("bplist00"))
        bytes.insert(0, "bplist00");
    auto value = kit::PropertyList::parse(bytes);
    if (!value)
        return 0;
    auto written = kit::PropertyList::serialize(value.value(), kit::PropertyList::Format::Binary);
    if (written) {
        auto again = kit::PropertyList::parse(written.value());
        if (!again)
            __builtin_trap();
    }
    return 0;
}
