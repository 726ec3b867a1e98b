/*
 * Holds the table behind HVPreviewViewers: viewers register a factory under a kind name, and
 * make() looks the kind up and calls its factory with the pane's arguments, answering nullptr when
 * none is registered.
 */
#include "preview/pane/viewers.h"

#include <map>

namespace HVPreviewViewers {

namespace {

std::map<std::string, Factory, std::less<>>& factories()
{
    static auto* table = new std::map<std::string, Factory, std::less<>>();
    return *table;
}

}

void registerViewer(std::string kind, Factory factory)
{
    // An empty factory is ignored, so make() never calls an empty function.
    if (factory)
        factories()[std::move(kind)] = std::move(factory);
}

void unregisterViewer(std::string_view kind)
{
    if (auto it = factories().find(kind); it != factories().end())
        factories().erase(it);
}

bool hasViewer(std::string_view kind)
{
    return factories().find(kind) != factories().end();
}

std::shared_ptr<kit::Object> make(std::string_view kind, const kit::Dict& arguments)
{
    auto it = factories().find(kind);
    if (it == factories().end())
        return nullptr;
    auto factory = it->second; // a factory may register others
    return factory(arguments);
}

}
