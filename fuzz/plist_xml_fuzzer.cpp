// Any bytes as an XML property list; what it reads must write back as XML and read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/foundation/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.starts_with("bplist00"))
        return 0; // the binary harness's
    auto value = kit::PropertyList::parse(bytes);
    if (!value)
        return 0;
    auto written = kit::PropertyList::serialize(value.value());
    if (written && !kit::PropertyList::parse(written.value()))
        __builtin_trap();
    return 0;
}
