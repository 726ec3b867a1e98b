// The share-link popover against the fake server, after a real sign-in: finding or making a
// link, sending it, and editing it on the settings and password pages.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "api/hv_net_work.h"
#include "api/records/server_records.h"
#include "app/share_links/handlers.h"
#include "app/share_links/pages.h"
#include "app/sign_in/test_support.h"
#include "core/models/hv_style_model.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "kit/foundation/json.h"
#include "kit/services/mail_composer.h"
#include "kit/services/messaging_kit.h"
#include "kit/services/pasteboard.h"
#include "kit/ui/date_picker.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/popover.h"
#include "kit/ui/switch.h"
#include "kit/ui/table_view.h"
#include "kit/ui/table_view_cell.h"
#include "kit/ui/text_field.h"

namespace {

namespace ui = kit::ui;
using kit::testing::pumpUntil;

// The file most tests share; the fixture adds it with a size of 1000 bytes under the "self" path
// type.
const char* const kReport = "/docs/report.docx";

class ShareLinks : public sign_in_test::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Three files and a folder holding one file give the tests items of different types, which
        // decide the rows the settings page shows.
        server.state().addFile("self", kReport, 1000);
        server.state().addFile("self", "/docs/notes.txt", 10);
        server.state().addFile("self", "/docs/plan.pdf", 10);
        server.state().addFolder("self", "/docs/team");
        server.state().addFile("self", "/docs/team/a.txt", 10);
        // The sign-in runs against the fake server; settle lets its follow-up requests finish, and
        // the received list is then cleared so each test counts only its own requests.
        ASSERT_TRUE(HVNetWork::shardstance()->loginWithUserName(std::string("demo"), sign_in_test::kDemoPassword, false,
            std::nullopt, false, false));
        settle();
        server.clearReceived();
        // The anchor is the view the popover presents from; it is added to the window before any
        // createLink passes it along.
        anchor = ui::View::create(kit::Rect(0, 100, 70, 44));
        window->addSubview(anchor);
    }
    void TearDown() override
    {
        // Popovers are dismissed without animation so no page from this test is found by the next
        // one.
        for (const auto& popover : ui::Popover::visiblePopovers())
            popover->dismiss(false);
        anchor = nullptr;
        // Restores the mail composer availability the content-page test changes.
        kit::services::MailComposeViewController::setAvailableForTesting(true, false);
        ScreenTest::TearDown();
    }

    // A row model as the file list would hold it: the mask is stored as its decimal text, and the
    // size is text too, defaulting to 10; the watermark test passes sizes around 200 MB.
    static std::shared_ptr<HVFileListModel> item(const std::string& path, int mask, bool isDir = false, std::string bytes = "10")
    {
        auto model = HVFileListModel::create();
        model->setFileName(path);
        model->setFilePath(path);
        model->setPathType(std::string("self"));
        model->setIsDir(isDir);
        model->setAccess_mode(std::to_string(mask));
        model->setFile_bytes(std::move(bytes));
        return model;
    }

    // Asks for the item's link as a file row's share button does.
    void createLink(const std::shared_ptr<HVFileListModel>& file)
    {
        // Direction 4 is the value for which the first test finds the arrow pointing left; the
        // rect goes as text and is read back as 250, 10, 24, 24.
        kit::Dict params { { "FileInfo", kit::Value(file) }, { "Rect", "{{250, 10}, {24, 24}}" }, { "InView", kit::Value(anchor) },
            { "direction", 4 } };
        // Each answer's code is appended, or "?" when the answer is not text, so codes.size()
        // counts answers across a whole test.
        HVUIApplication::shardStance()->onAction("createLink:", kit::Value(params),
            HVActionCallback([this](const kit::Value& code) { codes.push_back(code.textOr("?")); }));
    }
    // Until the popover for the n-th answer shows.
    bool waitForAnswer(std::size_t n)
    {
        // The answer count and the popover are checked together, so a test never reads the page
        // before it is on screen.
        return pumpUntil([&] { return codes.size() == n && shownPopover(); });
    }

    // A link shown without the server, for what the pages do on their own.
    void showLocally(const std::shared_ptr<HVFileListModel>& file, const std::shared_ptr<Delivery>& link)
    {
        // The link is handed to the pages as is, so their handling of rights and expiry runs on it
        // and nothing reaches the server until the settings page is left.
        HVDelivery::showDeliveryViewFromRect(kit::Rect(250, 10, 24, 24), anchor, 4, file, link);
    }
    // A link with a fixed code and URL, no password, the given mode and watermark flag, and "-1"
    // as expiration, the value that stands for none.
    static std::shared_ptr<Delivery> link(const char* mode, const char* expiration = "-1", bool watermark = false)
    {
        auto made = Delivery::create();
        made->code = kit::Value("L900");
        made->url = kit::Value("http://h/link/L900");
        made->mode = kit::Value(mode);
        made->expiration = kit::Value(expiration);
        made->hasPassword = kit::Value(false);
        made->is_checked_watermark = watermark;
        return made;
    }

    static std::shared_ptr<ui::Popover> shownPopover()
    {
        auto shown = ui::Popover::visiblePopovers();
        return shown.empty() ? nullptr : shown.back();
    }
    static std::shared_ptr<ui::NavigationController> popoverNavigation()
    {
        auto popover = shownPopover();
        // Null when no popover is shown or its content is not a navigation controller.
        return popover ? std::dynamic_pointer_cast<ui::NavigationController>(popover->contentViewController()) : nullptr;
    }
    static std::shared_ptr<ShareLinkContentViewController> contentPage()
    {
        auto navigation = popoverNavigation();
        if (!navigation || navigation->viewControllers().empty())
            return nullptr;
        // The content page is the root of the popover's stack; topPage reads the top, which
        // changes as the settings and password pages are pushed.
        return std::dynamic_pointer_cast<ShareLinkContentViewController>(navigation->viewControllers().front());
    }
    template<typename Page>
    static std::shared_ptr<Page> topPage()
    {
        auto navigation = popoverNavigation();
        return navigation ? std::dynamic_pointer_cast<Page>(navigation->topViewController()) : nullptr;
    }
    static std::shared_ptr<ShareLinkSettingViewController> openSettings()
    {
        auto content = contentPage();
        if (!content || !content->navigationItem()->rightBarButtonItem())
            return nullptr;
        // The content page's right bar button opens the settings page; the wait ends once it is on
        // top and visible.
        content->navigationItem()->rightBarButtonItem()->press();
        std::shared_ptr<ShareLinkSettingViewController> page;
        // The wait's result is ignored and the page last found is returned, which may be null, so
        // callers assert on it.
        pumpUntil([&] { return (page = topPage<ShareLinkSettingViewController>()) && page->isVisible(); });
        return page;
    }

    std::vector<fake::ReceivedRequest> sentTo(const std::string& path) const
    {
        std::vector<fake::ReceivedRequest> found;
        // Exact path match in order of arrival, so a lookup and a creation for the same item are
        // told apart.
        for (const auto& request : server.received()) {
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }
    // For example createPath(kReport) is "/v2/delivery/create/nimbrel/docs/report.docx".
    static std::string createPath(const std::string& item) { return "/v2/delivery/create/nimbrel" + item; }
    // The user leaves the settings page, which makes the link again: the creations of `path`
    // sent from then on, once the content page is back on top.
    std::vector<fake::ReceivedRequest> leaveSettings(const std::shared_ptr<ShareLinkSettingViewController>& page, const std::string& path)
    {
        // Cleared before the press so only creations caused by leaving the page are returned.
        server.clearReceived();
        EXPECT_TRUE(page->navigationItem()->leftBarButtonItem()->press());
        EXPECT_TRUE(pumpUntil([&] { return topPage<ShareLinkContentViewController>() != nullptr; }));
        return sentTo(createPath(path));
    }
    void forgetLinks()
    {
        // With the server's links removed, the next lookup finds none and createLink makes a fresh
        // link.
        server.state().updateService([](fake::Service& service) { service.shareLinks.clear(); });
    }
    void addLink(const std::string& path, std::string code, std::string password = {}, std::string expiration = {},
        std::string mode = "rp")
    {
        fake::ShareLink made;
        made.code = std::move(code);
        made.pathType = "self";
        made.path = path;
        // The item must already be in the fake tree; its neid ties the link to that node. Empty
        // password and expiration store none.
        made.neid = server.state().node("self", path)->neid;
        made.mode = std::move(mode);
        made.password = std::move(password);
        made.expiration = std::move(expiration);
        server.state().updateService([&](fake::Service& service) { service.shareLinks.push_back(made); });
    }
    static std::vector<std::string> alertMessages()
    {
        std::vector<std::string> texts;
        // An alert with no message adds an empty string.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            texts.push_back(alert->message().value_or(""));
        return texts;
    }
    static void dismissAlerts()
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
    }

    std::shared_ptr<ui::View> anchor;
    std::vector<std::string> codes; // what the share button was answered
};

