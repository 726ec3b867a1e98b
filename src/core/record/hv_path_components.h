#pragma once

#include <string>
#include <string_view>

// Path components as the platform's path texts read them: trailing slashes do not end a
// component, and "/" alone is its own last component and its own parent.
namespace HVPath {

// "/a/b.txt" gives "b.txt", "/a/b/" gives "b", "/" gives "/", "" gives "".
std::string lastPathComponent(std::string_view path);
// "/a/b.txt" gives "/a", "/a" gives "/", "/" gives "/", "a" gives "".
std::string deletingLastPathComponent(std::string_view path);
// Repeated "/" collapse and a trailing "/" goes, so "/a//b/" and "/a/b" name one folder.
std::string normalisedPath(std::string_view path);

}
