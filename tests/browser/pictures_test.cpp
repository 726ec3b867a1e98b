#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/bundle.h"
#include "kit/ui/image.h"

// Every picture the program names in its source is shipped in the bundle. The screens' tests
// check the pictures they ask for as they run (kit::testing::KitTest); this reads the source, so
// that a picture of a path no test takes, or a name in a table, is checked too.

namespace {

namespace fs = std::filesystem;

struct Literal {
    std::string text;
    std::string where; // file:line
};

// The string literals of a C++ source, comments left out, each with whether it stands inside
// the argument list of a call to Image::named.
struct Scanned {
    std::vector<Literal> all;
    std::vector<Literal> named;
};

Scanned scan(const std::string& source, const std::string& file)
{
    Scanned found;
    constexpr std::string_view kCall = "Image::named(";
    int line = 1;
    int depth = 0; // parentheses open since a call to Image::named, 0 outside one
    for (std::size_t i = 0; i < source.size();) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (source.compare(i, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? source.size() : end + 2;
            for (; i < stop; ++i)
                line += source[i] == '\n';
        } else if (c == '"' && i > 0 && source[i - 1] == 'R') { // a raw string: patterns, never a picture
            const std::size_t end = source.find(")\"", i);
            const std::size_t stop = end == std::string::npos ? source.size() : end + 2;
            for (; i < stop; ++i)
                line += source[i] == '\n';
        } else if (c == '"' || c == '\'') {
            std::string text;
            std::size_t j = i + 1;
            for (; j < source.size() && source[j] != c && source[j] != '\n'; ++j) {
                if (source[j] == '\\' && j + 1 < source.size())
                    ++j;
                text += source[j];
            }
            if (c == '"') {
                Literal literal { text, file + ":" + std::to_string(line) };
                found.all.push_back(literal);
                if (depth > 0)
                    found.named.push_back(literal);
            }
            i = j + 1;
        } else if (source.compare(i, kCall.size(), kCall) == 0) {
            depth = depth > 0 ? depth + 1 : 1;
            i += kCall.size();
        } else {
            if (depth > 0 && c == '(')
                ++depth;
            else if (depth > 0 && c == ')')
                --depth;
            ++i;
        }
    }
    return found;
}

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A literal that is a picture's name wherever it stands: a file name of a picture, or a name
// of the scale-2 picture. Pieces that the code joins to a name ("_80.png", ".png") are not.
bool namesAPicture(const std::string& text)
{
    if (text.empty() || text.front() == '_' || text.front() == '.' || text.find_first_of("/ %") != std::string::npos)
        return false;
    for (std::string_view end : { ".png", ".jpg", ".jpeg", ".gif", "@2x" }) {
        if (endsWith(text, end))
            return true;
    }
    return false;
}

// Pictures of a page of the bundle (the note editor's) are loaded by the page from its folder.
bool isInAPageFolder(const fs::path& resources, const std::string& name)
{
    for (const auto& entry : fs::recursive_directory_iterator(resources)) {
        if (entry.is_regular_file() && entry.path().filename() == name && entry.path().parent_path() != resources)
            return true;
    }
    return false;
}

TEST(Pictures, EveryPictureTheSourceNamesIsShipped)
{
    const fs::path resources = TOLVAR_RESOURCES_DIR;
    kit::Bundle::main().setResourcePath(resources.string());
    std::size_t checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TOLVAR_SOURCE_DIR) / "src")) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Scanned found = scan(source, fs::relative(entry.path(), TOLVAR_SOURCE_DIR).string());
        std::vector<Literal> pictures;
        for (const Literal& literal : found.named) {
            // "" asks for no picture; "_80.png" is a piece joined to a name.
            if (!literal.text.empty() && literal.text.front() != '_' && literal.text.front() != '.')
                pictures.push_back(literal);
        }
        for (const Literal& literal : found.all) {
            if (namesAPicture(literal.text))
                pictures.push_back(literal);
        }
        for (const Literal& picture : pictures) {
            ++checked;
            EXPECT_TRUE(kit::ui::Image::named(picture.text) || isInAPageFolder(resources, picture.text))
                << picture.where << " names the picture \"" << picture.text << "\", which the bundle does not have";
        }
    }
    kit::Bundle::main().setResourcePath("");
    // The scan found the calls it is meant to read.
    EXPECT_GT(checked, 50u);
}

}
