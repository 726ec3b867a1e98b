// Any text as a script for the page's bridge. A call it accepts, written back by scriptCall,
// must parse to the same call: arguments never turn into code.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/ui/web_view_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string script(reinterpret_cast<const char*>(data), size);
    auto call = kit::ui::parseScriptCall(script);
    if (!call || !call.value().isCall)
        return 0;
    auto again = kit::ui::parseScriptCall(kit::ui::scriptCall(call.value().function, call.value().arguments));
    if (!again || again.value().function != call.value().function || again.value().arguments.size() != call.value().arguments.size())
        __builtin_trap();
    for (std::size_t i = 0; i < call.value().arguments.size(); ++i) {
        const auto& before = call.value().arguments[i];
        const auto& after = again.value().arguments[i];
        if (before.kind() != after.kind() || (before.isString() && before.text() != after.text()))
            __builtin_trap();
    }
    return 0;
}
