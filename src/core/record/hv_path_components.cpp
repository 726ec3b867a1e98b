/*
 * Splits and tidies slash-separated path texts through string views, building a new string only
 * for the result. Each component function first drops trailing slashes, which is why "/a/b/" and
 * "/a/b" give the same parts.
 */
#include "core/record/hv_path_components.h"

namespace HVPath {

namespace {

// Stops at one character, so "///" shrinks to "/" and stays the root rather than becoming empty.
std::string_view withoutTrailingSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

}

std::string lastPathComponent(std::string_view path)
{
    path = withoutTrailingSlashes(path);
    if (path == "/")
        return "/";
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path)
{
    path = withoutTrailingSlashes(path);
    if (path == "/")
        return "/";
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // Trailing slashes are stripped again here, so "/a//b" gives "/a" and not "/a/".
    std::string_view parent = withoutTrailingSlashes(path.substr(0, slash));
    // Only slashes before the last component: the parent is the root.
    if (parent.empty() || parent == "/")
        return "/";
    return std::string(parent);
}

std::string normalisedPath(std::string_view path)
{
    std::string result;
    for (char c : path) {
        if (c == '/' && !result.empty() && result.back() == '/')
            continue;
        result.push_back(c);
    }
    // A lone "/" keeps its slash, so the root stays "/"; an empty text stays empty.
    if (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

}
