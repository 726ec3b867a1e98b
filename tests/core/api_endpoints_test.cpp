/*
 * Checks the server API facade against a local fake::FakeServer. It covers each endpoint's method,
 * encoded path, parameters, cookie header and decoded reply, and how an expired session is either
 * reported or silently recovered. It also covers sign-in and its effects on the shared network
 * object, the style model and the security manager, paging through a large listing, keeping a
 * reply's body text, refused file operations, and the static builders of path items and requests.
 * The fixture seeds demo data, starts the server, sets the language config, and counts
 * session-expired notifications in m_expiredCount. Tests sign in with signIn(), make a fresh
 * facade per call with api(session), and pump the run loop until a completion stores its reply.
 * They then inspect what the server got through received(), receivedTo() and paramsOf().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_http_client.h"
#include "api/hv_net_work.h"
#include "api/records/http_response.h"
#include "api/records/server_model_records.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_style_model.h"
#include "core/settings/hv_config.h"
#include "core/settings/hv_user_security_manager.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/notification_center.h"
#include "kit/net/cookie_store.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"

namespace {

using Json = nlohmann::json;
using Reply = std::shared_ptr<HttpResponse>;
using Done = std::function<void(Reply)>;

// Absent value and absent text, passed for every optional argument a call leaves unset.
const kit::Value none;
const kit::Text nil = std::nullopt;

class ApiEndpoints : public kit::testing::KitTest {
protected:
    // The observer only counts, so tests that check the count reset m_expiredCount before each
    // case; it is removed in TearDown before the server stops.
    void SetUp() override
    {
        KitTest::SetUp();
        m_server.state().seedDemo();
        ASSERT_TRUE(m_server.start());
        // The configured language feeds the language part of the Cookie header that every case
        // expects.
        ASSERT_TRUE(HVConfig::updateConfigInfo([](HVConfigInfoModel& model) { model.setLang(std::string("2")); }));
        m_expired = kit::NotificationCenter::defaultCenter().addObserver(
            HVNewSeverApi::kNotificationSessionExpired, [this](const kit::Notification&) { ++m_expiredCount; });
    }
    void TearDown() override
    {
        m_expired.remove();
        kit::net::closeIdleConnections();
        m_server.stop();
        KitTest::TearDown();
    }

    // A new facade for each call, with both of its server URLs on the fake server; passing nil
    // gives one without a session, as the sign-in calls use.
    std::shared_ptr<HVNewSeverApi> api(const kit::Text& session) const
    {
        return HVNewSeverApi::createWithServer(m_server.baseUrl(), m_server.baseUrl(), session);
    }
    // The ordinary sign-in of the demo account; its session id.
    std::string signIn()
    {
        auto signer = api(nil);
        auto reply = signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, nil);
        EXPECT_EQ(reply->errorInfo, nullptr);
        // Stored on the shared network object, from which later calls and the re-sign-in tests
        // take the current session; an empty string comes back if the reply carried no id.
        HVNetWork::shardstance()->setSessionid(signer->sessionid);
        return signer->sessionid.value_or("");
    }
    // Keeps the received order, so .back() is the latest request to that decoded path.
    std::vector<fake::ReceivedRequest> receivedTo(const std::string& path) const
    {
        std::vector<fake::ReceivedRequest> matching;
        for (auto& request : m_server.received()) {
            if (request.path == path)
                matching.push_back(request);
        }
        return matching;
    }
    // The decoded parameters other than "S", which must come last.
    static std::map<std::string, std::string> paramsOf(const fake::ReceivedRequest& request)
    {
        // params() keeps order and repeats, which lets the checks below see that S comes last and
        // that no key is sent twice.
        auto items = request.params();
        EXPECT_FALSE(items.empty());
        if (!items.empty()) {
            EXPECT_EQ(items.back().first, "S");
            items.pop_back();
        }
        std::map<std::string, std::string> params;
        for (auto& [key, value] : items) {
            // A repeated key fails the test instead of having one value silently overwrite the
            // other in the map.
            EXPECT_FALSE(params.count(key)) << key << " sent twice";
            params[key] = value;
        }
        return params;
    }

    fake::FakeServer m_server;
    kit::NotificationToken m_expired;
    int m_expiredCount { 0 };
};

// Adapts a typed completion to the untyped Done, so one case table can hold calls whose reply
// types differ; shared_ptr<R> converts to the HttpResponse base that Reply holds.
template <class R>
HVNewSeverApi::Completion<R> forward(Done done)
{
    return [done = std::move(done)](std::shared_ptr<R> reply) { done(reply); };
}

// Last path component, for example /Docs/report.txt gives report.txt; a path with no '/' comes
// back whole because rfind gives npos and npos + 1 wraps to 0, and a non-text value gives an empty
// string.
std::string basename(const kit::Value& path)
{
    const std::string* text = path.text();
    return text ? text->substr(text->rfind('/') + 1) : std::string();
}

// The cases run in order against one tree and build on each other: the rename makes plan v2.txt,
// the batch move then takes it into /Docs, the batch copy copies it back, and the folder
// information counts what the earlier cases left in /Docs.
TEST_F(ApiEndpoints, EachEndpointSendsItsExactRequestAndDecodesItsReply)
{
    auto& tree = m_server.state();
    tree.addFile("ent", "/My Docs/plan.txt", 10);
    tree.addFile("self", "/Docs/report.txt", 100);
    tree.addFolder("self", "/Docs/Old");
    // Both trash files are removed up front, so that the undelete and batch purge cases find them
    // already deleted.
    tree.addFile("self", "/Trash/gone.txt", 5);
    tree.addFile("self", "/Trash/purge.txt", 5);
    ASSERT_TRUE(tree.remove("self", "/Trash/gone.txt", false));
    ASSERT_TRUE(tree.remove("self", "/Trash/purge.txt", false));
    // Copies taken now; their neids feed the listing-by-neid, delete and extra metadata calls,
    // even after the tree changes.
    auto docs = *tree.node("self", "/Docs");
    auto report = *tree.node("self", "/Docs/report.txt");
    std::string session = signIn();
    tree.setDisplayConfig({});

    struct Case {
        const char* name;
        std::function<void(HVNewSeverApi&, Done)> call;
        std::string method;
        std::string rawPath; // as sent, percent-encoded
        std::map<std::string, std::string> params;
        Json json;           // the "json" parameter's object, when the call sends one
        std::function<void(const HttpResponse&)> check;
    };
    // The neid as decimal text, the form in which the server receives it.
    const std::string neid = std::to_string(docs.neid);
    const std::vector<Case> cases = {
        { "listing by path",
            [](HVNewSeverApi& a, Done d) {
                // Expected request: the trailing slash is dropped, the space is sent as %20, and
                // no from, neid or offset parameter appears.
                a.metaDatawithPathType("ent", "/My Docs/", false, none, none, std::string("(null)"), false, true, 50,
                    kit::Value(10), "asc", "name", forward<EntryResponse>(d));
            },
            "GET", "/v2/metadata/nimbrel/My%20Docs",
            { { "include_deleted", "false" }, { "list", "true" }, { "with_seed", "false" }, { "limit", "50" },
                { "content_type", "" }, { "sort", "asc" }, { "orderby", "name" }, { "path_type", "ent" } },
            {},
            [](const HttpResponse& r) {
                auto& entry = *static_cast<const EntryResponse&>(r).entry;
                EXPECT_EQ(entry.path, kit::Value("/My Docs"));
                ASSERT_TRUE(entry.entryArray && entry.entryArray->size() == 1);
                EXPECT_EQ(basename(entry.entryArray->front()->path), "plan.txt");
            } },
        { "listing by neid",
            [&](HVNewSeverApi& a, Done d) {
                // Listing by neid sends root as the path part and carries neid, prefix_neid and
                // offset as parameters; /Docs then holds report.txt and Old, hence 2 entries.
                a.metaDatawithPathType("self", none, kit::Value(docs.neid), true, none, "null", kit::Value(0), true, true,
                    100, "0", "desc", "mtime", forward<EntryResponse>(d));
            },
            "GET", "/v2/metadata/nimbrel/root",
            { { "include_deleted", "true" }, { "list", "true" }, { "with_seed", "true" }, { "limit", "100" },
                { "prefix_neid", "0" }, { "neid", neid }, { "offset", "0" }, { "sort", "desc" }, { "orderby", "mtime" },
                { "path_type", "self" } },
            {},
            [](const HttpResponse& r) {
                auto& entry = *static_cast<const EntryResponse&>(r).entry;
                EXPECT_EQ(entry.path, kit::Value("/Docs"));
                EXPECT_EQ(entry.entryArray->size(), 2u);
            } },
        { "delta",
            [](HVNewSeverApi& a, Done d) { a.deltaWithCursor(none, "self", "/Docs", none, forward<DeltaResponse>(d)); },
            "POST", "/v2/delta/nimbrel/Docs", { { "cursor", "" }, { "path_type", "self" }, { "from", "" } }, {},
            [](const HttpResponse& r) {
                // The absent cursor goes out as an empty cursor parameter, and the first delta of
                // /Docs is a reset listing its two children.
                auto& delta = static_cast<const DeltaResponse&>(r);
                EXPECT_EQ(delta.isReset, kit::Value(1));
                EXPECT_EQ(delta.count, kit::Value(2));
                ASSERT_TRUE(delta.entrys);
            } },
        { "search",
            [](HVNewSeverApi& a, Done d) {
                // REPORT.t finds /Docs/report.txt, so the server's search matches part of a name
                // regardless of case; the query is sent exactly as given.
                a.searchWithPathType("self", "/", none, none, none, "REPORT.t", forward<EntryResponse>(d));
            },
            "GET", "/v2/search/nimbrel",
            { { "path_type", "self" }, { "orderby", "name" }, { "from", "" }, { "query", "REPORT.t" } }, {},
            [](const HttpResponse& r) {
                auto& entry = *static_cast<const EntryResponse&>(r).entry;
                ASSERT_TRUE(entry.entryArray && entry.entryArray->size() == 1);
                EXPECT_EQ(entry.entryArray->front()->path, kit::Value("/Docs/report.txt"));
            } },
        { "create folder",
            [](HVNewSeverApi& a, Done d) {
                // The spaces and the newline around the path are trimmed before the path is
                // encoded and the folder is made.
                a.newFolderWithPathType("self", " /Docs/New folder \n", none, none, forward<EntryResponse>(d));
            },
            "POST", "/v2/fileops/create_folder/nimbrel/Docs/New%20folder", { { "path_type", "self" }, { "from", "" } }, {},
            [](const HttpResponse& r) {
                auto& entry = *static_cast<const EntryResponse&>(r).entry;
                EXPECT_EQ(entry.path, kit::Value("/Docs/New folder"));
                EXPECT_EQ(entry.isDir, kit::Value(1));
            } },
        { "delete",
            [&](HVNewSeverApi& a, Done d) {
                // For this call an absent path type is expected as an empty path_type parameter.
                a.deleteFilePathType(none, "/Docs/report.txt", none, kit::Value(report.neid), none, false,
                    forward<EntryResponse>(d));
            },
            "POST", "/v2/fileops/delete/nimbrel/Docs/report.txt",
            { { "path_type", "" }, { "from", "" }, { "neid", std::to_string(report.neid) }, { "prefix_neid", "" },
                { "ignore_share", "false" } },
            {},
            [](const HttpResponse& r) {
                EXPECT_EQ(static_cast<const EntryResponse&>(r).entry->isDeleted, kit::Value(1));
            } },
        { "undelete",
            [](HVNewSeverApi& a, Done d) {
                a.unDeleteFolderPathType(none, "/Trash/gone.txt", none, none, forward<EntryResponse>(d));
            },
            "POST", "/v2/fileops/undelete/nimbrel/Trash/gone.txt",
            { { "path_type", "self" }, { "from", "" }, { "prefix_neid", "" } }, {},
            [](const HttpResponse& r) {
                EXPECT_EQ(static_cast<const EntryResponse&>(r).entry->isDeleted, kit::Value(0));
            } },
        { "batch delete",
            [](HVNewSeverApi& a, Done d) {
                // Batch calls send a single json parameter. Only the first path gets the one neid,
                // 7, and the second gets an empty neid. /nothing does not exist, so one item fails
                // while the reply itself carries no error.
                a.batchDeletePathType(none, kit::Array { "/Docs/Old", "/nothing" }, none, kit::Array { kit::Value(7) },
                    none, false, forward<BatchResponse>(d));
            },
            "POST", "/v2/fileops/batch_delete", {},
            Json { { "pathes",
                { { { "path", "/Docs/Old" }, { "path_type", "self" }, { "from", "" }, { "neid", "7" },
                      { "prefix_neid", "" }, { "root", "nimbrel" } },
                    { { "path", "/nothing" }, { "path_type", "self" }, { "from", "" }, { "neid", "" },
                        { "prefix_neid", "" }, { "root", "nimbrel" } } } } },
            [](const HttpResponse& r) {
                auto& failed = *static_cast<const BatchResponse&>(r).errorInfos;
                ASSERT_EQ(failed.size(), 1u);
                EXPECT_EQ(failed[0]->code(), "nameentry_not_exist");
            } },
        { "batch purge",
            [](HVNewSeverApi& a, Done d) {
                // Purges the second trash file that was deleted at the start of the test.
                a.batchPurgeWithPathType(kit::Array { "self" }, kit::Array { "/Trash/purge.txt" }, none, none,
                    forward<BatchResponse>(d));
            },
            "POST", "/v2/fileops/batch_purge", {},
            Json { { "pathes",
                { { { "path", "/Trash/purge.txt" }, { "path_type", "self" }, { "from", "" }, { "prefix_neid", "" },
                    { "root", "nimbrel" } } } } },
            [](const HttpResponse& r) { EXPECT_TRUE(static_cast<const BatchResponse&>(r).errorInfos->empty()); } },
        { "move (rename)",
            [](HVNewSeverApi& a, Done d) {
                // Renames within the ent space, producing the plan v2.txt that the batch move
                // takes next.
                a.moveWithSrcPathType("ent", "/My Docs/plan.txt", none, kit::Value(3), none, "ent",
                    "/My Docs/plan v2.txt", none, none, false, forward<EntryResponse>(d));
            },
            "POST", "/v2/fileops/move",
            { { "root", "nimbrel" }, { "from_path", "/My Docs/plan.txt" }, { "from_path_type", "ent" }, { "from_from", "" },
                { "from_neid", "3" }, { "from_prefix_neid", "" }, { "to_path", "/My Docs/plan v2.txt" },
                { "to_path_type", "ent" }, { "to_from", "" }, { "to_prefix_neid", "" }, { "ignore_share", "false" } },
            {},
            [](const HttpResponse& r) {
                EXPECT_EQ(static_cast<const EntryResponse&>(r).entry->path, kit::Value("/My Docs/plan v2.txt"));
            } },
        { "batch move",
            [](HVNewSeverApi& a, Done d) {
                // Moves plan v2.txt from ent into self's /Docs; the true flag arrives as the text
                // "true" inside the json.
                a.batchMoveWithUrlsPathType(kit::Array { "ent" }, kit::Array { "/My Docs/plan v2.txt" }, none, none,
                    none, "self", "/Docs", none, none, none, true, forward<BatchResponse>(d));
            },
            "POST", "/v2/fileops/batch_move", {},
            Json { { "from",
                       { { { "path", "/My Docs/plan v2.txt" }, { "path_type", "ent" }, { "from", "" }, { "neid", "" },
                           { "prefix_neid", "" }, { "root", "nimbrel" } } } },
                { "to", { { "path", "/Docs" }, { "path_type", "self" }, { "from", "" }, { "root", "nimbrel" } } },
                { "ignore_share", "true" } },
            [](const HttpResponse& r) { EXPECT_TRUE(static_cast<const BatchResponse&>(r).errorInfos->empty()); } },
        { "batch copy",
            [](HVNewSeverApi& a, Done d) {
                // Copies the file back to ent's /My Docs; the rev list gives the item rev 1, and
                // Value(0) becomes the destination's prefix_neid "0".
                a.batchCopyWithSrcPathType(none, kit::Array { "/Docs/plan v2.txt" }, none, none, none,
                    kit::Array { "1" }, "ent", "/My Docs", none, kit::Value(0), forward<BatchResponse>(d));
            },
            "POST", "/v2/fileops/batch_copy", {},
            Json { { "from",
                       { { { "path", "/Docs/plan v2.txt" }, { "path_type", "self" }, { "from", "" }, { "neid", "" },
                           { "prefix_neid", "" }, { "root", "nimbrel" }, { "rev", "1" } } } },
                { "to",
                    { { "path", "/My Docs" }, { "path_type", "ent" }, { "from", "" }, { "root", "nimbrel" },
                        { "prefix_neid", "0" } } } },
            [](const HttpResponse& r) { EXPECT_TRUE(static_cast<const BatchResponse&>(r).errorInfos->empty()); } },
        { "folder information",
            [](HVNewSeverApi& a, Done d) { a.getFolderInfo("/Docs", none, none, none, forward<FolderInfoResponse>(d)); },
            "GET", "/v2/info/nimbrel/Docs", { { "path_type", "self" }, { "from", "" }, { "prefix_neid", "" } }, {},
            [](const HttpResponse& r) {
                auto& info = *static_cast<const FolderInfoResponse&>(r).folderInfo;
                // plan v2.txt moved in and New folder made; report.txt and Old deleted
                EXPECT_EQ(info.file_num(), "1");
                EXPECT_EQ(info.dir_num(), "1");
            } },
        { "account information",
            [](HVNewSeverApi& a, Done d) { a.getAccountInforesult(forward<AccountInfoResponse>(d)); },
            "GET", "/v2/account/info/get", {}, {},
            [](const HttpResponse& r) {
                auto& account = *static_cast<const AccountInfoResponse&>(r).accountInfo;
                EXPECT_EQ(account.first_level_domain, kit::Value("example"));
                EXPECT_EQ(account.name(), "example");
            } },
        { "user information",
            [](HVNewSeverApi& a, Done d) { a.getUserInfoByUserInformationResult(forward<SessionResponse>(d)); },
            "GET", "/v2/user/info/get", {}, {},
            [](const HttpResponse& r) {
                EXPECT_EQ(static_cast<const SessionResponse&>(r).userInfo->userSlug(), "demo");
            } },
        { "password change",
            [](HVNewSeverApi& a, Done d) {
                // The & in the new password must reach the server intact, which checks parameter
                // encoding beyond plain letters.
                a.modifyPasswordWithUser(std::string("demo"), std::string("n3w&pw"), std::string("demo123"),
                    forward<SessionResponse>(d));
            },
            "POST", "/v2/user/password/set", { { "old_password", "demo123" }, { "password", "n3w&pw" } }, {},
            [](const HttpResponse& r) {
                EXPECT_EQ(static_cast<const SessionResponse&>(r).userInfo->userSlug(), "demo");
            } },
    };

    // The request log is cleared for each case and each case gets a new facade, so exactly one
    // request may be seen per call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearReceived();
        Reply reply;
        c.call(*api(session), [&](Reply r) { reply = std::move(r); });
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return reply != nullptr; }));
        EXPECT_EQ(reply->errorInfo, nullptr) << (reply->errorInfo ? reply->errorInfo->description() : "");

        auto received = m_server.received();
        ASSERT_EQ(received.size(), 1u);
        const auto& request = received.front();
        EXPECT_EQ(request.method, c.method);
        // Only the raw part before '?' is compared, so this checks the percent-encoding of the
        // path; parameters are compared decoded below.
        EXPECT_EQ(request.target.substr(0, request.target.find('?')), c.rawPath);
        // The session cookie comes first and language second, each followed by ';'.
        EXPECT_EQ(request.header("Cookie"), "X-TOLVAR-SESS-ID=" + session + ";language=en;");
        auto params = paramsOf(request);
        // A json case expects json as the only parameter besides S, and it is compared as parsed
        // JSON so that key order and spacing do not matter.
        if (!c.json.is_null()) {
            ASSERT_EQ(params.size(), 1u);
            EXPECT_EQ(Json::parse(params["json"]), c.json);
        } else {
            EXPECT_EQ(params, c.params);
        }
        // check runs only when the call succeeded; a failure is already reported, with its
        // description, by the EXPECT above.
        if (!reply->errorInfo)
            c.check(*reply);
    }

    // Extra metadata answers through its own pair of blocks.
    m_server.clearReceived();
    kit::Value metadata;
    // This endpoint takes separate success and failure blocks instead of a typed completion; the
    // failure block fails the test.
    api(session)->extraMetaDataNeidArray(kit::Array { kit::Value(docs.neid), kit::Value(report.neid) },
        [&](const kit::Value& body) { metadata = body; }, [](std::shared_ptr<ErrorInfo>) { ADD_FAILURE(); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return metadata.hasValue(); }));
    EXPECT_EQ(paramsOf(m_server.received().back())["json"],
        "[" + std::to_string(docs.neid) + "," + std::to_string(report.neid) + "]");
    EXPECT_EQ(metadata["comments"].arrayOrEmpty().size(), 1u); // the deleted report is no longer there
}


// The session fault covers every /v2/ path, so each call below meets an expired session, and the
// table says how each endpoint then behaves.
TEST_F(ApiEndpoints, AnExpiredSessionGivesEachEndpointItsOwnBehaviour)
{
    std::string session = signIn();
    m_server.addFault(fake::Fault { .kind = fake::Fault::Kind::ExpireSession, .path = "/v2/*", .times = -1 });

    // Dropped: the completion never runs, but the notification posts once. Delivered: the
    // completion runs with the error and the notification posts once. NoTest: the completion runs
    // and no notification posts.
    enum class Expect { Dropped, Delivered, NoTest };
    struct Case {
        const char* name;
        std::function<void(HVNewSeverApi&, Done)> call;
        Expect expect;
    };
    const std::vector<Case> cases = {
        { "listing by path",
            [](HVNewSeverApi& a, Done d) {
                // Both listing forms hand the failed reply to their completion instead of dropping
                // it.
                a.metaDatawithPathType("self", "/", false, none, none, none, false, true, 10, none, none, none,
                    forward<EntryResponse>(d));
            },
            Expect::Delivered },
        { "listing by neid",
            [](HVNewSeverApi& a, Done d) {
                a.metaDatawithPathType("self", "/", none, false, none, none, none, false, true, 10, none, none, none,
                    forward<EntryResponse>(d));
            },
            Expect::Delivered },
        { "delta", [](HVNewSeverApi& a, Done d) { a.deltaWithCursor(none, none, "/", none, forward<DeltaResponse>(d)); },
            Expect::Dropped },
        { "search",
            [](HVNewSeverApi& a, Done d) { a.searchWithPathType(none, "/", none, none, none, "a", forward<EntryResponse>(d)); },
            Expect::Dropped },
        { "create folder",
            [](HVNewSeverApi& a, Done d) { a.newFolderWithPathType(none, "/x", none, none, forward<EntryResponse>(d)); },
            Expect::Dropped },
        { "delete",
            [](HVNewSeverApi& a, Done d) {
                a.deleteFilePathType(none, "/readme.txt", none, none, none, false, forward<EntryResponse>(d));
            },
            Expect::Dropped },
        { "batch delete",
            [](HVNewSeverApi& a, Done d) {
                a.batchDeletePathType(none, kit::Array { "/readme.txt" }, none, none, none, false, forward<BatchResponse>(d));
            },
            Expect::Dropped },
        { "move",
            [](HVNewSeverApi& a, Done d) {
                a.moveWithSrcPathType("self", "/readme.txt", none, none, none, "self", "/r.txt", none, none, false,
                    forward<EntryResponse>(d));
            },
            Expect::Dropped },
        { "batch move",
            [](HVNewSeverApi& a, Done d) {
                a.batchMoveWithUrlsPathType(none, kit::Array { "/readme.txt" }, none, none, none, "self", "/Photos", none,
                    none, none, false, forward<BatchResponse>(d));
            },
            Expect::Dropped },
        { "batch copy",
            [](HVNewSeverApi& a, Done d) {
                a.batchCopyWithSrcPathType(none, kit::Array { "/readme.txt" }, none, none, none, none, "self", "/Photos",
                    none, none, forward<BatchResponse>(d));
            },
            Expect::Dropped },
        { "undelete",
            [](HVNewSeverApi& a, Done d) { a.unDeleteFolderPathType(none, "/x", none, none, forward<EntryResponse>(d)); },
            Expect::Dropped },
        { "batch purge",
            [](HVNewSeverApi& a, Done d) {
                a.batchPurgeWithPathType(none, kit::Array { "/x" }, none, none, forward<BatchResponse>(d));
            },
            Expect::Dropped },
        { "folder information",
            [](HVNewSeverApi& a, Done d) { a.getFolderInfo("/", none, none, none, forward<FolderInfoResponse>(d)); },
            Expect::Dropped },
        { "account information",
            [](HVNewSeverApi& a, Done d) { a.getAccountInforesult(forward<AccountInfoResponse>(d)); }, Expect::Dropped },
        { "user information",
            [](HVNewSeverApi& a, Done d) { a.getUserInfoByUserInformationResult(forward<SessionResponse>(d)); },
            Expect::Dropped },
        { "password change",
            [](HVNewSeverApi& a, Done d) {
                // The password change is the one case in the table that delivers its reply without
                // posting the expired notification.
                a.modifyPasswordWithUser(std::string("demo"), std::string("x"), std::string("demo123"),
                    forward<SessionResponse>(d));
            },
            Expect::NoTest },
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case, so the count checked below belongs to this call alone.
        m_expiredCount = 0;
        Reply reply;
        bool called = false;
        auto endpoint = api(session);
        c.call(*endpoint, [&](Reply r) {
            called = true;
            reply = std::move(r);
        });
        // A caller waiting for the answer is let go when the reply is dropped, long before the
        // request's own time-out.
        auto started = std::chrono::steady_clock::now();
        // The wait is expected to return true even for a dropped reply, whose predicate stays
        // false, so it must end when the call ends, well within the 5 seconds checked next.
        EXPECT_TRUE(endpoint->waitForCompletion([&] { return called; }));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(endpoint->callsInFlight(), 0);

        EXPECT_EQ(called, c.expect != Expect::Dropped);
        // Each case except NoTest posts exactly one notification, whether or not its reply is
        // delivered.
        EXPECT_EQ(m_expiredCount, c.expect == Expect::NoTest ? 0 : 1);
        if (called) {
            ASSERT_TRUE(reply && reply->errorInfo);
            EXPECT_EQ(reply->errorInfo->code(), "Invalid session");
            // A delivered reply carries status 401 with the Invalid session code.
            EXPECT_EQ(reply->status_code, "401");
        }
    }
}

// Reading the table: the code must be Invalid session, and the status must be missing or anything
// but 200. So 401, 500 and a missing status count, while 200, another code or no error do not. The
// check itself posts the notification.
TEST_F(ApiEndpoints, OnlyAFailureStatusWithInvalidSessionCountsAsExpired)
{
    struct Case {
        kit::Text status;
        kit::Text code;
        bool expired;
    };
    const Case cases[] = {
        { std::string("200"), std::string("Invalid session"), false },
        { std::string("401"), std::string("Invalid session"), true },
        { std::string("500"), std::string("Invalid session"), true },
        { nil, std::string("Invalid session"), true },
        { std::string("401"), std::string("login:wrong_password"), false },
        { std::string("401"), nil, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.value_or("(no status)") + " " + c.code.value_or("(no error)"));
        m_expiredCount = 0;
        // A reply built locally; no request is sent, so only isSessionExpired can post.
        HttpResponse reply;
        reply.status_code = c.status;
        if (c.code)
            reply.errorInfo = ErrorInfo::errorInfoWithType(std::string("error"), c.code, std::string("m"));
        EXPECT_EQ(HVNewSeverApi::isSessionExpired(reply), c.expired);
        EXPECT_EQ(m_expiredCount, c.expired ? 1 : 0);
    }
}

TEST_F(ApiEndpoints, SignInCapturesTheTokenHandsTheReplyOnAndReadsTheDisplayConfiguration)
{
    // Two display items that the configuration read after sign-in should copy onto the style
    // model.
    m_server.state().setDisplayConfig({ { "watermark_enable", "1" }, { "custom_my_space_en_name", "Mine" } });
    // Known values are set beforehand, so the test can tell which ones each sign-in changes and
    // which it keeps.
    HVNetWork::shardstance()->setCsrfString(std::string("before"));
    auto style = HVStyleModel::shareStyleModel();
    style->setIs_open_watermark(std::string("kept"));

    // A failed sign-in: no session, the token kept, the old "S" gone, the configuration still asked.
    kit::net::Cookie stale;
    stale.name = "S";
    stale.value = "stale";
    stale.domain = "127.0.0.1";
    // A stale S cookie for the server's host, which the failed sign-in must remove.
    kit::net::CookieStore::shared().setCookie(stale);
    auto failed = api(nil);
    // The stored user name before the refused sign-in, which must still be the same afterwards.
    kit::Text cachedName = HVNewSeverApi::userNameHostApi();
    auto refused = failed->loginWithUserName(std::string("demo"), std::string("wrong"), false, nil);
    ASSERT_TRUE(refused->errorInfo);
    EXPECT_EQ(refused->errorInfo->code(), "login:wrong_password");
    EXPECT_EQ(failed->sessionid, nil);
    EXPECT_EQ(HVNetWork::shardstance()->csrfString(), "before");
    EXPECT_EQ(HVNewSeverApi::userNameHostApi(), cachedName);
    for (const auto& cookie : kit::net::CookieStore::shared().cookies())
        EXPECT_NE(cookie.name, "S");
    EXPECT_EQ(receivedTo("/v2/config/get").size(), 1u);

    // The city of this sign-in is reported to the security manager only after the later sign-in
    // from another city at the end of this test.
    m_server.state().setSignInCity("Hangzhou");
    auto signer = api(nil);
    // The true flag and t-1 arrive as bind_type and timesid, as the parameter check below shows.
    auto reply = signer->loginWithUserName(std::string("demo"), std::string("demo123"), true, std::string("t-1"));
    ASSERT_EQ(reply->errorInfo, nullptr);
    auto login = receivedTo("/v2/user/login").back();
    EXPECT_EQ(paramsOf(login), (std::map<std::string, std::string> { { "user_slug", "demo" }, { "password", "demo123" },
                                   { "timesid", "t-1" }, { "bind_type", "true" } }));
    // Only the language cookie is sent, since this facade was made without a session.
    EXPECT_EQ(login.header("Cookie"), "language=en;");

    // The session id comes from the body; the token from the last "S" cookie.
    ASSERT_TRUE(signer->sessionid);
    EXPECT_EQ(m_server.state().sessionUser(*signer->sessionid), m_server.state().account("demo")->userId);
    std::string token;
    // Keeps the value of the last S cookie in the store, which the csrf string must match.
    for (const auto& cookie : kit::net::CookieStore::shared().cookies())
        token = cookie.name == "S" ? cookie.value : token;
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(HVNetWork::shardstance()->csrfString(), token);
    EXPECT_EQ(reply->userInfo->userSlug(), "demo");
    // The successful sign-in's user name and password are kept as static values on the facade,
    // while the refused one left them untouched.
    EXPECT_EQ(HVNewSeverApi::userNameHostApi(), "demo");
    EXPECT_EQ(HVNewSeverApi::passWordHostApi(), "demo123");

    // Display configuration: only the items named, with configId 0, change the style model.
    auto config = receivedTo("/v2/config/get").back();
    EXPECT_EQ(paramsOf(config), (std::map<std::string, std::string> { { "config_type", "0" } }));
    EXPECT_EQ(config.header("Cookie"), "X-TOLVAR-SESS-ID=" + *signer->sessionid + ";language=en;");
    EXPECT_EQ(style->watermark_enable(), "1");
    EXPECT_EQ(style->custom_my_space_en_name(), "Mine");
    // is_open_watermark is not among the items read, so it keeps the value set before.
    EXPECT_EQ(style->is_open_watermark(), "kept");

    // The enterprise sign-in: no version part, no cookie work, no configuration read.
    m_server.clearReceived();
    auto ent = api(nil);
    auto entReply = ent->entLoginWithUserName(std::string("demo"), std::string("demo123"));
    ASSERT_EQ(entReply->errorInfo, nullptr);
    auto received = m_server.received();
    ASSERT_EQ(received.size(), 1u);
    // The whole target is compared: no /v2 part and only source=ios in the query.
    EXPECT_EQ(received[0].target, "/oauth/callback?source=ios");
    EXPECT_EQ(paramsOf(received[0]),
        (std::map<std::string, std::string> { { "source", "ios" }, { "username", "demo" }, { "password", "demo123" } }));
    // A separate session from the earlier sign-in.
    EXPECT_TRUE(ent->sessionid && *ent->sessionid != *signer->sessionid);
    // The csrf string is unchanged, since this sign-in does not take a token.
    EXPECT_EQ(HVNetWork::shardstance()->csrfString(), token);

    // The security manager hears of the earlier sign-in elsewhere from the next reply.
    m_server.state().setSignInCity("Paris");
    // A further sign-in after the city change, whose reply tells of the earlier sign-in elsewhere.
    ASSERT_EQ(api(nil)->loginWithUserName(std::string("demo"), std::string("demo123"), false, nil)->errorInfo, nullptr);
    EXPECT_TRUE(HVUserSecurityManager::manager()->loginAtOtherPlace());
    EXPECT_TRUE(HVUserSecurityManager::manager()->exceptionMessage().value_or("").find("Hangzhou") != std::string::npos);
}

// With every session expired, a synchronous call gets Invalid session, signs in again with the
// stored credentials, and resends the same request with the new session cookie. The new id then
// lands on both the network object and the login model.
TEST_F(ApiEndpoints, AReSignInInsideASynchronousCallContinuesOnTheNewSessionAndLaterCallsUseIt)
{
    std::string old = signIn();
    // The login model holds the old session too, so the test can see it replaced.
    HVLoginModel::shardStance()->setSessionId(old);
    // Every existing session is expired on the server, so the first request is refused.
    m_server.state().expireAllSessions();
    m_server.clearReceived();

    auto reply = api(old)->getUserInfoByUserName();
    ASSERT_EQ(reply->errorInfo, nullptr);
    EXPECT_EQ(reply->userInfo->userSlug(), "demo");

    auto received = m_server.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].path, "/v2/user/info/get");
    EXPECT_EQ(received[1].path, "/v2/user/login");
    // The re-sign-in sends only user_slug and password, without timesid or bind_type.
    EXPECT_EQ(paramsOf(received[1]), (std::map<std::string, std::string> { { "user_slug", "demo" }, { "password", "demo123" } }));
    EXPECT_EQ(received[2].path, "/v2/user/info/get");
    // The same request again: same "S" it was built with, the new cookie.
    EXPECT_EQ(received[2].target, received[0].target);
    kit::Text fresh = HVNetWork::shardstance()->sessionid();
    ASSERT_TRUE(fresh && *fresh != old);
    EXPECT_EQ(received[2].cookie("X-TOLVAR-SESS-ID"), *fresh);
    EXPECT_EQ(HVLoginModel::shardStance()->sessionId(), fresh);

    // A later call made from the facade's state works without another re-sign-in, also when
    // it runs inside another request's callback.
    m_server.clearReceived();
    std::shared_ptr<SessionResponse> nested;
    // The outer call succeeds. Inside its completion the sessions are expired again, and a
    // synchronous call is made on the network object's current session, which must re-sign-in by
    // itself.
    api(fresh)->getAccountInforesult([&](std::shared_ptr<AccountInfoResponse> account) {
        EXPECT_EQ(account->errorInfo, nullptr);
        m_server.state().expireAllSessions();
        nested = api(HVNetWork::shardstance()->sessionid())->getUserInfoByUserName();
    });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return nested != nullptr; }));
    EXPECT_EQ(nested->errorInfo, nullptr);
    // Exactly one login in this part, made by the nested call.
    EXPECT_EQ(receivedTo("/v2/user/login").size(), 1u);
    EXPECT_NE(HVNetWork::shardstance()->sessionid(), fresh);
}

// When the resent request meets the expired session again, the synchronous call stops with Invalid
// session after a single re-sign-in: two info requests and one login in all.
TEST_F(ApiEndpoints, AReSentRequestThatExpiresAgainEndsAfterOneReSignIn)
{
    std::string session = signIn();
    // The fault stays on the info path, so the request fails again even after the new sign-in.
    m_server.addFault(fake::Fault { .kind = fake::Fault::Kind::ExpireSession, .path = "/v2/user/info/get", .times = -1 });
    m_server.clearReceived();
    m_expiredCount = 0;

    auto reply = api(session)->getUserInfoByUserName();
    ASSERT_TRUE(reply->errorInfo);
    EXPECT_EQ(reply->errorInfo->code(), "Invalid session");
    EXPECT_EQ(reply->userInfo, nullptr);
    EXPECT_EQ(receivedTo("/v2/user/info/get").size(), 2u);
    EXPECT_EQ(receivedTo("/v2/user/login").size(), 1u);
    EXPECT_EQ(m_expiredCount, 0); // the synchronous send re-signs in silently
}

// Lists 10000 files 1000 at a time, first by name ascending and then by modification time
// descending; the joined pages must equal a full sort, with no repeat or gap across page borders.
TEST_F(ApiEndpoints, ATenThousandEntryListingPagesCorrectlyByNameAndByTime)
{
    constexpr int kCount = 10000;
    constexpr int kPage = 1000;
    auto& tree = m_server.state();
    std::vector<std::string> byName;
    std::vector<std::pair<std::int64_t, std::string>> byTime;
    for (int i = 0; i < kCount; ++i) {
        char name[32];
        // Five-digit zero-padded names, so text order matches number order, for example f00009.txt
        // before f00010.txt.
        std::snprintf(name, sizeof name, "f%05d.txt", i);
        tree.addFile("ent", std::string("/big/") + name, 16);
        // Times in another order than names, with ties.
        std::int64_t time = 1'600'000'000 + (std::int64_t(i) * 7919) % 5000;
        tree.setModified("ent", std::string("/big/") + name, time);
        byName.push_back(name);
        byTime.emplace_back(time, name);
    }
    // Pairs sort by time and then by name, so when reversed the newest come first and files with
    // the same time run in descending name order, which the server must match.
    std::sort(byTime.begin(), byTime.end());
    std::vector<std::string> newestFirst;
    for (auto it = byTime.rbegin(); it != byTime.rend(); ++it)
        newestFirst.push_back(it->second);
    std::string session = signIn();

    struct Case {
        const char* sort;
        const char* orderBy;
        std::vector<std::string> expected;
    };
    const Case cases[] = { { "asc", "name", byName }, { "desc", "mtime", newestFirst } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orderBy);
        std::vector<std::string> names;
        for (int offset = 0; offset < kCount; offset += kPage) {
            std::shared_ptr<EntryResponse> page;
            // The offset goes as decimal text, and each page starts where the last one ended.
            api(session)->metaDatawithPathType("ent", "/big", false, none, none, none, false, true, kPage,
                std::to_string(offset), c.sort, c.orderBy, [&](std::shared_ptr<EntryResponse> r) { page = std::move(r); });
            // A longer wait limit than the default for these large replies.
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return page != nullptr; }, 30));
            ASSERT_EQ(page->errorInfo, nullptr);
            ASSERT_TRUE(page->entry->entryArray);
            // Every page is full, since 10000 is an exact multiple of 1000.
            EXPECT_EQ(page->entry->entryArray->size(), std::size_t(kPage));
            for (const auto& child : *page->entry->entryArray)
                names.push_back(basename(child->path));
        }
        EXPECT_EQ(names, c.expected);
    }
}

// The typed reply takes the body text over from the request layer's reply: it must still be
// the whole text, repaired where bytes are not UTF-8, beside the entries read from the bytes.
TEST_F(ApiEndpoints, AListingReplyHoldsItsWholeTextBesideItsEntries)
{
    struct Case {
        const char* name;
        std::string body;
        std::string text;
        std::vector<std::string> children;
    };
    const Case cases[] = {
        { "UTF-8",
            R"({"path":"/L","is_dir":true,"content":[{"path":"/L/caf\u00e9","is_dir":false},)"
            "{\"path\":\"/L/\xE4\xB8\xAD\",\"is_dir\":true},{\"path\":\"/L/z\",\"is_dir\":false}]}",
            R"({"path":"/L","is_dir":true,"content":[{"path":"/L/caf\u00e9","is_dir":false},)"
            "{\"path\":\"/L/\xE4\xB8\xAD\",\"is_dir\":true},{\"path\":\"/L/z\",\"is_dir\":false}]}",
            { "caf\xC3\xA9", "\xE4\xB8\xAD", "z" } },
        { "a Latin-1 byte",
            "{\"path\":\"/L\",\"is_dir\":true,\"content\":[{\"path\":\"/L/caf\xE9\",\"is_dir\":false}]}",
            "{\"path\":\"/L\",\"is_dir\":true,\"content\":[{\"path\":\"/L/caf\xEF\xBF\xBD\",\"is_dir\":false}]}",
            { "caf\xEF\xBF\xBD" } },
    };
    std::string session = signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The route is replaced for each case; it captures c by reference, and the cases array
        // outlives every request made here.
        m_server.addRoute("GET", "/v2/metadata/nimbrel/L", [&c](const fake::ReceivedRequest&) { return fake::Reply::json(c.body); });
        std::shared_ptr<EntryResponse> reply;
        api(session)->metaDatawithPathType("ent", "/L", false, none, none, none, false, true, 100, "0", "asc", "name",
            [&](std::shared_ptr<EntryResponse> r) { reply = std::move(r); });
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return reply != nullptr; }, 30));
        ASSERT_EQ(reply->errorInfo, nullptr);
        EXPECT_EQ(reply->status_code, "200");
        // The whole body text is kept, not only the entries parsed from it.
        EXPECT_EQ(reply->response, c.text);
        ASSERT_TRUE(reply->entry->entryArray);
        std::vector<std::string> names;
        for (const auto& child : *reply->entry->entryArray)
            names.push_back(basename(child->path));
        EXPECT_EQ(names, c.children);
    }
}

// Each refused call comes back with the server's status and error code and leaves the tree as it
// was; for an entry reply, the entry stays unparsed.
TEST_F(ApiEndpoints, RefusedFileOperationsComeBackAsTheServersErrorsAndChangeNothing)
{
    auto& tree = m_server.state();
    tree.addFolder("self", "/A/B");
    tree.addFile("self", "/A/x.txt", 3);
    tree.addFile("self", "/A/y.txt", 3);
    tree.addFile("self", "/S/shared.txt", 3);
    // Marks the file as shared, so moving it or deleting its folder needs confirmation.
    tree.setShared("self", "/S/shared.txt", true);
    std::string session = signIn();

    // Builds a move case between two self paths; the string-literal pointers are copied into the
    // returned lambda.
    auto move = [&](const char* from, const char* to, bool ignoreShare) {
        return [=](HVNewSeverApi& a, Done d) {
            a.moveWithSrcPathType("self", from, none, none, none, "self", to, none, none, ignoreShare,
                forward<EntryResponse>(d));
        };
    };
    struct Case {
        const char* name;
        std::function<void(HVNewSeverApi&, Done)> call;
        std::string status;
        std::string code;
    };
    const std::vector<Case> cases = {
        { "move into its own subfolder", move("/A", "/A/B/A", false), "400", "move_into_itself" },
        { "rename onto a taken name", move("/A/x.txt", "/A/y.txt", false), "409", "nameentry_exists" },
        { "move of a missing item", move("/A/none.txt", "/B.txt", false), "404", "nameentry_not_exist" },
        { "move of a shared item without confirmation", move("/S/shared.txt", "/A/shared.txt", false), "412",
            "share_confirm" },
        { "folder over an existing one",
            [](HVNewSeverApi& a, Done d) { a.newFolderWithPathType("self", "/A/B", none, none, forward<EntryResponse>(d)); },
            "409", "nameentry_exists" },
        { "delete of a shared item without confirmation",
            [](HVNewSeverApi& a, Done d) {
                a.deleteFilePathType("self", "/S", none, none, none, false, forward<EntryResponse>(d));
            },
            "412", "share_confirm" },
        { "batch delete of a shared item without confirmation",
            [](HVNewSeverApi& a, Done d) {
                a.batchDeletePathType(none, kit::Array { "/A/x.txt", "/S/shared.txt" }, none, none, none, false,
                    forward<BatchResponse>(d));
            },
            "412", "share_confirm" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply;
        c.call(*api(session), [&](Reply r) { reply = std::move(r); });
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return reply != nullptr; }));
        ASSERT_TRUE(reply->errorInfo);
        EXPECT_EQ(reply->status_code, c.status);
        EXPECT_EQ(reply->errorInfo->code(), c.code);
        // Only entry replies are checked for an unparsed entry, since batch replies have no single
        // entry.
        if (auto* entry = dynamic_cast<EntryResponse*>(reply.get())) {
            EXPECT_EQ(entry->entry->path, none); // the parser did not run
        }
    }
    // None of the refused operations removed or moved these items.
    EXPECT_TRUE(tree.node("self", "/A/B"));
    EXPECT_TRUE(tree.node("self", "/A/x.txt"));
    EXPECT_TRUE(tree.node("self", "/S/shared.txt"));

    // A batch move reports the one item it could not move, and moves the rest.
    std::shared_ptr<BatchResponse> batch;
    // Moving /A into /A/B is refused as move_into_itself while x.txt lands in /A/B, and the reply
    // as a whole succeeds with one item error.
    api(session)->batchMoveWithUrlsPathType(none, kit::Array { "/A", "/A/x.txt" }, none, none, none, "self", "/A/B",
        none, none, none, false, [&](std::shared_ptr<BatchResponse> r) { batch = std::move(r); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return batch != nullptr; }));
    ASSERT_EQ(batch->errorInfo, nullptr);
    ASSERT_EQ(batch->errorInfos->size(), 1u);
    EXPECT_EQ(batch->errorInfos->front()->code(), "move_into_itself");
    EXPECT_TRUE(tree.node("self", "/A/B/x.txt"));

    // Confirmed, the shared item goes.
    std::shared_ptr<EntryResponse> confirmed;
    // Passing true as the last flag confirms deleting the shared item.
    api(session)->deleteFilePathType("self", "/S/shared.txt", none, none, none, true,
        [&](std::shared_ptr<EntryResponse> r) { confirmed = std::move(r); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return confirmed != nullptr; }));
    EXPECT_EQ(confirmed->errorInfo, nullptr);
    EXPECT_FALSE(tree.node("self", "/S/shared.txt"));

    // A write refused with a bare failure status is a failure, not an empty success.
    m_server.addFault(fake::Fault { .kind = fake::Fault::Kind::Status, .path = "/v2/fileops/create_folder/nimbrel/C",
        .status = 503, .withErrorBody = false });
    std::shared_ptr<EntryResponse> created;
    api(session)->newFolderWithPathType("self", "/C", none, none, [&](std::shared_ptr<EntryResponse> r) { created = std::move(r); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return created != nullptr; }));
    ASSERT_TRUE(created->errorInfo);
    EXPECT_EQ(created->status_code, "503");
    // Nothing is created at /C when the write is refused.
    EXPECT_FALSE(tree.node("self", "/C"));
}

// dictofWithPathType makes one item per path and fills path_type, from, neid, prefix_neid and rev
// from lists that may be shorter than the path list or absent.
TEST_F(ApiEndpoints, PathItemsAndRequestBuildersFollowTheParameterRules)
{
    // Lists shorter than the path list give the defaults; numbers become text; no "(null)".
    auto items = HVNewSeverApi::dictofWithPathType(kit::Array { "ent" }, kit::Array { "/a", "/b" },
        kit::Array { kit::Value(nullptr) }, kit::Array { kit::Value(5) }, none, none);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], kit::Value(kit::Dict { { "path", "/a" }, { "path_type", "ent" }, { "from", "" }, { "neid", "5" },
                            { "prefix_neid", "" }, { "root", "nimbrel" } }));
    EXPECT_EQ(items[1], kit::Value(kit::Dict { { "path", "/b" }, { "path_type", "self" }, { "from", "" }, { "neid", "" },
                            { "prefix_neid", "" }, { "root", "nimbrel" } }));
    // With no neid list the items carry no neid key at all, the numeric from stays the number 3,
    // and the rev list adds rev.
    auto plain = HVNewSeverApi::dictofWithPathType(none, kit::Array { "/a" }, kit::Array { kit::Value(3) }, none,
        kit::Array { "r1" });
    EXPECT_EQ(plain[0], kit::Value(kit::Dict { { "path", "/a" }, { "path_type", "self" }, { "from", kit::Value(3) },
                            { "prefix_neid", "" }, { "root", "nimbrel" }, { "rev", "r1" } }));

    // The csrf string set here is the S value the builder appends last to the URL.
    HVNetWork::shardstance()->setCsrfString(std::string("tok"));
    auto request = api(std::string("sid"))->getmetaDataRequest("self", "/a b", false, none, "null", kit::Value(9),
        kit::Value(12), false, true, 20, kit::Value(5));
    EXPECT_EQ(request.method, "GET");
    // A neid makes the path part root, while the path still goes as a parameter with its space
    // encoded, and from is sent as the text null.
    EXPECT_EQ(request.url, m_server.baseUrl()
            + "/v2/metadata/nimbrel/root?include_deleted=false&list=true&with_seed=false&limit=20&content_type="
              "&prefix_neid=9&neid=12&from=null&path_type=self&path=/a%20b&S=tok");
    // The builder puts the facade's session into the Cookie header, just as a sent request carries
    // it.
    EXPECT_EQ(request.headers.get("Cookie"), std::optional<std::string>("X-TOLVAR-SESS-ID=sid;language=en;"));
}

}
