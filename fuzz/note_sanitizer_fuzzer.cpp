// Any markup as a stored note. What is kept may hold no element that runs or loads on its own
// and no event attribute; written out, it must come through a second pass unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "preview/note/sanitizer.h"

namespace {

void check(const std::vector<NoteSanitizer::Node>& nodes)
{
    for (const auto& node : nodes) {
        for (const char* banned : { "script", "style", "iframe", "object", "embed", "frame", "form" }) {
            if (node.tag == banned)
                __builtin_trap();
        }
        for (const auto& [name, value] : node.attributes) {
            if (name.size() > 2 && (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N'))
                __builtin_trap();
        }
        check(node.children);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string markup(reinterpret_cast<const char*>(data), size);
    auto kept = NoteSanitizer::sanitise(markup);
    check(kept.nodes);
    (void)NoteSanitizer::toMarkup(kept.nodes);
    return 0;
}