TEST_F(ShareLinks, AFileWithoutALinkGetsOneOnceAndThenShowsIt)
{
    // Mask 7 grants every right, so the creation asks for "rwp", sends an empty password and
    // description and the watermark flag as "false", and sends no expiration parameter at all.
    createLink(item(kReport, 7));
    ASSERT_TRUE(waitForAnswer(1));
    auto links = server.state().service().shareLinks;
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(codes[0], links[0].code);
    // One lookup precedes the creation; its path is "/v2/delivery/get/nimbrel" followed by the
    // item path.
    ASSERT_EQ(sentTo("/v2/delivery/get/nimbrel/docs/report.docx").size(), 1u);
    auto created = sentTo(createPath(kReport));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].param("mode"), "rwp");
    EXPECT_EQ(created[0].param("password"), "");
    EXPECT_EQ(created[0].param("description"), "");
    EXPECT_EQ(created[0].param("is_checked_watermark"), "false");
    EXPECT_EQ(created[0].param("expiration"), std::nullopt);

    // The popover: anchored where the row asked, holding the content page with the new link.
    auto popover = shownPopover();
    // The popover takes its rect, view and arrow from the createLink params and is 300 by 270.
    EXPECT_EQ(popover->presentingRect(), kit::Rect(250, 10, 24, 24));
    EXPECT_EQ(popover->presentingView(), anchor);
    EXPECT_EQ(popover->permittedArrowDirections(), ui::PopoverArrowDirection::Left);
    EXPECT_EQ(popover->popoverContentSize(), (kit::Size { 300, 270 }));
    auto content = contentPage();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title(), kit::Text("share it"));
    EXPECT_EQ(content->delivery->code, kit::Value(links[0].code));

    // Asking again finds the link: nothing is created.
    popover->dismiss(false);
    // The old popover was dismissed first, so waitForAnswer(2) sees the newly shown one.
    createLink(item(kReport, 7));
    ASSERT_TRUE(waitForAnswer(2));
    // The second lookup finds the link made above: the same code comes back and the creation count
    // stays at one.
    EXPECT_EQ(codes[1], codes[0]);
    EXPECT_EQ(sentTo(createPath(kReport)).size(), 1u);
    EXPECT_EQ(server.state().service().shareLinks.size(), 1u);
}

