#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "preview/note/sanitizer.h"

namespace kit::ui {
class WebView;
}

// What the script of our editor page (resources/NoteEditor/default.html) does, for the
// headless web view: the bridge object `RE` and the formatting commands work on the page
// model, and a key release navigates to "keyup://changed". Pictures are <img> elements of the
// editing element "#content" with their id, address and metadata text ("data-meta"); the next
// picture number is kept on the editing element ("data-next-image"), so no number is given
// twice, even after a picture was removed.
namespace NotePageBridge {

inline constexpr const char* kContentId = "content";
inline constexpr const char* kChangeURL = "keyup://changed";

// Registers the page's functions and its key-release handler on `view`.
void install(kit::ui::WebView& view);

// Puts sanitised note content into the editing element of the page `view` shows.
void fillContent(kit::ui::WebView& view, const NoteSanitizer::Content& content);

struct Picture {
    std::string id;
    std::string source;
    std::string meta;
};
std::vector<Picture> pictures(const kit::ui::WebView& view);
bool isEditable(const kit::ui::WebView& view);
// The editing element's text, without markup.
std::string contentText(const kit::ui::WebView& view);
// The height the editor last gave the page; 0 before.
double editorHeight(const kit::ui::WebView& view);

}
