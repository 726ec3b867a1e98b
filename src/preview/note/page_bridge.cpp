/*
 * Stands in, on the native side, for the script of the editor page in a headless web view.
 * `install` registers the `RE.*` functions and `document.execCommand` as native callbacks, plus a
 * key-release handler. The `RE.*` functions read and change the <img> elements found anywhere
 * under the editing element, in document order. `fillContent` rebuilds that element from sanitised
 * nodes. `pictures`, `isEditable`, `contentText` and `editorHeight` read the state back:
 * attributes that the functions set on the editing element and on the document element.
 */
#include "preview/note/page_bridge.h"

#include <algorithm>
#include <unordered_set>

#include "kit/foundation/text_values.h"
#include "kit/ui/web_view.h"

namespace NotePageBridge {

namespace {

constexpr const char* kNextImageAttribute = "data-next-image";
constexpr const char* kMetaAttribute = "data-meta";
constexpr const char* kHeightAttribute = "data-editor-height";

using kit::ui::ScriptValue;
using kit::ui::WebPageElement;

// Depth-first and pre-order: each img is pushed before its own descendants are searched, so
// `found` follows document order at any nesting depth.
void collectPictures(const WebPageElement& element, std::vector<WebPageElement>& found)
{
    for (const auto& child : element.children()) {
        if (child.tagName() == "img")
            found.push_back(child);
        collectPictures(child, found);
    }
}

// Empty when the page has no element with the id kContentId; pictures outside that element are
// never seen.
std::vector<WebPageElement> pictureElements(const kit::ui::WebView& view)
{
    std::vector<WebPageElement> found;
    if (auto content = view.page().elementById(kContentId))
        collectPictures(*content, found);
    return found;
}

// A missing or null argument reads as an empty string, so a call with fewer arguments sets empty
// attributes instead of failing.
std::string argument(const std::vector<ScriptValue>& arguments, std::size_t index)
{
    return index < arguments.size() && !arguments[index].isNull() ? arguments[index].text() : std::string();
}

long long number(const std::string& text) { return kit::longLongValue(text); }

// The next free picture number: past every picture the page holds and past the counter.
long long nextImage(const kit::ui::WebView& view)
{
    auto content = view.page().elementById(kContentId);
    // With no editing element the next number is 0.
    if (!content)
        return 0;
    auto pictures = pictureElements(view);
    // Example: three pictures with ids IMAGE_0 and IMAGE_7, plus one without an id, and a counter
    // of "5". That gives max(3, 5) = 5, then IMAGE_7 raises it to 8.
    long long next = std::max<long long>(static_cast<long long>(pictures.size()), number(content->attribute(kNextImageAttribute).value_or("0")));
    for (const auto& picture : pictures) {
        std::string id = picture.attribute("id").value_or("");
        // Only "IMAGE_" followed by at least one digit and nothing else counts; ids like "IMAGE_"
        // or "IMAGE_7a" are skipped.
        if (id.size() > 6 && id.starts_with("IMAGE_") && std::all_of(id.begin() + 6, id.end(), [](char c) { return c >= '0' && c <= '9'; }))
            next = std::max(next, number(id.substr(6)) + 1);
    }
    return next;
}

void append(WebPageElement& parent, const std::vector<NoteSanitizer::Node>& nodes)
{
    for (const auto& node : nodes) {
        // A node with an empty tag is a text node; every other node becomes an element carrying
        // its attributes, and its children are appended beneath it recursively.
        if (node.tag.empty()) {
            parent.appendText(node.text);
            continue;
        }
        WebPageElement element = parent.appendElement(node.tag, node.attributes);
        append(element, node.children);
    }
}

}

void install(kit::ui::WebView& view)
{
    // The functions live in the view, so the view outlives every call of them.
    kit::ui::WebView* page = &view;
    view.addScriptFunction("RE.getImageCount", [page](const std::vector<ScriptValue>&) { return std::to_string(nextImage(*page)); });
    // Joins "id:meta" pairs with '|', skipping pictures without an id. Example: IMAGE_0 with meta
    // "a" and IMAGE_1 with none give "IMAGE_0:a|IMAGE_1:".
    view.addScriptFunction("RE.getImageMetas", [page](const std::vector<ScriptValue>&) {
        std::string metas;
        for (const auto& picture : pictureElements(*page)) {
            std::string id = picture.attribute("id").value_or("");
            if (id.empty())
                continue;
            if (!metas.empty())
                metas += '|';
            metas += id + ":" + picture.attribute(kMetaAttribute).value_or("");
        }
        return metas;
    });
    // Appends at the end of the editing element, not at a cursor. It reads only the id, the
    // address and the metadata, so any fourth argument is ignored.
    view.addScriptFunction("RE.insertImage1", [page](const std::vector<ScriptValue>& arguments) {
        if (auto content = page->page().elementById(kContentId))
            content->appendElement("img", { { "id", argument(arguments, 0) }, { "src", argument(arguments, 1) }, { kMetaAttribute, argument(arguments, 2) } });
        return std::string();
    });
    // Only the first picture with a matching id changes; an unknown id changes nothing.
    view.addScriptFunction("RE.updateImage", [page](const std::vector<ScriptValue>& arguments) {
        std::string id = argument(arguments, 0);
        for (auto& picture : pictureElements(*page)) {
            if (picture.attribute("id").value_or("") == id) {
                picture.setAttribute("src", argument(arguments, 1));
                picture.setAttribute(kMetaAttribute, argument(arguments, 2));
                break;
            }
        }
        return std::string();
    });
    view.addScriptFunction("RE.setImageSources", [page](const std::vector<ScriptValue>& arguments) {
        std::unordered_set<std::string> ids;
        std::string list = argument(arguments, 0);
        // The loop runs while start <= size, so the last segment is taken too. For
        // "IMAGE_1|IMAGE_4" (15 chars), the cut at 7 takes "IMAGE_1" and start becomes 8. Then end
        // is clamped to 15, "IMAGE_4" is taken, and start becomes 16, which stops the loop.
        for (std::size_t start = 0; start <= list.size();) {
            std::size_t end = std::min(list.find('|', start), list.size());
            ids.insert(list.substr(start, end - start));
            start = end + 1;
        }
        for (auto& picture : pictureElements(*page)) {
            if (ids.count(picture.attribute("id").value_or("")))
                picture.setAttribute("src", argument(arguments, 1));
        }
        return std::string();
    });
    view.addScriptFunction("RE.setNextimagesuffix", [page](const std::vector<ScriptValue>& arguments) {
        if (auto content = page->page().elementById(kContentId)) {
            long long stored = number(content->attribute(kNextImageAttribute).value_or("0"));
            long long asked = arguments.empty() ? 0 : static_cast<long long>(arguments[0].number());
            // The counter only rises. With a stored 5, asking 2 keeps 5, while asking 7 stores 8.
            content->setAttribute(kNextImageAttribute, std::to_string(std::max(stored, asked + 1)));
        }
        return std::string();
    });
    view.addScriptFunction("RE.disableEditable", [page](const std::vector<ScriptValue>&) {
        // isEditable reads this exact "false" value.
        if (auto content = page->page().elementById(kContentId))
            content->setAttribute("contenteditable", "false");
        return std::string();
    });
    view.addScriptFunction("RE.setEditorHeight", [page](const std::vector<ScriptValue>& arguments) {
        // Kept as text on the document element, for editorHeight to read back.
        page->page().documentElement().setAttribute(kHeightAttribute, argument(arguments, 0));
        return std::string();
    });
    // Formatting applies to a selection, which a headless page does not have; the command is
    // recorded among the evaluated scripts.
    view.addScriptFunction("document.execCommand", [](const std::vector<ScriptValue>&) { return std::string(); });
    // Every key release navigates to kChangeURL; that navigation is how the page reports an edit.
    view.addPageEventHandler("keyup", [](kit::ui::WebView& typed) { typed.navigate(kChangeURL); });
}

void fillContent(kit::ui::WebView& view, const NoteSanitizer::Content& content)
{
    auto element = view.page().elementById(kContentId);
    if (!element)
        return;
    // Only the children are cleared, so a second fill replaces the content instead of adding to
    // it. An existing next-image attribute stays unless the new content carries a number.
    element->setInnerHTML("");
    append(*element, content.nodes);
    if (content.nextImage)
        element->setAttribute(kNextImageAttribute, std::to_string(*content.nextImage));
}

std::vector<Picture> pictures(const kit::ui::WebView& view)
{
    std::vector<Picture> found;
    for (const auto& picture : pictureElements(view))
        found.push_back({ picture.attribute("id").value_or(""), picture.attribute("src").value_or(""), picture.attribute(kMetaAttribute).value_or("") });
    return found;
}

bool isEditable(const kit::ui::WebView& view)
{
    auto content = view.page().elementById(kContentId);
    // Editable unless the attribute is exactly "false"; a page without an editing element counts
    // as not editable.
    return content && content->attribute("contenteditable").value_or("") != "false";
}

std::string contentText(const kit::ui::WebView& view)
{
    auto content = view.page().elementById(kContentId);
    return content ? content->textContent() : std::string();
}

double editorHeight(const kit::ui::WebView& view)
{
    // With the attribute missing, "0" gives 0.
    return kit::doubleValue(view.page().documentElement().attribute(kHeightAttribute).value_or("0"));
}

}