TEST_F(ShareLinks, ANewLinkTakesItsRightsFromTheMaskAndItsWatermarkFromTheCompanySetting)
{
    struct Mode {
        int mask;
        const char* mode;
    };
    // Bits map to letters written in r, w, p order: 4 to r, 2 to w, 1 to p, so 5 gives "rp" and 0
    // gives "". Bits above these three are ignored, so 2047 gives "rwp".
    for (const auto& m : { Mode { 7, "rwp" }, Mode { 5, "rp" }, Mode { 1, "p" }, Mode { 6, "rw" }, Mode { 2, "w" }, Mode { 0, "" },
             Mode { 2047, "rwp" } }) {
        SCOPED_TRACE(m.mask);
        EXPECT_EQ(HVDelivery::deliveryMoleWithAccessMode(m.mask), m.mode);
    }

    struct Case {
        const char* name;
        kit::Text openWatermark;
        const char* sent;
    };
    // Only the exact lowercase "true" sends a watermarked link; "TRUE" and an unset value both
    // send "false".
    const Case cases[] = {
        { "on", "true", "true" },
        { "capitals", "TRUE", "false" },
        { "off", "false", "false" },
        { "unset", std::nullopt, "false" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a link so a creation is sent; codes grow across cases, hence
        // codes.size() + 1.
        forgetLinks();
        server.clearReceived();
        HVStyleModel::shareStyleModel()->setIs_open_watermark(c.openWatermark);
        createLink(item(kReport, 5));
        ASSERT_TRUE(waitForAnswer(codes.size() + 1));
        auto created = sentTo(createPath(kReport));
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].param("mode"), "rp");
        EXPECT_EQ(created[0].param("is_checked_watermark"), c.sent);
        shownPopover()->dismiss(false);
    }
}

