#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/http_response.h"
#include "api/hv_http_client.h"
#include "api/hv_net_work.h"
#include "api/hv_new_sever_api.h"
#include "api/server_model_records.h"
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

const kit::Value none;
const kit::Text nil = std::nullopt;

class ApiEndpoints : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        m_server.state().seedDemo();
        ASSERT_TRUE(m_server.start());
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
        HVNetWork::shardstance()->setSessionid(signer->sessionid);
        return signer->sessionid.value_or("");
    }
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
        auto items = request.params();
        EXPECT_FALSE(items.empty());
        if (!items.empty()) {
            EXPECT_EQ(items.back().first, "S");
            items.pop_back();
        }
        std::map<std::string, std::string> params;
        for (auto& [key, value] : items) {
            EXPECT_FALSE(params.count(key)) << key << " sent twice";
            params[key] = value;
        }
        return params;
    }

    fake::FakeServer m_server;
    kit::NotificationToken m_expired;
    int m_expiredCount { 0 };
};

template <class R>
HVNewSeverApi::Completion<R> forward(Done done)
{
    return [done = std::move(done)](std::shared_ptr<R> reply) { done(reply); };
}

std::string basename(const kit::Value& path)
{
    const std::string* text = path.text();
    return text ? text->substr(text->rfind('/') + 1) : std::string();
}

TEST_F(ApiEndpoints, EachEndpointSendsItsExactRequestAndDecodesItsReply)
{
    auto& tree = m_server.state();
    tree.addFile("ent", "/My Docs/plan.txt", 10);
    tree.addFile("self", "/Docs/report.txt", 100);
    tree.addFolder("self", "/Docs/Old");
    tree.addFile("self", "/Trash/gone.txt", 5);
    tree.addFile("self", "/Trash/purge.txt", 5);
    ASSERT_TRUE(tree.remove("self", "/Trash/gone.txt", false));
    ASSERT_TRUE(tree.remove("self", "/Trash/purge.txt", false));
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
    const std::string neid = std::to_string(docs.neid);
    const std::vector<Case> cases = {
        { "listing by path",
            [](HVNewSeverApi& a, Done d) {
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
                auto& delta = static_cast<const DeltaResponse&>(r);
                EXPECT_EQ(delta.isReset, kit::Value(1));
                EXPECT_EQ(delta.count, kit::Value(2));
                ASSERT_TRUE(delta.entrys);
            } },
        { "search",
            [](HVNewSeverApi& a, Done d) {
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
                a.modifyPasswordWithUser(std::string("demo"), std::string("n3w&pw"), std::string("demo123"),
                    forward<SessionResponse>(d));
            },
            "POST", "/v2/user/password/set", { { "old_password", "demo123" }, { "password", "n3w&pw" } }, {},
            [](const HttpResponse& r) {
                EXPECT_EQ(static_cast<const SessionResponse&>(r).userInfo->userSlug(), "demo");
            } },
    };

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
        EXPECT_EQ(request.target.substr(0, request.target.find('?')), c.rawPath);
        EXPECT_EQ(request.header("Cookie"), "X-TOLVAR-SESS-ID=" + session + ";language=en;");
        auto params = paramsOf(request);
        if (!c.json.is_null()) {
            ASSERT_EQ(params.size(), 1u);
            EXPECT_EQ(Json::parse(params["json"]), c.json);
        } else {
            EXPECT_EQ(params, c.params);
        }
        if (!reply->errorInfo)
            c.check(*reply);
    }

    // Extra metadata answers through its own pair of blocks.
    m_server.clearReceived();
    kit::Value metadata;
    api(session)->extraMetaDataNeidArray(kit::Array { kit::Value(docs.neid), kit::Value(report.neid) },
        [&](const kit::Value& body) { metadata = body; }, [](std::shared_ptr<ErrorInfo>) { ADD_FAILURE(); });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return metadata.hasValue(); }));
    EXPECT_EQ(paramsOf(m_server.received().back())["json"],
        "[" + std::to_string(docs.neid) + "," + std::to_string(report.neid) + "]");
    ASSERT_TRUE(metadata.isArray());
    EXPECT_EQ(metadata.arrayOrEmpty().size(), 1u); // the deleted report is no longer there
}

}
