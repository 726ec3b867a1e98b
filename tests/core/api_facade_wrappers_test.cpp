/*
 * Tests the HVNetWork facade against a local fake server. Before each test, the fixture seeds demo
 * data, signs in through HVNewSeverApi and points the shared facade at the server with that
 * session. The tests then check several things: the transfer requests handed to RecordingServices,
 * the requests that reach the server (filtered by path prefix), how the deleted check answers both
 * ways under injected faults, which batch-delete callbacks fire, and how preview addresses are
 * built. Faults and received requests live on m_server, so each looped case clears its faults
 * before the next one runs.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_facade_services.h"
#include "api/hv_net_work.h"
#include "api_facade_test_support.h"
#include "core/record/hv_file_list_model.h"
#include "core/settings/hv_config.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"

namespace {

using facade_test::RecordingServices;

// An absent kit::Value and an empty kit::Text, used both as "no argument" in calls and as expected
// empty fields.
const kit::Value none;
const kit::Text nil = std::nullopt;

kit::Value text(const char* value) { return kit::Value(std::string(value)); }

class FacadeWrappers : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        m_server.state().seedDemo();
        // The server must be running before the sign-in below, and a failed start or login stops
        // the test at once.
        ASSERT_TRUE(m_server.start());
        auto signer = HVNewSeverApi::createWithServer(m_server.baseUrl(), m_server.baseUrl(), nil);
        auto reply = signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, nil);
        ASSERT_EQ(reply->errorInfo, nullptr);
        // The facade takes the session id obtained by the separate signer, so its later calls run
        // as the signed-in demo user.
        facade = HVNetWork::shardstance();
        facade->setHostUrl(m_server.baseUrl());
        facade->setFileHostUrl(m_server.baseUrl());
        facade->setSessionid(signer->sessionid);
        // Drops the requests made while signing in, so receivedUnder only sees what the test
        // itself caused.
        m_server.clearReceived();
    }
    void TearDown() override
    {
        // Clears every service slot, so a RecordingServices registered by one test is not seen by
        // the next; the first test relies on this to find no services.
        RecordingServices::unregisterAll();
        kit::net::closeIdleConnections();
        m_server.stop();
        KitTest::TearDown();
    }
    std::vector<fake::ReceivedRequest> receivedUnder(const std::string& prefix) const
    {
        std::vector<fake::ReceivedRequest> matching;
        for (auto& request : m_server.received()) {
            // rfind with position 0 is a starts-with test: "/v2/metadata/nimbrel/Docs" as a prefix
            // matches both listing requests for /Docs, whatever their query.
            if (request.path.rfind(prefix, 0) == 0)
                matching.push_back(request);
        }
        return matching;
    }

    fake::FakeServer m_server;
    std::shared_ptr<HVNetWork> facade;
};

// Every field gets a distinct value, so each value can be traced to the request field it lands in;
// for example neid "42" must appear as neid, and "/Photos/a.png" as both path and downloadPath.
std::shared_ptr<HVFileListModel> imageRecord()
{
    auto model = HVFileListModel::create();
    model->setFilePath(std::string("/Photos/a.png"));
    model->setFileName(std::string("/Photos/a.png"));
    model->setPathType(std::string("self"));
    model->setFrom(std::string("7"));
    model->setPrefix_neid(std::string("p1"));
    model->setNeid(std::string("42"));
    model->setFileVersion(std::string("r3"));
    model->setIsDir(false);
    model->setFileTaskId(std::string("folder-task"));
    model->setFilehash(std::string("h1"));
    model->setOriginalImageNum(kit::Value(std::int64_t(5)));
    return model;
}

// With no services registered, queueing answers nil, the sign-in helpers answer nullopt or false,
// and the void helpers must simply return without failing.
TEST_F(FacadeWrappers, QueueingAnswersNilUntilTheTransferManagersAreRegistered)
{
    EXPECT_EQ(facade->downloadFileWithFileModel(imageRecord()), nil);
    EXPECT_EQ(facade->uploadFile(std::string("/tmp/x"), std::string("/x"), std::string("self"), nil, nil, nil), nil);
    EXPECT_EQ(HVFacadeServices::countSignInRows(std::string("demo")), std::nullopt);
    EXPECT_FALSE(HVFacadeServices::insertSignIn({}));
    EXPECT_FALSE(HVFacadeServices::updateSignIn({}));
    HVFacadeServices::transData(); // nothing to do, and no failure either
    HVFacadeServices::setTaskStoreUserId(std::string("1"));
}

TEST_F(FacadeWrappers, EachQueueingCallFillsItsTransferRequest)
{
    auto services = RecordingServices::registerAll();
    auto model = imageRecord();

    // Each call takes the next id from addFile, so calling in this order fixes the ids task-1 to
    // task-4.
    EXPECT_EQ(facade->uploadFile(std::string("/local/up.txt"), std::string("/Docs/up.txt"), std::string("self"),
                  std::string("0"), std::string("p2"), std::string("r9")),
        kit::Text("task-1"));
    EXPECT_EQ(facade->downloadFileWithFileModel(model), kit::Text("task-2"));
    EXPECT_EQ(facade->downloadOriginalImage(model), kit::Text("task-3"));
    EXPECT_EQ(facade->downloadFile(std::string("/Docs/b.txt"), std::string("/local/b.txt"), std::string("ent"),
                  std::string("1"), std::string("p3"), std::string("r1"), 77, std::string("9")),
        kit::Text("task-4"));
    ASSERT_EQ(services->transfers.size(), 4u);

    struct Case {
        const char* name;
        int direction;
        kit::Text path, path_type, from, prefix_neid, neid, localPath, downloadPath, rev, fileHash, parentTransferId;
        bool isDir, isOriginalImage;
        kit::Value originalImageNum;
    };
    const std::string P = "/Photos/a.png";
    // Upload is direction 0 and fills localPath; the three downloads are direction 1 and fill
    // downloadPath instead. Only the full-size image request carries isOriginalImage and the
    // record's originalImageNum of 5. The by-path download has no hash or parent transfer id.
    const Case cases[] = {
        { "upload", 0, "/Docs/up.txt", "self", "0", "p2", nil, "/local/up.txt", nil, "r9", nil, nil, false, false, none },
        { "download", 1, P, "self", "7", "p1", "42", nil, P, "r3", "h1", "folder-task", false, false, none },
        { "full-size image", 1, P, "self", "7", "p1", "42", nil, P, "r3", "h1", "folder-task", false, true,
            kit::Value(std::int64_t(5)) },
        { "download by path", 1, "/Docs/b.txt", "ent", "1", "p3", "9", nil, "/local/b.txt", "r1", nil, nil, false,
            false, none },
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        const HVTransferRequest& r = services->transfers[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.direction, c.direction);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.path_type, c.path_type);
        EXPECT_EQ(r.from, c.from);
        EXPECT_EQ(r.prefix_neid, c.prefix_neid);
        EXPECT_EQ(r.neid, c.neid);
        EXPECT_EQ(r.localPath, c.localPath);
        EXPECT_EQ(r.downloadPath, c.downloadPath);
        EXPECT_EQ(r.rev, c.rev);
        EXPECT_EQ(r.fileHash, c.fileHash);
        EXPECT_EQ(r.parentTransferId, c.parentTransferId);
        EXPECT_EQ(r.isDir, c.isDir);
        EXPECT_EQ(r.isOriginalImage, c.isOriginalImage);
        EXPECT_EQ(r.originalImageNum, c.originalImageNum);
    }
}

TEST_F(FacadeWrappers, DeletedCheckAnswersTheSameSynchronouslyAndAsynchronously)
{
    // This gives three states: "here" exists, "gone" existed and was removed, and "missing" was
    // never added.
    m_server.state().addFile("self", "/Docs/here.txt", 3);
    m_server.state().addFile("self", "/Docs/gone.txt", 3);
    ASSERT_TRUE(m_server.state().remove("self", "/Docs/gone.txt", false));
    struct Case {
        const char* path;
        bool serverFails; // any failure other than "no such entry"
        bool deleted;
    };
    const Case cases[] = {
        { "/Docs/here.txt", false, false },
        { "/Docs/missing.txt", false, true },
        { "/Docs/gone.txt", false, true },
        { "/Docs/here.txt", true, false },
        { "/Docs/missing.txt", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.serverFails ? " with a failing server" : ""));
        // times = 2 covers the two checks each case makes. With it, even the missing path must
        // answer not deleted, so only a "no such entry" reply counts as deleted.
        if (c.serverFails)
            m_server.addFault({ .kind = fake::Fault::Kind::Status, .path = "/v2/metadata/*", .times = 2 });
        bool answered = false;
        // Starts with the opposite of the expected answer, so a callback that fires without
        // setting the flag still fails the check.
        bool deleted = !c.deleted;
        facade->isFileDeleted(text(c.path), text("self"), none, none, [&](bool flag, std::shared_ptr<EntryResponse>) {
            answered = true;
            deleted = flag;
        });
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return answered; }));
        EXPECT_EQ(deleted, c.deleted) << "asynchronous";
        EXPECT_EQ(facade->isFileDeleted(text(c.path), text("self"), none, none), c.deleted) << "synchronous";
        // Clears any fault not yet used up, so it cannot hit the next case.
        m_server.clearFaults();
    }
}

TEST_F(FacadeWrappers, FixedListingsAndVersionsSendTheirFixedParameters)
{
    m_server.state().addFolder("self", "/Docs");
    auto folder = HVFileListModel::create();
    folder->setFileName(std::string("/Docs"));
    folder->setPathType(std::string("self"));
    int replies = 0;
    facade->metaFolderwithFileModel(folder, [&](std::shared_ptr<EntryResponse>) { ++replies; });
    facade->metaAllFile(folder, [&](std::shared_ptr<EntryResponse>) { ++replies; });
    facade->revisionList(text("/Docs"), text("self"), none, none, [&](std::shared_ptr<RevisionResponse>) { ++replies; });
    // The three replies arrive asynchronously; the test pumps until all three have come back
    // before it looks at the recorded requests.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return replies == 3; }));

    auto listings = receivedUnder("/v2/metadata/nimbrel/Docs");
    ASSERT_EQ(listings.size(), 2u);
    // Recorded in sending order: the folder listing asks for content_type "dir" and the full
    // listing sends it empty. Both send limit 10000, no offset, and ascending order by mtime.
    const char* contentTypes[] = { "dir", "" };
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listings[i].param("content_type"), std::optional<std::string>(contentTypes[i]));
        EXPECT_EQ(listings[i].param("limit"), std::optional<std::string>("10000"));
        EXPECT_EQ(listings[i].param("offset"), std::nullopt);
        EXPECT_EQ(listings[i].param("sort"), std::optional<std::string>("asc"));
        EXPECT_EQ(listings[i].param("orderby"), std::optional<std::string>("mtime"));
        EXPECT_EQ(listings[i].param("list"), std::optional<std::string>("true"));
    }
    auto versions = receivedUnder("/v2/revisions/nimbrel/Docs");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].param("rev_limit"), std::optional<std::string>("1000"));
}

TEST_F(FacadeWrappers, ShareLinkBatchDeleteAnswersByStatus)
{
    struct Case {
        kit::Value codes;
        bool serverFails;
        const char* answer; // "success", "fail" or "" for none
    };
    const Case cases[] = {
        { kit::Value(kit::Array { text("c1") }), false, "success" },
        { kit::Value(kit::Array { text("c1") }), true, "fail" },
        { kit::Value(kit::Array {}), false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        if (c.serverFails)
            m_server.addFault({ .kind = fake::Fault::Kind::Status, .path = "/v2/delivery/batch_delete" });
        std::string answer;
        // Answers are appended, not assigned, so a callback that fires twice, or both callbacks
        // firing, shows up as a wrong string.
        facade->batchDeleteDelivery(c.codes, [&] { answer += "success"; }, [&] { answer += "fail"; });
        // *c.answer tests for a non-empty expected answer. With an empty code list no callback is
        // expected, so the test pumps a fixed 0.2 with a condition that never holds, giving any
        // stray callback time to arrive.
        if (*c.answer)
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return !answer.empty(); }));
        else
            kit::testing::pumpUntil([] { return false; }, 0.2);
        EXPECT_EQ(answer, c.answer);
        m_server.clearFaults();
    }
}

TEST_F(FacadeWrappers, PreviewAddressTakesTheImageOrDocumentForm)
{
    // The expected addresses start with this stored value, not with the fake server's host set on
    // the facade.
    kit::UserDefaults::standard().setObject("SEVERURL", text("http://files.example"));
    // With no csrf string, every address carries an empty "S=", and the last check confirms
    // csrfString then reads back as "".
    facade->setCsrfString(nil);
    struct Case {
        kit::Text path;
        kit::Text width;
        std::string expected;
    };
    // A .png or .jpg gives type=pic with width and height, while .pdf gives type=doc with neither.
    // A nil width goes out as an empty "width=", and the space in "/A b.png" is encoded as %20.
    const Case cases[] = {
        { "/A b.png", "100",
            "http://files.example/v2/preview_router?type=pic&root=nimbrel&path_type=self&from=0&prefix_neid=p&rev=r"
            "&hash=h&width=100&height=80&S=&path=/A%20b.png" },
        { "/c.pdf", "100",
            "http://files.example/v2/preview_router?type=doc&root=nimbrel&path_type=self&from=0&prefix_neid=p&rev=r"
            "&hash=h&S=&path=/c.pdf" },
        { "/d.jpg", nil,
            "http://files.example/v2/preview_router?type=pic&root=nimbrel&path_type=self&from=0&prefix_neid=p&rev=r"
            "&hash=h&width=&height=80&S=&path=/d.jpg" },
        // A missing argument goes out empty, never as "(null)".
        { "/e.jpg", "100",
            "http://files.example/v2/preview_router?type=pic&root=nimbrel&path_type=self&from=&prefix_neid=&rev=r"
            "&hash=&width=100&height=80&S=&path=/e.jpg" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.path);
        // Only /e.jpg is called with nil for from, prefix_neid and hash, which the last case
        // expects as empty values.
        const bool bare = c.path == kit::Text("/e.jpg");
        EXPECT_EQ(HVNetWork::previewImage(c.path, "self", bare ? nil : kit::Text("0"), bare ? nil : kit::Text("p"), "n",
                      bare ? nil : kit::Text("h"), "r", c.width, "80"),
            kit::Text(c.expected));
    }
    EXPECT_EQ(facade->csrfString(), kit::Text(""));
}

}