TEST_F(ShareLinks, ALookupAnswersTheLastLinkAndOnlyANoLinkRefusalMakesOne)
{
    // Two links: the last one is answered and shown.
    addLink(kReport, "L41");
    // With two links for one item the lookup answers the later one, L42, and the content page
    // shows it.
    addLink(kReport, "L42");
    createLink(item(kReport, 7));
    ASSERT_TRUE(waitForAnswer(1));
    EXPECT_EQ(codes, std::vector<std::string> { "L42" });
    EXPECT_EQ(contentPage()->delivery->code, kit::Value("L42"));
    shownPopover()->dismiss(false);

    // A failing lookup says nothing about the link: no public link is made behind the user's back.
    struct Case {
        const char* name;
        fake::Fault fault;
    };
    // Both faults hit only the lookup for the text file: the 500 once, the dropped connection on
    // every retry because times is -1.
    const Case cases[] = {
        { "server failure", fake::Fault { .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/delivery/get/nimbrel/docs/notes.txt", .status = 500 } },
        // Every attempt: a lost connection may be tried again.
        { "connection lost", fake::Fault { .kind = fake::Fault::Kind::DropAfter, .method = "GET", .path = "/v2/delivery/get/nimbrel/docs/notes.txt", .times = -1, .bytes = 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearReceived();
        server.addFault(c.fault);
        createLink(item("/docs/notes.txt", 7));
        ASSERT_TRUE(pumpUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
        // settle lets retries and anything after them run before the checks, so an empty creation
        // list is meaningful.
        settle();
        EXPECT_EQ(ui::AlertView::visibleAlerts().back()->title(), kit::Text("Message"));
        EXPECT_TRUE(sentTo(createPath("/docs/notes.txt")).empty());
        // The count stays at the single answer from the first part of the test.
        EXPECT_EQ(codes.size(), 1u) << "no answer";
        EXPECT_EQ(shownPopover(), nullptr);
        dismissAlerts();
        server.clearFaults();
    }
}

TEST_F(ShareLinks, ARefusedCreationShowsTheServersMessageAndNoPopover)
{
    // The server refuses a link without rights.
    createLink(item(kReport, 0));
    // Mask 0 gives mode "", which the fake server refuses; its message becomes the alert text and
    // the share button gets no answer.
    ASSERT_TRUE(pumpUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
    settle();
    auto created = sentTo(createPath(kReport));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].param("mode"), "");
    EXPECT_EQ(alertMessages(), std::vector<std::string> { "mode is required" });
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title(), kit::Text("Message"));
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(shownPopover(), nullptr);
}

TEST_F(ShareLinks, FavouritesOfTheItemGetAFreshSnapshotWithoutItsChildren)
{
    const auto neid = server.state().node("self", "/docs/team")->neid;
    // Four bookmarks: id 11 holds the folder's neid as a number, 12 another neid, 13 the folder's
    // neid as text, and 14 no snapshot. Only 11 and 13 are updated, so the neid matches as a
    // number or as text.
    server.addRoute("GET", "/v2/user/bookmark/list", [neid](const fake::ReceivedRequest&) {
        return fake::Reply::json(R"({"content": [{"id": 11, "snapshot": {"neid": )" + std::to_string(neid)
            + R"(}}, {"id": 12, "snapshot": {"neid": 99999}}, {"id": 13, "snapshot": {"neid": ")" + std::to_string(neid)
            + R"("}}, {"id": 14}]})");
    });
    server.addRoute("POST", "/v2/user/bookmark/update", [](const fake::ReceivedRequest&) { return fake::Reply::json("{}"); });

    createLink(item("/docs/team", 7, true));
    ASSERT_TRUE(waitForAnswer(1));
    // Waits for the second update, then settles so any further update would be counted too.
    ASSERT_TRUE(pumpUntil([&] { return sentTo("/v2/user/bookmark/update").size() == 2; }));
    settle();
    auto list = sentTo("/v2/user/bookmark/list");
    ASSERT_EQ(list.size(), 1u);
    // The list is fetched once, in ascending order.
    EXPECT_EQ(list[0].param("order"), "asc");
    auto updates = sentTo("/v2/user/bookmark/update");
    ASSERT_EQ(updates.size(), 2u) << "favourites of other items are left alone";
    std::vector<std::int64_t> ids;
    for (const auto& update : updates) {
        // Each update carries its bookmark as JSON text in the json parameter.
        auto json = kit::parseJson(update.param("json").value_or(""));
        ASSERT_TRUE(json.ok());
        const kit::Dict& sent = json.value().dictOrEmpty();
        ids.push_back(kit::integerValue(sent.get("id")));
        EXPECT_EQ(kit::integerValue(sent.get("neid")), neid);
        const kit::Dict& snapshot = sent.get("snapshot").dictOrEmpty();
        EXPECT_EQ(snapshot.get("path"), kit::Value("/docs/team"));
        EXPECT_FALSE(snapshot.contains("content")) << "the children are not part of a favourite's snapshot";
    }
    // The two updates go out side by side: their order on the wire is not fixed.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::int64_t> { 11, 13 }));
}

TEST_F(ShareLinks, TheContentPageCopiesSendsAndMailsTheLink)
{
    createLink(item(kReport, 7));
    ASSERT_TRUE(waitForAnswer(1));
    const std::string url = contentPage()->delivery->url.textOr();
    ASSERT_FALSE(url.empty());

    // The rows as they show.
    auto table = contentPage()->mTableView;
    // Section 0 holds the copy row; section 1, headed "send to", holds two messaging rows and
    // mail, each with a disclosure indicator.
    ASSERT_EQ(table->numberOfSections(), 2);
    struct Row {
        kit::IndexPath path;
        const char* text;
        ui::TableViewCellAccessoryType accessory;
    };
    for (const auto& row : { Row { { 0, 0 }, "copy Link", ui::TableViewCellAccessoryType::None },
             Row { { 1, 0 }, "WeiXin sharing", ui::TableViewCellAccessoryType::DisclosureIndicator },
             Row { { 1, 1 }, "Circle of friends", ui::TableViewCellAccessoryType::DisclosureIndicator },
             Row { { 1, 2 }, "mail", ui::TableViewCellAccessoryType::DisclosureIndicator } }) {
        SCOPED_TRACE(row.text);
        auto cell = table->cellForRowAtIndexPath(row.path);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel()->text(), kit::Text(row.text));
        EXPECT_EQ(cell->accessoryType(), row.accessory);
    }
    EXPECT_EQ(contentPage()->tableViewTitleForHeaderInSection(*table, 1), kit::Text("send to"));

    // The link already exists on the server, so each reopen is a lookup that finds it and shows a
    // popover for the next answer.
    auto reopen = [&] {
        if (auto popover = shownPopover())
            popover->dismiss(false);
        createLink(item(kReport, 7));
        return waitForAnswer(codes.size() + 1);
    };

    // Copy: on the pasteboard, and the popover closes.
    EXPECT_TRUE(kit::testing::selectRow(table, { 0, 0 }));
    // Selecting copy puts the URL on the general pasteboard, closes the popover and shows a
    // success alert, dismissed before the next part.
    EXPECT_EQ(kit::services::Pasteboard::general().string(), kit::Text(url));
    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_EQ(alertMessages(), std::vector<std::string> { "Copy Link Success" });
    dismissAlerts();

    // A chat, then the timeline: the web page carries the link.
    for (long long row : { 0, 1 }) {
        // Row 0 sends to a session and row 1 to the timeline; both close the popover and send a
        // web page whose URL is the link, with an empty title and a fixed description.
        SCOPED_TRACE(row);
        ASSERT_TRUE(reopen());
        EXPECT_TRUE(kit::testing::selectRow(contentPage()->mTableView, { 1, row }));
        EXPECT_EQ(shownPopover(), nullptr);
        auto sent = kit::services::MessagingKit::shared().sentRequests();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().message.webpageUrl, url);
        EXPECT_EQ(sent.back().message.title, "");
        EXPECT_EQ(sent.back().message.description, "A large number of documents, heart Preview");
        EXPECT_EQ(sent.back().scene, row == 0 ? kit::services::MessageScene::Session : kit::services::MessageScene::Timeline);
    }

    // Mail: the composer shows over the page, which stays in its popover.
    kit::services::MailComposeViewController::setAvailableForTesting(true, true);
    // With mail made available for this part (TearDown restores it), the composer is presented by
    // the content page and the popover stays up until a result comes back; Sent closes it and
    // shows a success alert.
    ASSERT_TRUE(reopen());
    auto content = contentPage();
    EXPECT_TRUE(kit::testing::selectRow(content->mTableView, { 1, 2 }));
    auto composer = kit::services::MailComposeViewController::lastCreated();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->subject(), "Tolvarnet");
    EXPECT_EQ(composer->messageBody(), url);
    EXPECT_EQ(content->presentedViewController(), composer);
    ASSERT_TRUE(shownPopover());
    composer->finishWithResult(kit::services::MailComposeResult::Sent);
    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_EQ(alertMessages(), std::vector<std::string> { "Send Mail Success" });
}

