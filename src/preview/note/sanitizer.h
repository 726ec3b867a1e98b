#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A stored note comes from the server and may have been written by anyone who shares its
// folder, so only its formatting is ever shown: the content of its editing element (or of its
// body) is reduced to a fixed list of elements and attributes. Scripts, styles, frames,
// objects, forms and media go with their content; other elements give way to their content;
// event attributes, ids (but a picture's) and addresses other than a local file, a placeholder
// or an inline picture are dropped.
namespace NoteSanitizer {

// One node of the kept content: an element (tag set) or a text (tag empty).
struct Node {
    std::string tag;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Node> children;
};

struct Content {
    std::vector<Node> nodes;
    // The note's next picture number, when it carries one.
    std::optional<long long> nextImage;
};

Content sanitise(std::string_view noteMarkup);

// The kept content as markup, for reading in tests and logs.
std::string toMarkup(const std::vector<Node>& nodes);

}
