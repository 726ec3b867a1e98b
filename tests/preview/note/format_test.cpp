/*
 * Checks the note preview's helpers. NoteFormat turns a typed name into the note's server and
 * local paths and those of its picture folders, names album pictures, and writes and reads picture
 * metadata. NoteSanitizer strips a stored note down to its formatting, and NotePageBridge works
 * over a headless web view. Metadata flows from metadataText into an "id:meta|..." list;
 * parseMetas turns that list into id and record pairs, and planFetches splits them into fetches,
 * placeholders and foreign ids. A sanitised note is what fillContent writes into a freshly loaded
 * page, which the last test uses to reopen a saved note.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/record/hv_file_list_model.h"
#include "kit/foundation/date_formatter.h"
#include "kit/testing/testing.h"
#include "kit/ui/web_view.h"
#include "preview/note/format.h"
#include "preview/note/page_bridge.h"
#include "preview/note/sanitizer.h"
#include "store/hv_task_info.h"

namespace {

// A bare record whose name and path are both `path`, in space "self" unless told otherwise; used
// both for a folder and for an opened note.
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
    // Only an exact lowercase ".riradozuz" ending is kept as is: "minutes.RIRADOZUZ" gets a second
    // extension, and "minutes.old" keeps its dot inside the base.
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
        // The first record is the folder the list shows, the second the note itself; with a null
        // folder, the note's own directory (/team) takes its place.
        NoteFormat::Records records { c.withFolder ? record("/docs") : nullptr, record("/team/minutes.riradozuz") };
        std::string base = NoteFormat::baseName(c.typed);
        EXPECT_EQ(NoteFormat::noteServerPath(records, base), c.note);
        auto folders = NoteFormat::pictureFolders(records, base);
        // The shared images folder first, then the note's own folder inside it, so folders[0] is
        // folders[1] up to its last slash.
        ASSERT_EQ(folders.size(), 2u);
        EXPECT_EQ(folders[1], c.pictureFolder);
        EXPECT_EQ(folders[0], std::string(c.pictureFolder).substr(0, std::string(c.pictureFolder).rfind('/')));
        // A picture's server path is the note's picture folder, a slash and the picture's name.
        EXPECT_EQ(NoteFormat::pictureServerPath(records, base, "a.png"), std::string(c.pictureFolder) + "/a.png");
    }
}

class NoteLocalPaths : public kit::testing::KitTest { };

TEST_F(NoteLocalPaths, PathsThatWouldLeaveTheFileStoreHaveNoPlace)
{
    NoteFormat::Records records { record("/docs"), nullptr };
    auto note = NoteFormat::noteLocalPath(records, "minutes");
    ASSERT_TRUE(note.has_value());
    // The space and the folder both become parts of the local path, under Documents/File.
    EXPECT_TRUE(note->ends_with("/Documents/File/self/docs/minutes.riradozuz")) << *note;
    // A name that would climb out gets no path at all, not a cleaned one; a picture name holding
    // any slash is refused as well.
    EXPECT_FALSE(NoteFormat::noteLocalPath(records, "../../escape").has_value());
    EXPECT_FALSE(NoteFormat::pictureLocalPath(records, "minutes", "../x.png").has_value());
    EXPECT_FALSE(NoteFormat::pictureLocalPath(records, "minutes", "a/b.png").has_value());
    // The space name is a path part too, so "../self" is refused the same way.
    NoteFormat::Records badSpace { record("/docs", "../self"), nullptr };
    EXPECT_FALSE(NoteFormat::noteLocalPath(badSpace, "minutes").has_value());
}

TEST(NoteFormat, AlbumNamesAreTheSecondOfThePhotoAndNeverRepeat)
{
    // Album names follow the time zone; UTC fixes the expected names whatever the machine's zone.
    kit::DateFormatter::setDefaultTimeZoneForTesting("UTC");
    kit::Date taken = kit::Date::fromSeconds(1394010421); // 2014-03-05 09:07:01 UTC
    std::vector<std::string> used;
    // albumPictureName asks this whether a name is taken, and adds -2, -3 and so on until it
    // answers no.
    auto taken_ = [&](const std::string& name) { return std::find(used.begin(), used.end(), name) != used.end(); };
    // Each name is marked used before the next call, so one second gives the bare name, then -2,
    // then -3.
    for (const char* expected : { "20140305090701.png", "20140305090701-2.png", "20140305090701-3.png" }) {
        std::string name = NoteFormat::albumPictureName(taken, "png", taken_);
        EXPECT_EQ(name, expected);
        used.push_back(name);
    }
    kit::DateFormatter::setDefaultTimeZoneForTesting("");
}

TEST(NoteFormat, MetadataSurvivesPathsWithTheListsSeparators)
{
    auto task = HVTaskInfo::create();
    // Holds &, =, :, |, %, spaces and a non-ASCII letter; each of the first four separates
    // something in the metas list.
    task->path = "/a&b=c/x:y|z %41 ü.png";
    task->path_type = "self";
    task->neid = "42";
    task->from = "";
    task->prefix_neid = "7";
    task->fileHash = "abc";
    task->rev = "3";
    std::string meta = NoteFormat::metadataText(*task);
    // Percent-encoding by UTF-8 bytes: & becomes %26, = %3D, : %3A, | %7C and a space %20, while
    // the literal % becomes %25 so that %41 stays text.
    EXPECT_TRUE(meta.starts_with("type=pic&root=nimbrel&path=/a%26b%3Dc/x%3Ay%7Cz%20%2541%20%C3%BC.png&path_type=self&neid=42"));

    // Of four entries only two come back, IMAGE_0 first.
    auto pictures = NoteFormat::parseMetas("IMAGE_0:" + meta + "|IMAGE_1:x|IMAGE_2:|IMAGE_3:" + meta);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].first, "IMAGE_0");
    // Decoding gives the path back byte for byte, as both the name and the path.
    EXPECT_EQ(pictures[0].second->fileName(), "/a&b=c/x:y|z %41 ü.png");
    EXPECT_EQ(pictures[0].second->filePath(), pictures[0].second->fileName());
    EXPECT_EQ(pictures[0].second->neid(), "42");
    EXPECT_EQ(pictures[0].second->prefix_neid(), "7");
    EXPECT_EQ(pictures[0].second->filehash(), "abc");
    // rev becomes the file version, as hash became the file hash above.
    EXPECT_EQ(pictures[0].second->fileVersion(), "3");
    EXPECT_EQ(pictures[0].second->pathType(), "self");
}

TEST(NoteFormat, MetasListsOfOlderNotesStillParse)
{
    // Unencoded values, a duplicate id (the later wins, in the first one's place), an entry
    // without ":" and a pair without "=".
    auto pictures = NoteFormat::parseMetas(
        "IMAGE_1:type=pic&path=/p/one.png&rev=1||junk|IMAGE_2:path=/p/two.png&neid|IMAGE_1:path=/p/uno.png&rev=2");
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].first, "IMAGE_1");
    EXPECT_EQ(pictures[0].second->fileName(), "/p/uno.png");
    // The version comes from the later IMAGE_1 as well, not only the path.
    EXPECT_EQ(pictures[0].second->fileVersion(), "2");
    EXPECT_EQ(pictures[1].first, "IMAGE_2");
    EXPECT_EQ(pictures[1].second->fileName(), "/p/two.png");
    // A key without "=" reads as an empty value.
    EXPECT_EQ(pictures[1].second->neid(), "");
}

// Encodes only the path, the way metadataText does; the space goes in raw, so callers pass plain
// space names.
std::string pictureMeta(const std::string& path, const std::string& space = "self")
{
    return "type=pic&root=nimbrel&path=" + NoteFormat::encodeValue(path) + "&path_type=" + space + "&neid=1&hash=h&rev=1";
}

TEST(NoteFormat, OnlyTheNotesOwnPicturesAreFetchedAndAtMostAThousand)
{
    NoteFormat::Records records { record("/docs"), nullptr };
    // The picture folder of the note "minutes" in /docs, with a trailing slash so that names
    // append directly.
    const std::string folder = "/docs/riradozuz images/minutes.riradozuz images/";
    std::string metas;
    // 1005 pictures of the note's own, five more than the 1000 that get fetched.
    for (int i = 0; i < 1005; ++i)
        metas += "IMAGE_" + std::to_string(i) + ":" + pictureMeta(folder + "p" + std::to_string(i) + ".png") + "|";
    // Each one is outside that folder or in another space: another folder, the right folder in
    // "ent", a climb with "..", a subfolder, the folder itself, a sibling note's folder, and a
    // folder whose name only begins the same.
    const std::vector<std::pair<std::string, std::string>> foreign {
        { "/victim.png", "self" },
        { folder + "own.png", "ent" },
        { "/Private/deep/secret.png", "self" },
        { folder + "../../../secret.png", "self" },
        { folder + "sub/x.png", "self" },
        { folder + "..", "self" },
        { folder, "self" },
        { "/docs/riradozuz images/other.riradozuz images/x.png", "self" },
        { "/docs/riradozuz images/minutes.riradozuz imagesx/x.png", "self" },
    };
    std::vector<std::string> foreignIds;
    for (std::size_t i = 0; i < foreign.size(); ++i) {
        foreignIds.push_back("FOREIGN_" + std::to_string(i));
        // Appended after the note's own pictures, so the list runs own pictures first, then
        // foreign ones.
        metas += foreignIds.back() + ":" + pictureMeta(foreign[i].first, foreign[i].second) + "|";
    }
    auto pictures = NoteFormat::parseMetas(metas);
    // parseMetas keeps every entry; sorting them out is left to planFetches.
    ASSERT_EQ(pictures.size(), 1005u + foreign.size());
    auto plan = NoteFormat::planFetches(records, "minutes", pictures);
    // The first 1000 own pictures are fetched; later ones become placeholders in list order, and
    // foreign ones get neither.
    ASSERT_EQ(plan.fetch.size(), 1000u);
    // fetch holds indexes into `pictures`, not ids.
    EXPECT_EQ(pictures[plan.fetch.front()].first, "IMAGE_0");
    EXPECT_EQ(pictures[plan.fetch.back()].first, "IMAGE_999");
    EXPECT_EQ(plan.placeholders, (std::vector<std::string> { "IMAGE_1000", "IMAGE_1001", "IMAGE_1002", "IMAGE_1003", "IMAGE_1004" }));
    EXPECT_EQ(plan.foreign, foreignIds);
}

TEST(NoteFormat, ANoteOfManyPicturesOpensInLinearTime)
{
    NoteFormat::Records records { record("/docs"), nullptr };
    auto metasOf = [](int count) {
        std::string metas;
        for (int i = 0; i < count; ++i)
            metas += "IMAGE_" + std::to_string(i) + ":" + pictureMeta("/docs/riradozuz images/minutes.riradozuz images/" + std::to_string(i) + ".png") + "|";
        return metas;
    };
    using Clock = std::chrono::steady_clock;
    // Times parsing and planning together, then checks the result, so a fast but wrong run cannot
    // pass: for 20,000 that is 1000 fetched plus 19,000 placeholders.
    auto timed = [&](const std::string& metas, std::size_t count) {
        auto started = Clock::now();
        auto pictures = NoteFormat::parseMetas(metas);
        auto plan = NoteFormat::planFetches(records, "minutes", pictures);
        auto spent = Clock::now() - started;
        EXPECT_EQ(pictures.size(), count);
        EXPECT_EQ(plan.fetch.size() + plan.placeholders.size(), count);
        return spent;
    };
    // As the other linear-time checks: the small one twice (the first run warms the allocator),
    // both again when the large one was slow (a loaded machine pauses; quadratic work is slow
    // every time). Twenty times the pictures may take up to sixty times as long: the large
    // input no longer fits the processor's caches, and on a loaded machine that alone came near
    // thirty; work in the square of the count takes four hundred times as long.
    const std::string small = metasOf(1000);
    const std::string large = metasOf(20000);
    // Over 1 MB of metas, so the large run is not dominated by fixed costs.
    EXPECT_GT(large.size(), 1'000'000u);
    auto smallTime = std::min(timed(small, 1000), timed(small, 1000));
    // The 20 ms floor keeps a tiny small time from making the bound too tight: at 5 ms the bound
    // is 20 ms times 60, which is 1.2 s.
    auto floor = std::max(smallTime, Clock::duration(std::chrono::milliseconds(20)));
    auto largeTime = timed(large, 20000);
    // Up to four retries, each keeping the best time of both runs and working out the bound again.
    for (int retry = 0; retry < 4 && largeTime >= floor * 60; ++retry) {
        smallTime = std::min(smallTime, timed(small, 1000));
        floor = std::max(smallTime, Clock::duration(std::chrono::milliseconds(20)));
        largeTime = std::min(largeTime, timed(large, 20000));
    }
    EXPECT_LT(largeTime, floor * 60) << "20,000 pictures took " << std::chrono::duration<double>(largeTime).count() << " s, 1,000 "
                                     << std::chrono::duration<double>(smallTime).count() << " s";
}

TEST(NoteSanitizer, OnlyFormattingOfAStoredNoteIsKept)
{
    struct Case {
        const char* name;
        const char* note;
        const char* kept;
    };
    // When the content div is there, only its children are kept, otherwise the whole markup.
    // Script, iframe, object, form and style go with their text. Handlers, non-picture ids and a
    // style with url() are dropped. A src stays only when it is relative, a file: path without a
    // host, or a data:image; a link keeps just its text.
    const Case cases[] = {
        { "scripts and handlers",
            "<head><script>steal()</script></head><body><div id=\"content\"><p onclick=\"steal()\">Hello</p>"
            "<script>steal()</script><img id=\"IMAGE_0\" src=\"/x/a b.png\" onerror=\"steal()\" data-meta=\"path=/a.png\"></div></body>",
            "<p>Hello</p><img id=\"IMAGE_0\" src=\"/x/a b.png\" data-meta=\"path=/a.png\">" },
        { "frames, objects, forms and styles",
            "<body><iframe src=\"http://evil\"></iframe><object data=\"x\">alt</object><form><input value=\"pw\">label</form>"
            "<style>body{}</style><b>bold</b></body>",
            "<b>bold</b>" },
        { "addresses that run or load",
            "<body><div id=\"content\"><img id=\"IMAGE_1\" src=\"javascript:steal()\"><img id=\"IMAGE_2\" src=\"http://evil/t.png\">"
            "<img id=\"IMAGE_3\" src=\"file:///p/x.png\"><img src=\"data:image/png;base64,AA\"><img src=\"data:text/html,x\">"
            "<a href=\"javascript:steal()\">link</a><span style=\"background:url(http://evil)\">s</span></div></body>",
            "<img id=\"IMAGE_1\"><img id=\"IMAGE_2\"><img id=\"IMAGE_3\" src=\"file:///p/x.png\"><img src=\"data:image/png;base64,AA\">"
            "<img>link<span>s</span>" },
        { "addresses that reach another machine",
            "<body><div id=\"content\"><img id=\"IMAGE_1\" src=\"//evil.example/t.png\"><img id=\"IMAGE_2\" src=\"file://evil.example/share/t.png\">"
            "<img id=\"IMAGE_3\" src=\"FILE://Evil/t.png\"><img id=\"IMAGE_4\" src=\"\\\\evil\\share\\t.png\">"
            "<img id=\"IMAGE_5\" src=\" /&#9;/evil/t.png\"><img id=\"IMAGE_6\" src=\"file:\\\\evil\\t.png\">"
            "<img id=\"IMAGE_7\" src=\"file:/p/y.png\"><img id=\"IMAGE_8\" src=\"file:///p/z.png\"><img id=\"IMAGE_9\" src=\"p/w.png\"></div></body>",
            "<img id=\"IMAGE_1\"><img id=\"IMAGE_2\"><img id=\"IMAGE_3\"><img id=\"IMAGE_4\"><img id=\"IMAGE_5\"><img id=\"IMAGE_6\">"
            "<img id=\"IMAGE_7\" src=\"file:/p/y.png\"><img id=\"IMAGE_8\" src=\"file:///p/z.png\"><img id=\"IMAGE_9\" src=\"p/w.png\">" },
        { "formatting the editor makes",
            "<body><div id=\"content\"><font size=\"5\" color=\"#FF0000\" onload=\"x\">big</font>"
            "<div style=\"text-align: center;\" id=\"x\">mid</div><ol><li>one</li></ol></div></body>",
            "<font size=\"5\" color=\"#FF0000\">big</font><div style=\"text-align: center;\">mid</div><ol><li>one</li></ol>" },
        { "text that looks like markup stays text", "<body><div id=\"content\">a &lt;script&gt; b</div></body>", "a &lt;script&gt; b" },
        { "markup without an editing element", "<p>just <i>this</i></p>", "<p>just <i>this</i></p>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // sanitise gives nodes and toMarkup writes them back, so each case compares as text.
        EXPECT_EQ(NoteSanitizer::toMarkup(NoteSanitizer::sanitise(c.note).nodes), c.kept);
    }
    // data-next-image counts as the next picture number only when it is all digits.
    EXPECT_EQ(NoteSanitizer::sanitise("<div id=\"content\" data-next-image=\"7\"></div>").nextImage, 7);
    EXPECT_FALSE(NoteSanitizer::sanitise("<div id=\"content\" data-next-image=\"7x\"></div>").nextImage.has_value());
}

// The page's bridge, as our editor page's script models it headless.
class NotePage : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        view = kit::ui::WebView::create();
        // The bridge is installed before the page loads, and the page's own script leaves RE
        // empty, so the RE functions called below come from the bridge.
        NotePageBridge::install(*view);
        view->loadHTMLString("<!DOCTYPE html><html><head><script>var RE = {};</script></head>"
                             "<body><div id=\"content\" contenteditable=\"true\" data-next-image=\"0\"></div></body></html>",
            "file:///bundle/");
    }
    void TearDown() override
    {
        // Waits out a load still running, such as the reload in the test, before the view is
        // released.
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return !view->isLoading(); }));
        view.reset();
        KitTest::TearDown();
    }
    std::string run(std::string_view function, std::initializer_list<kit::ui::ScriptValue> arguments)
    {
        // scriptCall builds the call text from the arguments, so strings with quotes or line
        // breaks reach the function as values.
        return view->stringByEvaluatingJavaScript(kit::ui::scriptCall(function, arguments));
    }

    std::shared_ptr<kit::ui::WebView> view;
};

TEST_F(NotePage, PictureIdsAreNeverGivenTwiceAndArgumentsArriveIntact)
{
    EXPECT_EQ(run("RE.getImageCount", {}), "0");
    run("RE.insertImage1", { "IMAGE_0", "imageloading.gif", "", "" });
    run("RE.setNextimagesuffix", { 0 });
    run("RE.insertImage1", { "IMAGE_1", "imageloading.gif", "", "" });
    run("RE.setNextimagesuffix", { 1 });
    // Two inserts, two counted.
    EXPECT_EQ(run("RE.getImageCount", {}), "2");
    // Quotes, a backslash, a newline, a multibyte character and a tail that would close a call if
    // pasted into script text unescaped.
    const std::string path = "/p/it's \"q\" \\ \n \xE2\x80\xA8');alert(1);('.png";
    run("RE.updateImage", { "IMAGE_1", path, "path=/p" });
    // Metas come back as id:meta joined by "|", with an empty meta for IMAGE_0, which was never
    // updated.
    EXPECT_EQ(run("RE.getImageMetas", {}), "IMAGE_0:|IMAGE_1:path=/p");
    ASSERT_EQ(NotePageBridge::pictures(*view).size(), 2u);
    // The source comes back unchanged, so nothing in it was read as script.
    EXPECT_EQ(NotePageBridge::pictures(*view)[1].source, path);

    // The counter travels with the saved note: after the first picture is gone, the reopened
    // note still gives the next picture a fresh number.
    std::string saved = view->stringByEvaluatingJavaScript("document.documentElement.innerHTML");
    auto first = saved.find("<img id=\"IMAGE_0\"");
    ASSERT_NE(first, std::string::npos);
    // Cuts the first picture's tag up to its closing ">", as if that picture had been deleted
    // before saving.
    saved.erase(first, saved.find('>', first) - first + 1);
    // Reloads the page from its own html, then fills it from the sanitised saved markup, as a
    // reopened note would be.
    view->loadHTMLString(view->html(), "file:///bundle/");
    NotePageBridge::fillContent(*view, NoteSanitizer::sanitise(saved));
    // Still 2 with only one picture left: the count comes from the data-next-image saved with the
    // note, not from the pictures present.
    EXPECT_EQ(run("RE.getImageCount", {}), "2");
    ASSERT_EQ(NotePageBridge::pictures(*view).size(), 1u);
    EXPECT_EQ(NotePageBridge::pictures(*view)[0].source, path);

    run("RE.disableEditable", {});
    EXPECT_FALSE(NotePageBridge::isEditable(*view));
    // Given 600.5 twice; editorHeight reports it without rounding.
    run("RE.setEditorHeight", { 600.5, 600.5 });
    EXPECT_EQ(NotePageBridge::editorHeight(*view), 600.5);
}

}