TEST_F(ShareLinks, TheSettingsPageShowsTheRowsTheMaskAllows)
{
    HVStyleModel::shareStyleModel()->setWatermark_enable(std::string("true"));
    struct Case {
        const char* name;
        const char* path;
        bool isDir;
        int mask;
        bool watermarkEnabled;
        bool preview, download, upload, watermark; // rows shown
        double downloadY, uploadY, watermarkY;      // in the rights block
        const char* disabled;                       // the only right, whose switch is locked
        double edit, has, none;                     // page heights
    };
    // Rows in the rights block are 39 apart: with all shown, download, upload and watermark sit at
    // 84, 123 and 162. Each hidden row moves the rows below up by 39 and takes 39 from all three
    // heights, so the office file without upload has 583 - 39 = 544 and the folder with three rows
    // hidden has 583 - 117 = 466. The edit height is 216 above the dated one, which is 45 above
    // the undated one.
    const Case cases[] = {
        { "folder, every right", "/docs/team", true, 7, true, true, true, true, true, 84, 123, 162, "", 583, 367, 322 },
        { "office file", kReport, false, 7, true, true, true, false, true, 84, 123, 123, "", 544, 328, 283 },
        { "text file, no watermark", "/docs/notes.txt", false, 7, true, true, true, false, false, 84, 123, 123, "", 505, 289, 244 },
        { "watermark switched off", kReport, false, 7, false, true, true, false, false, 84, 123, 123, "", 505, 289, 244 },
        { "preview only", "/docs/plan.pdf", false, 1, true, true, false, false, true, 84, 84, 84, "preview", 505, 289, 244 },
        { "folder, upload and download", "/docs/team", true, 6, true, false, true, true, true, 45, 84, 123, "", 544, 328, 283 },
        { "folder, upload only", "/docs/team", true, 2, false, false, false, true, false, 45, 45, 84, "upload", 466, 250, 205 },
    };
    // In these cases upload shows only for folders, and the watermark row needs watermark_enable
    // "true" and stays hidden for the text file. When the item grants a single right, that right's
    // switch is locked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HVStyleModel::shareStyleModel()->setWatermark_enable(std::string(c.watermarkEnabled ? "true" : "false"));
        // link("") has an empty mode, so the switches follow what the page shows.
        showLocally(item(c.path, c.mask, c.isDir), link(""));
        auto page = openSettings();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->title(), kit::Text("Setting outside the chain"));
        EXPECT_EQ(page->navigationItem()->leftBarButtonItem()->title(), kit::Text("<share it"));
        EXPECT_EQ(!page->settingPreviewView->isHidden(), c.preview);
        EXPECT_EQ(!page->settingDownloadView->isHidden(), c.download);
        EXPECT_EQ(!page->settingUploadView->isHidden(), c.upload);
        EXPECT_EQ(!page->mCanUploadSwitch->isHidden(), c.upload);
        EXPECT_EQ(!page->settingWatermarkView->isHidden(), c.watermark);
        EXPECT_EQ(page->settingDownloadView->frame().y(), c.downloadY);
        EXPECT_EQ(page->settingUploadView->frame().y(), c.uploadY);
        EXPECT_EQ(page->settingWatermarkView->frame().y(), c.watermarkY);
        // Only the right named in disabled is locked; download stays enabled in every case.
        EXPECT_EQ(page->mCanPreviewSwitch->isEnabled(), std::string(c.disabled) != "preview");
        EXPECT_EQ(page->mCanUploadSwitch->isEnabled(), std::string(c.disabled) != "upload");
        EXPECT_TRUE(page->mCanDownloadSwitch->isEnabled());
        EXPECT_EQ(page->SelfHeightEditDateLimit, c.edit);
        EXPECT_EQ(page->SelfHeightHasDateLimit, c.has);
        EXPECT_EQ(page->SelfHeightNoDateLimit, c.none);
        // No expiry: the rights block sits right below the expiry switch.
        EXPECT_EQ(page->mPrivilegeView->frame().y(), ShareLinkSettingViewController::kPrivilegeTopNoDate);
        // With no expiry the popover takes the undated height.
        EXPECT_EQ(shownPopover()->popoverContentSize(), (kit::Size { 300, c.none }));
        // An empty mode turns on what is shown; a file never gets "w".
        EXPECT_EQ(page->mCanUploadSwitch->isOn(), c.upload);
        // The mode written for the new link contains w exactly when the upload row is shown.
        EXPECT_EQ(page->newDeliveryModel()->mode.textOr().find('w') != std::string::npos, c.upload);
        shownPopover()->dismiss(false);
    }
}

