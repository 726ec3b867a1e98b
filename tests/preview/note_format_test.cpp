/*
 * Unit tests, with no server, of NoteFormat's rules for naming, paths, metadata and script
 * strings, and of NotePageDocument's sanitising load and picture counting. Records come from a
 * local helper, and the path tests run under KitTest, which provides the local file store. Most
 * tests loop over a table of cases, with SCOPED_TRACE naming the case that fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/record/hv_file_list_model.h"
#include "kit/foundation/date_formatter.h"
#include "kit/testing/testing.h"
#include "preview/note_format.h"
#include "preview/note_page_document.h"
#include "store/hv_task_info.h"

namespace {

// Builds a record whose name and path are both `path`, in the given space, "self" by default.
std::shared_ptr<HVFileListModel> record(const std::string& path, const std::string& pathType = "self")
{
    auto model = HVFileListModel::create();
    model->setFileName(path);
    model->setFilePath(path);
    model->setPathType(pathType);
    return model;
}

TEST(NoteFormat, NamesAndServerPathsFollowTheBaseName)
{
    struct Case {
        const char* typed;
        bool withFolder;
        const char* note;
        const char* pictureFolder;
    };
    // baseName appends the note extension unless the typed name already ends in it exactly.
    // minutes.old becomes minutes.old.riradozuz, and a different case such as minutes.RIRADOZUZ
    // still gets the extension.
    const Case cases[] = {
        { "minutes", true, "/docs/minutes.riradozuz", "/docs/riradozuz images/minutes.riradozuz images" },
        { "minutes.riradozuz", true, "/docs/minutes.riradozuz", "/docs/riradozuz images/minutes.riradozuz images" },
        { "minutes.old", true, "/docs/minutes.old.riradozuz", "/docs/riradozuz images/minutes.old.riradozuz images" },
        { "minutes.RIRADOZUZ", true, "/docs/minutes.RIRADOZUZ.riradozuz", "/docs/riradozuz images/minutes.RIRADOZUZ.riradozuz images" },
        // Opened from a list without a folder: the note's own path and folder.
        { "minutes.riradozuz", false, "/team/minutes.riradozuz", "/team/riradozuz images/minutes.riradozuz images" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Records pairs the parent folder with the current note; with no folder, the note's own
        // folder /team is used, as the last case shows.
        NoteFormat::Records records { c.withFolder ? record("/docs") : nullptr, record("/team/minutes.riradozuz") };
        std::string base = NoteFormat::baseName(c.typed);
        EXPECT_EQ(NoteFormat::noteServerPath(records, base), c.note);
        auto folders = NoteFormat::pictureFolders(records, base);
        ASSERT_EQ(folders.size(), 2u);
        EXPECT_EQ(folders[1], c.pictureFolder);
        // The first folder is the parent of the second, e.g. /docs/riradozuz images for
        // /docs/riradozuz images/minutes.riradozuz images.
        EXPECT_EQ(folders[0], std::string(c.pictureFolder).substr(0, std::string(c.pictureFolder).rfind('/')));
        EXPECT_EQ(NoteFormat::pictureServerPath(records, base, "a.png"), std::string(c.pictureFolder) + "/a.png");
    }
}

class NoteLocalPaths : public kit::testing::KitTest { };

TEST_F(NoteLocalPaths, PathsThatWouldLeaveTheFileStoreHaveNoPlace)
{
    NoteFormat::Records records { record("/docs"), nullptr };
    auto note = NoteFormat::noteLocalPath(records, "minutes");
    ASSERT_TRUE(note.has_value());
    EXPECT_TRUE(note->ends_with("/Documents/File/self/docs/minutes.riradozuz")) << *note;
    // Names that climb out with .., picture names with a slash, and a space name with .. all get
    // no local path.
    EXPECT_FALSE(NoteFormat::noteLocalPath(records, "../../escape").has_value());
    EXPECT_FALSE(NoteFormat::pictureLocalPath(records, "minutes", "../x.png").has_value());
    EXPECT_FALSE(NoteFormat::pictureLocalPath(records, "minutes", "a/b.png").has_value());
    NoteFormat::Records badSpace { record("/docs", "../self"), nullptr };
    EXPECT_FALSE(NoteFormat::noteLocalPath(badSpace, "minutes").has_value());
}

TEST(NoteFormat, AlbumNamesAreTheSecondOfThePhotoAndNeverRepeat)
{
    kit::DateFormatter::setDefaultTimeZoneForTesting("UTC");
    kit::Date taken = kit::Date::fromSeconds(1394010421); // 2014-03-05 09:07:01 UTC
    std::vector<std::string> used;
    // The callback tells albumPictureName which names are taken. Each returned name is added to
    // the list, so the third call finds the plain name and -2 both taken and yields -3.
    auto taken_ = [&](const std::string& name) { return std::find(used.begin(), used.end(), name) != used.end(); };
    for (const char* expected : { "20140305090701.png", "20140305090701-2.png", "20140305090701-3.png" }) {
        std::string name = NoteFormat::albumPictureName(taken, "png", taken_);
        EXPECT_EQ(name, expected);
        used.push_back(name);
    }
    // The time zone is reset here; a failing EXPECT does not return early, so this line still
    // runs.
    kit::DateFormatter::setDefaultTimeZoneForTesting("");
}

TEST(NoteFormat, MetadataSurvivesPathsWithTheListsSeparators)
{
    auto task = HVTaskInfo::create();
    // The path holds &, =, :, | and %, which the metadata text and the metas list use as
    // separators or escapes, along with non-ASCII text.
    task->path = "/a&b=c/x:y|z %41 ü.png";
    task->path_type = "self";
    task->neid = "42";
    task->from = "";
    task->prefix_neid = "7";
    task->fileHash = "abc";
    task->rev = "3";
    std::string meta = NoteFormat::metadataText(*task);
    // Each such byte is percent-encoded: % itself becomes %25, and ü becomes its two UTF-8 bytes.
    EXPECT_TRUE(meta.starts_with("type=pic&root=nimbrel&path=/a%26b%3Dc/x%3Ay%7Cz%20%2541%20%C3%BC.png&path_type=self&neid=42"));

    // Entries are joined by | and split from their id at the first :; of these four entries only
    // two come back, and the first is IMAGE_0 with every field decoded.
    auto pictures = NoteFormat::parseMetas("IMAGE_0:" + meta + "|IMAGE_1:x|IMAGE_2:|IMAGE_3:" + meta);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].first, "IMAGE_0");
    EXPECT_EQ(pictures[0].second->fileName(), "/a&b=c/x:y|z %41 ü.png");
    EXPECT_EQ(pictures[0].second->filePath(), pictures[0].second->fileName());
    EXPECT_EQ(pictures[0].second->neid(), "42");
    EXPECT_EQ(pictures[0].second->prefix_neid(), "7");
    EXPECT_EQ(pictures[0].second->filehash(), "abc");
    EXPECT_EQ(pictures[0].second->fileVersion(), "3");
    EXPECT_EQ(pictures[0].second->pathType(), "self");
}

TEST(NoteFormat, MetasListsOfOlderNotesStillParse)
{
    // Unencoded values, a duplicate id (the later wins, in the first one's place), an entry
    // without ":" and a pair without "=".
    auto pictures = NoteFormat::parseMetas(
        "IMAGE_1:type=pic&path=/p/one.png&rev=1||junk|IMAGE_2:path=/p/two.png&neid|IMAGE_1:path=/p/uno.png&rev=2");
    // The duplicate IMAGE_1 keeps the first entry's place but takes the later path and rev. The
    // empty and junk entries are skipped, and neid with no = reads as empty.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].first, "IMAGE_1");
    EXPECT_EQ(pictures[0].second->fileName(), "/p/uno.png");
    EXPECT_EQ(pictures[0].second->fileVersion(), "2");
    EXPECT_EQ(pictures[1].first, "IMAGE_2");
    EXPECT_EQ(pictures[1].second->fileName(), "/p/two.png");
    EXPECT_EQ(pictures[1].second->neid(), "");
}

TEST(NoteFormat, ScriptStringsCarryAnyTextIntact)
{
    // Quotes, backslashes, control characters, the U+2028 and U+2029 separators, text that tries
    // to close the string and call alert, and multibyte text.
    const std::string texts[] = { "plain", "it's", "a \"quote\"", "back\\slash", "line\nbreak\r\t", "\xE2\x80\xA8sep\xE2\x80\xA9",
        "');alert(1);('", "ü 中文 😀" };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        std::string literal = NoteFormat::scriptString(text);
        // A JavaScript string literal may not contain a raw newline or U+2028, so neither may
        // appear; parseCall must still read back the exact text.
        EXPECT_EQ(literal.find('\n'), std::string::npos);
        EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
        auto call = NotePageDocument::parseCall("RE.updateImage(" + literal + ",'x')");
        ASSERT_TRUE(call.has_value());
        ASSERT_EQ(call->arguments.size(), 2u);
        ASSERT_TRUE(call->arguments[0].text());
        EXPECT_EQ(*call->arguments[0].text(), text);
    }
    // Text that is not one call of literals is not a call.
    for (const char* script : { "RE.updateImage('a');alert(1)", "RE.updateImage(x)", "RE.updateImage('a'", "a(1)(2)" })
        EXPECT_FALSE(NotePageDocument::parseCall(script).has_value()) << script;
}

// The editor's page: a head whose only script defines RE, and an editable content div whose
// data-next-image counter starts at 0.
constexpr const char* kPage = "<!DOCTYPE html><html><head><script>var RE = {};</script></head>"
                              "<body><div id=\"content\" contenteditable=\"true\" data-next-image=\"0\"></div></body></html>";

TEST(NotePage, StoredNotesAreSanitisedIntoOurPage)
{
    struct Case {
        const char* name;
        const char* note;
        std::vector<const char*> kept;
        std::vector<const char*> gone;
    };
    const Case cases[] = {
        { "scripts and handlers",
            "<head><script>steal()</script></head><body><div id=\"content\"><p onclick=\"steal()\">Hello</p>"
            "<script>steal()</script><img id=\"IMAGE_0\" src=\"/x/a.png\" onerror=\"steal()\" data-meta=\"path=/a.png\"></div></body>",
            { "<p>Hello</p>", "id=\"IMAGE_0\"", "src=\"/x/a.png\"", "data-meta=\"path=/a.png\"" }, { "steal", "onclick", "onerror" } },
        { "frames, objects, forms and styles",
            "<body><iframe src=\"http://evil\"></iframe><object data=\"x\"></object><form><input value=\"pw\"></form>"
            "<style>body{}</style><b>bold</b></body>",
            { "<b>bold</b>" }, { "iframe", "object", "input", "<style>body", "evil" } },
        { "addresses that run or load",
            "<body><div id=\"content\"><img id=\"IMAGE_1\" src=\"javascript:steal()\"><img id=\"IMAGE_2\" src=\"http://evil/t.png\">"
            "<a href=\"javascript:steal()\">link</a><span style=\"background:url(http://evil)\">s</span></div></body>",
            { "id=\"IMAGE_1\"", "id=\"IMAGE_2\"", "link", "<span>s</span>" }, { "javascript", "evil", "href" } },
        { "formatting the editor makes",
            "<body><div id=\"content\" data-next-image=\"5\"><font size=\"5\" color=\"#FF0000\">big</font>"
            "<div style=\"text-align: center;\">mid</div><ol><li>one</li></ul></div></body>",
            { "<font size=\"5\" color=\"#FF0000\">big</font>", "style=\"text-align: center;\"", "<li>one</li>", "data-next-image=\"5\"" }, {} },
        { "a page that fakes the editing element", "<body><div id=\"content\"><div id=\"content\">inner</div></div></body>",
            { "inner" }, { "<div id=\"content\"><div id=\"content\">" } },
    };
    // Each case lists text that must remain in the loaded markup and text that must be gone. A
    // nested div that reuses the content id keeps its text but is not kept as a second editing
    // element.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotePageDocument page;
        ASSERT_TRUE(page.load(kPage, std::string_view(c.note)));
        std::string markup = page.innerHTML();
        for (const char* text : c.kept)
            EXPECT_NE(markup.find(text), std::string::npos) << text << " in " << markup;
        for (const char* text : c.gone)
            EXPECT_EQ(markup.find(text), std::string::npos) << text << " in " << markup;
        // Our own head stays; the note's does not come along.
        EXPECT_TRUE(markup.starts_with("<head><script>var RE = {};</script></head>")) << markup;
    }
}

TEST(NotePage, PictureIdsAreNeverGivenTwice)
{
    NotePageDocument page;
    ASSERT_TRUE(page.load(kPage));
    EXPECT_EQ(page.evaluate("RE.getImageCount()"), "0");
    // getImageCount reports the data-next-image counter, not the number of pictures. It is 2 after
    // setNextimagesuffix(1), and it stays 2 once IMAGE_0 is removed.
    page.evaluate("RE.insertImage1(\"IMAGE_0\",\"imageloading.gif\",\"\",\"\")");
    page.evaluate("RE.setNextimagesuffix(0)");
    page.evaluate("RE.insertImage1(\"IMAGE_1\",\"imageloading.gif\",\"\",\"\")");
    page.evaluate("RE.setNextimagesuffix(1)");
    EXPECT_EQ(page.evaluate("RE.getImageCount()"), "2");
    page.evaluate("RE.updateImage(\"IMAGE_1\",\"/p/it's.png\",\"path=/p\")");
    // Every picture is listed, with an empty entry for one that has not been updated yet.
    EXPECT_EQ(page.evaluate("RE.getImageMetas()"), "IMAGE_0:|IMAGE_1:path=/p");

    // The counter travels with the note: after the first picture is gone, a reopened note
    // still gives the next picture a fresh number.
    std::string saved = page.innerHTML();
    auto first = saved.find("<img id=\"IMAGE_0\"");
    ASSERT_NE(first, std::string::npos);
    // Cuts the IMAGE_0 tag from its < up to the first > after it.
    saved.erase(first, saved.find('>', first) - first + 1);
    NotePageDocument reopened;
    ASSERT_TRUE(reopened.load(kPage, std::string_view(saved)));
    EXPECT_EQ(reopened.evaluate("RE.getImageCount()"), "2");
    ASSERT_EQ(reopened.pictures().size(), 1u);
    EXPECT_EQ(reopened.pictures()[0].source, "/p/it's.png");
}

}
