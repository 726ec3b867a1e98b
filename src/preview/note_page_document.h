#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/value.h"

// The note editor's page as a document tree: our own editor page, with a note's content put
// into its editing element after sanitising. It answers the scripts the editor sends (the
// bridge `RE`, the formatting commands and the page's markup), which is what the page's own
// script does in a browser engine; nothing in it runs script.
//
// Sanitising keeps formatting markup only: a fixed list of elements and attributes; scripts,
// styles, frames, objects and forms go with their content; other elements give way to their
// content; event attributes, ids (but a picture's) and addresses other than a local file, a
// placeholder or an inline picture are dropped.
class NotePageDocument final {
public:
    NotePageDocument();
    ~NotePageDocument();
    NotePageDocument(const NotePageDocument&) = delete;
    NotePageDocument& operator=(const NotePageDocument&) = delete;

    // The page: `editorPage` as it is, with the content of `noteMarkup` (a stored note: its
    // editing element, else its body) sanitised into the editing element. False when the
    // editor page does not parse or has no editing element (the page is then empty).
    bool load(std::string_view editorPage, std::optional<std::string_view> noteMarkup = std::nullopt);
    bool isLoaded() const;

    // The answer of one script, or nullopt when the page knows no such script.
    std::optional<std::string> evaluate(std::string_view script);

    // The markup inside the root element (head and body), as the page serialises it.
    std::string innerHTML() const;
    // The editing element's text, without markup.
    std::string contentText() const;
    bool isEditable() const;
    double editorHeight() const { return m_editorHeight; }
    // The formatting commands the page was asked to apply, in order.
    const std::vector<std::string>& commands() const { return m_commands; }

    struct Picture {
        std::string id;
        std::string source;
        std::string meta;
    };
    std::vector<Picture> pictures() const;

    // What a user's typing does to the page: the text goes at the end of the editing element.
    void typeText(std::string_view text);

    // A script call "a.b(arg, ...)" with literal arguments (strings in either quote, numbers,
    // true, false, null); nullopt when the text is anything else.
    struct Call {
        std::string name;
        std::vector<kit::Value> arguments;
    };
    static std::optional<Call> parseCall(std::string_view script);

private:
    struct Tree;
    std::unique_ptr<Tree> m_tree;
    double m_editorHeight { 0 };
    std::vector<std::string> m_commands;
};