TEST_F(ShareLinks, ChangingOnlyTheExpiryKeepsThePasswordAndReturnsTheNewLinkToTheContentPage)
{
    // A stored password shows as six characters under secure entry; the link has no expiry, so the
    // date switch starts off.
    addLink(kReport, "L60", "s3cret");
    createLink(item(kReport, 7));
    ASSERT_TRUE(waitForAnswer(1));
    auto content = contentPage();
    auto page = openSettings();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->mPasswordLabel->isSecureTextEntry());
    EXPECT_EQ(page->mPasswordLabel->text().size(), 6u);
    EXPECT_FALSE(page->mSetLinkDateSwitch->isOn());

    // The expiry switch opens the date picker below the date row; a tap on the row closes it.
    EXPECT_TRUE(kit::testing::tap(page->mSetLinkDateSwitch));
    // Three layouts follow the date switch and row: picker open with the edit height, date set
    // with the picker closed and the dated height, and no date with the undated height; the
    // privilege view's top moves with each.
    EXPECT_FALSE(page->mDatePicker->isHidden());
    EXPECT_EQ(page->mPrivilegeView->frame().y(), ShareLinkSettingViewController::kPrivilegeTopEditDate);
    EXPECT_EQ(shownPopover()->popoverContentSize().height, page->SelfHeightEditDateLimit);
    // 2030-01-31 12:00 UTC
    EXPECT_TRUE(page->mDatePicker->pick(kit::Date::fromSeconds(1896091200)));
    // The label shows the picked day in the page's own day format.
    EXPECT_EQ(page->mLinkValidDateLabel->text(), kit::Text("2030年01月31日"));
    EXPECT_TRUE(kit::testing::tap(page->mSelectDateButton));
    EXPECT_TRUE(page->mDatePicker->isHidden());
    EXPECT_EQ(page->mPrivilegeView->frame().y(), ShareLinkSettingViewController::kPrivilegeTopHasDate);
    EXPECT_EQ(shownPopover()->popoverContentSize().height, page->SelfHeightHasDateLimit);

    // Leaving re-creates the link with the stored password unchanged, the picked day as
    // year-month-day text, and mode rp, since a file gets no w even with mask 7.
    EXPECT_TRUE(page->navigationItem()->leftBarButtonItem()->press());
    ASSERT_TRUE(pumpUntil([&] { return topPage<ShareLinkContentViewController>() == content && content->isVisible(); }));
    auto created = sentTo(createPath(kReport));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].param("password"), "s3cret");
    EXPECT_EQ(created[0].param("expiration"), "2030-01-31");
    EXPECT_EQ(created[0].param("mode"), "rp");
    auto links = server.state().service().shareLinks;
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].password, "s3cret");
    // The content page now holds the new link; the row keeps the code it was answered.
    EXPECT_EQ(content->delivery->code, kit::Value(links[0].code));
    EXPECT_NE(links[0].code, "L60");
    EXPECT_EQ(codes, std::vector<std::string> { "L60" });
    // Back on the content page the popover returns to 300 by 270.
    EXPECT_EQ(shownPopover()->popoverContentSize(), (kit::Size { 300, 270 }));
}

TEST_F(ShareLinks, TheExpiryIsReadFromItsDayAndSentAsADay)
{
    struct Case {
        const char* name;
        const char* path;
        const char* stored; // "" stores none, which the server reads back as "-1"
        bool switchOn;
        const char* label;
        std::optional<std::string> sent;
    };
    // A stored day with a time turns the switch on and only the day is sent back. An empty or
    // unreadable value leaves the switch off, shows the same label in both cases, and sends no
    // expiration.
    const Case cases[] = {
        { "a day and a time", kReport, "2030-01-31 23:59:59", true, "2030年01月31日", "2030-01-31" },
        { "no expiry", "/docs/notes.txt", "", false, "2023年11月14日", std::nullopt },
        { "not a day", "/docs/plan.pdf", "someday", false, "2023年11月14日", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Codes grow by one per case, so each case's link gets a distinct code: L70, L71, L72.
        addLink(c.path, std::string("L7") + std::to_string(codes.size()), "", c.stored);
        createLink(item(c.path, 7));
        ASSERT_TRUE(waitForAnswer(codes.size() + 1));
        auto page = openSettings();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->mSetLinkDateSwitch->isOn(), c.switchOn);
        EXPECT_EQ(page->mLinkValidDateLabel->text(), kit::Text(c.label));
        EXPECT_EQ(page->mPrivilegeView->frame().y(),
            c.switchOn ? ShareLinkSettingViewController::kPrivilegeTopHasDate : ShareLinkSettingViewController::kPrivilegeTopNoDate);
        auto created = leaveSettings(page, c.path);
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].param("expiration"), c.sent);
        shownPopover()->dismiss(false);
    }
}

TEST_F(ShareLinks, ThePasswordPageSetsOrRemovesThePassword)
{
    struct Case {
        const char* typed;
        const char* shown;
        bool secure;
    };
    // Typing nothing removes the password and the label reads "no" without secure entry; typing
    // n3w shows six asterisks under secure entry, so the label does not reveal the length typed.
    for (const auto& c : { Case { "", "no", false }, Case { "n3w", "******", true } }) {
        SCOPED_TRACE(c.typed);
        // Each case starts from a single link with the password s3cret.
        forgetLinks();
        addLink(kReport, "L80", "s3cret");
        createLink(item(kReport, 7));
        ASSERT_TRUE(waitForAnswer(codes.size() + 1));
        auto settings = openSettings();
        ASSERT_TRUE(settings);
        EXPECT_TRUE(kit::testing::tap(settings->mPasswordButton));
        std::shared_ptr<ShareLinkSetPasswordViewController> page;
        ASSERT_TRUE(pumpUntil([&] { return (page = topPage<ShareLinkSetPasswordViewController>()) && page->isVisible(); }));
        EXPECT_EQ(page->title(), kit::Text(""));
        // The field has focus when the page opens, so typeText reaches it.
        EXPECT_TRUE(page->mPasswordTextField->isFirstResponder());
        kit::testing::typeText(page->mPasswordTextField, c.typed);
        EXPECT_TRUE(page->navigationItem()->rightBarButtonItem()->press());
        ASSERT_TRUE(pumpUntil([&] { return topPage<ShareLinkSettingViewController>() == settings; }));
        EXPECT_EQ(settings->mPasswordLabel->text(), c.shown);
        EXPECT_EQ(settings->mPasswordLabel->isSecureTextEntry(), c.secure);

        auto created = leaveSettings(settings, kReport);
        ASSERT_EQ(created.size(), 1u);
        // The re-creation sends exactly what was typed, an empty password when it was removed.
        EXPECT_EQ(created[0].param("password"), c.typed);
        shownPopover()->dismiss(false);
    }
}

TEST_F(ShareLinks, ARefusedReCreationKeepsTheSettingsPageOpen)
{
    addLink(kReport, "L90", "s3cret");
    createLink(item(kReport, 7));
    ASSERT_TRUE(waitForAnswer(1));
    auto page = openSettings();
    ASSERT_TRUE(page);
    // Only the creation is refused, with 403 and an error code; the lookup made earlier is
    // unaffected.
    server.addFault(fake::Fault { .kind = fake::Fault::Kind::Status, .method = "POST", .path = createPath(kReport), .status = 403,
        .errorCode = "permission_denied" });
    EXPECT_TRUE(page->navigationItem()->leftBarButtonItem()->press());
    ASSERT_TRUE(pumpUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title(), kit::Text("Message"));
    // The refused creation shows an alert, the settings page stays on top, and the content page
    // still holds the old link.
    EXPECT_EQ(topPage<ShareLinkSettingViewController>(), page);
    EXPECT_EQ(contentPage()->delivery->code, kit::Value("L90"));
}

TEST_F(ShareLinks, RightsAndWatermarkSwitchesFollowEachOther)
{
    HVStyleModel::shareStyleModel()->setWatermark_enable(std::string("true"));
    showLocally(item("/docs/team", 7, true), link("rwp"));
    auto page = openSettings();
    ASSERT_TRUE(page);
    auto back = page->navigationItem()->leftBarButtonItem();
    EXPECT_TRUE(back->isEnabled());
    // The stored "rwp" is rewritten in upload, download, preview order.
    EXPECT_EQ(page->newDeliveryModel()->mode, kit::Value("wrp")) << "the page writes upload, download, preview";

    // A watermark brings the download right; dropping the download drops the watermark.
    EXPECT_TRUE(kit::testing::tap(page->mCanDownloadSwitch));
    // Download was turned off just before, so turning the watermark on has to turn it back on.
    EXPECT_TRUE(kit::testing::tap(page->mWatermarkSwitch));
    EXPECT_TRUE(page->mCanDownloadSwitch->isOn());
    EXPECT_TRUE(page->newDeliveryModel()->is_checked_watermark);
    EXPECT_TRUE(kit::testing::tap(page->mCanDownloadSwitch));
    EXPECT_FALSE(page->mWatermarkSwitch->isOn());
    EXPECT_FALSE(page->newDeliveryModel()->is_checked_watermark);

    // No right left: the link cannot be sent again.
    EXPECT_TRUE(kit::testing::tap(page->mCanPreviewSwitch));
    // Upload is still on after preview goes off, so the back button stays enabled.
    EXPECT_TRUE(back->isEnabled());
    EXPECT_TRUE(kit::testing::tap(page->mCanUploadSwitch));
    // With no right left the back button is disabled and pressing it returns false.
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(back->press());
    EXPECT_TRUE(kit::testing::tap(page->mCanPreviewSwitch));
    EXPECT_TRUE(back->isEnabled());
    // Preview alone gives mode "p": download was dropped above and upload here, and both stay off.
    EXPECT_EQ(page->newDeliveryModel()->mode, kit::Value("p"));
    shownPopover()->dismiss(false);

    // With the company's watermark on by default a downloadable link is locked to it.
    HVStyleModel::shareStyleModel()->setIs_open_watermark(std::string("true"));
    // The report is downloadable with mask 7, so the company setting applies.
    showLocally(item(kReport, 7), link("rp"));
    page = openSettings();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->mWatermarkSwitch->isOn());
    // The switch ignores touches, so the user cannot turn the watermark off.
    EXPECT_FALSE(page->mWatermarkSwitch->isUserInteractionEnabled());
    EXPECT_TRUE(page->newDeliveryModel()->is_checked_watermark);
}

// The item withholds a right that its link carries: that right's row is hidden, its switch
// stays off, and the link made again on leaving the page does not grant it, not even through
// the watermark, which brings the download right only where the item grants it.
TEST_F(ShareLinks, ALinkMadeAgainNeverGrantsARightTheItemWithholds)
{
    HVStyleModel::shareStyleModel()->setWatermark_enable(std::string("true"));
    struct Case {
        const char* name;
        const char* path;
        bool isDir;
        int mask;           // preview 1, upload 2, download 4
        const char* stored; // the link's mode on the server
        bool watermark;     // the user turns the watermark on before leaving
        const char* sent;
    };
    // Switches and the sent mode hold the rights allowed by both the stored mode and the mask,
    // written w, r, p: a folder with mask 6 and stored "rwp" sends "wr". An empty stored mode
    // turns on what the mask allows. The watermark adds r only when the mask has the download bit:
    // mask 1 stays "p" and mask 5 sends "rp".
    const Case cases[] = {
        { "file that only downloads", kReport, false, 4, "rwp", false, "r" },
        { "file that only previews", "/docs/plan.pdf", false, 1, "rwp", false, "p" },
        { "folder without preview", "/docs/team", true, 6, "rwp", false, "wr" },
        { "folder without download", "/docs/team", true, 3, "rwp", false, "wp" },
        { "folder with every right", "/docs/team", true, 7, "rwp", false, "wrp" },
        { "empty mode on a file that only downloads", kReport, false, 4, "", false, "r" },
        { "watermark on a file that only previews", kReport, false, 1, "p", true, "p" },
        { "watermark on a file that downloads", kReport, false, 5, "p", true, "rp" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetLinks();
        addLink(c.path, "L50", "", "", c.stored);
        createLink(item(c.path, c.mask, c.isDir));
        ASSERT_TRUE(waitForAnswer(codes.size() + 1));
        auto page = openSettings();
        ASSERT_TRUE(page);
        if (c.watermark) {
            // The watermark cases rely on the row being shown before the switch is tapped.
            ASSERT_FALSE(page->settingWatermarkView->isHidden());
            EXPECT_TRUE(kit::testing::tap(page->mWatermarkSwitch));
        }
        const std::string sent = c.sent;
        // The expected switch states are read from the letters of the mode to be sent.
        EXPECT_EQ(page->mCanPreviewSwitch->isOn(), sent.find('p') != std::string::npos);
        EXPECT_EQ(page->mCanDownloadSwitch->isOn(), sent.find('r') != std::string::npos);
        EXPECT_EQ(page->mCanUploadSwitch->isOn(), sent.find('w') != std::string::npos);

        auto created = leaveSettings(page, c.path);
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].param("mode"), std::string(c.sent));
        shownPopover()->dismiss(false);
    }
}

TEST_F(ShareLinks, FilesOverTwoHundredMegabytesGetNoWatermark)
{
    HVStyleModel::shareStyleModel()->setWatermark_enable(std::string("true"));
    struct Case {
        const char* bytes;
        bool on;
        bool interactive;
        const char* note;
    };
    // 209715200 bytes is 200 × 1048576: at exactly that size the watermark stays on and can be
    // changed, while one byte more turns it off, locks it and changes the note.
    const Case cases[] = {
        { "209715200", true, true, "File will be downloaded with watermark" },
        { "209715201", false, false, "File larger than 200MB do not support watermark" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The link asks for a watermark, so the switch shows whether the size check overrides it.
        showLocally(item(kReport, 7, false, c.bytes), link("rp", "-1", true));
        auto page = openSettings();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->mWatermarkSwitch->isOn(), c.on);
        EXPECT_EQ(page->mWatermarkSwitch->isUserInteractionEnabled(), c.interactive);
        EXPECT_EQ(page->mWatermarkAlertLabel->text(), kit::Text(c.note));
        EXPECT_EQ(page->newDeliveryModel()->is_checked_watermark, c.on);
        shownPopover()->dismiss(false);
    }
}

}
