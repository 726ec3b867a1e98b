/*
 * Checks how server JSON becomes record objects and typed replies, without a network. It covers
 * the Entry, Revision, Delivery, EmailResult, Entries, ShareEntry and HVDomain decoders; ErrorInfo
 * in both of its filling forms; copying an HttpResponse into typed replies; region and
 * domain-configuration replies; and the HVNewSeverApi parsers, which accept or reject a body by
 * its shape. One test compares Entry::readListingBody, which reads a body text record by record,
 * against getEntry on the fully parsed value, across normal, duplicated-key and broken bodies.
 * Values are checked for kind as well as content, because decoders change kinds; for example,
 * is_dir true is read as integer 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/records/error_info.h"
#include "api/records/http_response.h"
#include "api/records/server_model_records.h"
#include "api/records/server_records.h"
#include "kit/foundation/json.h"
#include "kit/foundation/property_list.h"

namespace {

kit::Value json(std::string_view text)
{
    // allowFragments lets a bare scalar such as "3" parse. A failed parse reports the text and
    // returns an absent value, so the test carries on.
    auto parsed = kit::parseJson(text, { .allowFragments = true });
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed ? parsed.value() : kit::Value();
}

TEST(ServerRecords, EntryKeepsDecodedKindsAndOneLevelOfChildren)
{
    // The content list holds a child that has its own content, a bare text "x" and a second child.
    // Only the two objects become children, and the grandchild "/a/b/c" is dropped.
    auto entry = Entry::createWithAttributes(json(R"({"path": "/a", "is_dir": true, "bytes": 12, "delivery_code": null,
        "is_team": 7, "hash": "h", "content": [{"path": "/a/b", "content": [{"path": "/a/b/c"}]}, "x", {"path": "/a/d"}]})"));
    EXPECT_EQ(entry->path, kit::Value("/a"));
    // A JSON true is kept as the integer 1, not as a bool.
    EXPECT_TRUE(entry->isDir.isInteger());
    EXPECT_EQ(entry->isDir, kit::Value(1));
    EXPECT_TRUE(entry->bytes.isInteger());
    EXPECT_EQ(entry->bytes, kit::Value(12));
    // A JSON null stays null, which is distinct from the absent "modified".
    EXPECT_TRUE(entry->deliveryCode.isNull());
    // The "is_team" key fills teamId.
    EXPECT_EQ(entry->teamId, kit::Value(7));
    EXPECT_EQ(entry->fileHash, kit::Value("h"));
    EXPECT_TRUE(entry->modified.isAbsent());
    ASSERT_TRUE(entry->entryArray);
    ASSERT_EQ(entry->entryArray->size(), 2u);
    EXPECT_EQ((*entry->entryArray)[0]->path, kit::Value("/a/b"));
    EXPECT_EQ((*entry->entryArray)[1]->path, kit::Value("/a/d"));
    for (const auto& child : *entry->entryArray) {
        ASSERT_TRUE(child->entryArray);
        EXPECT_TRUE(child->entryArray->empty());
    }

    // A non-object gives no children list at all, while an object without "content" gives an empty
    // list.
    EXPECT_FALSE(Entry::createWithAttributes(json("[1]"))->entryArray);
    EXPECT_TRUE(Entry::create()->entryArray && Entry::create()->entryArray->empty());
    auto bare = Entry::createWithAttributes(json(R"({"path": "/"})"));
    ASSERT_TRUE(bare->entryArray);
    EXPECT_TRUE(bare->entryArray->empty());
}

// Every keyed field of two entries, kind and value; the children's too, one level down.
void expectSameEntry(const Entry& got, const Entry& want, bool children)
{
    // A pointer-to-member table, so that one loop checks every keyed field; entryArray is handled
    // separately below.
    const kit::Value Entry::*fields[] = { &Entry::accessMode, &Entry::action, &Entry::authable, &Entry::bytes,
        &Entry::clientMtime, &Entry::creator, &Entry::deliveryCode, &Entry::fileHash, &Entry::isDeleted,
        &Entry::hasMoreVersion, &Entry::isDir, &Entry::isShared, &Entry::lpath, &Entry::modified, &Entry::lock_uid,
        &Entry::path_type, &Entry::from, &Entry::prefix_neid, &Entry::nsid, &Entry::neid, &Entry::path, &Entry::size,
        &Entry::team, &Entry::teamId, &Entry::rev, &Entry::rev_index, &Entry::is_bookmark, &Entry::bookmarkId,
        &Entry::dir_type };
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(i);
        // Kind is compared on its own as well as the value, so a change of kind is reported as its
        // own failure.
        EXPECT_EQ((got.*fields[i]).kind(), (want.*fields[i]).kind());
        EXPECT_EQ(got.*fields[i], want.*fields[i]);
    }
    ASSERT_EQ(got.entryArray.has_value(), want.entryArray.has_value());
    if (!children || !want.entryArray)
        return;
    ASSERT_EQ(got.entryArray->size(), want.entryArray->size());
    for (std::size_t i = 0; i < want.entryArray->size(); ++i)
        expectSameEntry(*(*got.entryArray)[i], *(*want.entryArray)[i], false);
}

// A listing read with its children made as they are read gives the entry the whole value gave.
TEST(ServerRecords, ListingReadRecordByRecordGivesTheSameEntry)
{
    // The first body mixes children with non-objects ("x", 7, null and a nested list) that must be
    // skipped, and includes a repeated "path" key. The bodies near the end are an error object, a
    // top-level array, a truncated object, a bare string and an empty text; for these the two
    // readers must also agree.
    const std::string bodies[] = {
        R"({"path":"/a","is_dir":true,"bytes":12,"hash":"h","content":[{"path":"/a/b","is_dir":false,"bytes":3,
            "is_shared":true,"modified":"Mon","rev_index":2,"dir_type":4,"lock_uid":0,"unknown":[1],
            "content":[{"path":"/a/b/c"}]},"x",7,null,[{"path":"/not/a/child"}],{"path":"/a/d","path":"/a/e"}]})",
        // The last "content" counts, also when it is empty or no list.
        R"({"content":[{"path":"/first"}],"path":"/","content":[{"path":"/second"},{"path":"/third"}]})",
        R"({"content":[{"path":"/first"}],"content":[]})",
        R"({"content":[{"path":"/first"}],"content":{"path":"/x"}})",
        R"({"content":{"content":[{"path":"/deeper"}]}})",
        // Texts longer than a short string, taken over rather than copied; a field given twice
        // with values of other kinds; values that are containers.
        R"({"content":[{"path":"/a folder/with a name longer than fifteen.txt","hash":"0123456789abcdef0123456789abcdef",
            "is_dir":true,"is_dir":"1","bytes":"12","bytes":1.5,"modified":{"at":[1,"two"]},"neid":[{"x":null}],
            "is_shared":false,"rev_index":-3,"rev_index":4294967296,"from":"","team":null},{}]})",
        R"({"path":"/only"})",
        R"({"type":"error","code":"404","content":[{"path":"/x"}]})",
        R"([{"content":[{"path":"/x"}]}])",
        R"({"content":[{"path":"/x"})",
        "\"bare\"",
        "",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        auto parsed = kit::parseJson(body);
        // A parse failure becomes an absent value, which getEntry must reject in the same way the
        // listing reader rejects the broken text.
        auto want = HVNewSeverApi::getEntry(parsed ? parsed.value() : kit::Value());
        auto got = HVNewSeverApi::getEntry(Entry::readListingBody(body));
        // The two must first agree on whether there is an entry at all, before any fields are
        // compared.
        ASSERT_EQ(got != nullptr, want != nullptr);
        if (want)
            expectSameEntry(*got, *want, true);
    }
}

TEST(ServerRecords, RevisionDeliveryAndEmailDecoding)
{
    auto revision = Revision::createWithAttributes(json(R"({"path": "/f", "version": 3, "user": "u", "op": "edit"})"));
    EXPECT_EQ(revision->path, kit::Value("/f"));
    EXPECT_EQ(revision->version, kit::Value(3));
    EXPECT_EQ(revision->op, kit::Value("edit"));
    // A scalar body gives a revision with no children list.
    EXPECT_FALSE(Revision::createWithAttributes(json("3"))->entryArray);

    struct Case {
        const char* body;
        bool open;
        bool checked;
    };
    // is_open_watermark comes from text: "true", " +0001" and "yes" give true, and "false" gives
    // false. is_checked_watermark gives true for 2 or true, and false for 0 or null. An empty body
    // leaves both false.
    const Case cases[] = {
        { R"({"is_open_watermark": "true", "is_checked_watermark": 0})", true, false },
        { R"({"is_open_watermark": "false", "is_checked_watermark": 2})", false, true },
        { R"({"is_open_watermark": " +0001", "is_checked_watermark": null})", true, false },
        { R"({"is_open_watermark": "yes", "is_checked_watermark": true})", true, true },
        { R"({})", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto delivery = Delivery::createWithAttributes(json(c.body));
        EXPECT_EQ(delivery->is_open_watermark, c.open);
        EXPECT_EQ(delivery->is_checked_watermark, c.checked);
    }
    // The "description" key fills delivery_description, and "mtime" fills timeRemain.
    auto link = Delivery::createWithAttributes(json(R"({"code": "c1", "description": "d", "mtime": 5})"));
    EXPECT_EQ(link->code, kit::Value("c1"));
    EXPECT_EQ(link->delivery_description, kit::Value("d"));
    EXPECT_EQ(link->timeRemain, kit::Value(5));

    auto mail = EmailResult::createWithAttributes(json(R"({"version": "v", "user": "u"})"));
    // The "version" key fills code.
    EXPECT_EQ(mail->code, kit::Value("v"));
    EXPECT_EQ(mail->user, kit::Value("u"));
}

TEST(ServerRecords, ChangeListMarksGoneItemsAndMetadataReplacesHash)
{
    // Each item is a list of [hash, metadata]. Null metadata marks the item deleted and keeps the
    // first element as fileHash. A "hash" in the metadata replaces the first element, and an item
    // with three elements is also marked deleted.
    auto list = Entries::createWithAttributes(
        json(R"([["first", {"_id": "f1", "path": "/a", "is_dir": false}], ["gone", null], ["first2", {"hash": "h2"}], ["x", {}, 3]])"));
    ASSERT_TRUE(list->entriesArray);
    ASSERT_EQ(list->entriesArray->size(), 4u);
    const auto& items = *list->entriesArray;
    EXPECT_FALSE(items[0]->isDeleted);
    EXPECT_EQ(items[0]->fileid, kit::Value("f1"));
    EXPECT_TRUE(items[0]->fileHash.isAbsent()); // the metadata has no "hash"
    EXPECT_TRUE(items[1]->isDeleted);
    EXPECT_EQ(items[1]->fileHash, kit::Value("gone"));
    EXPECT_EQ(items[2]->fileHash, kit::Value("h2"));
    EXPECT_TRUE(items[3]->isDeleted); // three elements
    // An object in place of a list gives no array at all.
    EXPECT_FALSE(Entries::createWithAttributes(json("{}"))->entriesArray);

    auto grants = ShareEntry::createWithAttributes(json(R"([{"id": 9, "agent_name": "a"}, 4])"));
    ASSERT_TRUE(grants->shareArray);
    ASSERT_EQ(grants->shareArray->size(), 2u);
    EXPECT_EQ((*grants->shareArray)[0]->share_id, kit::Value(9));
    // A non-object element still yields a record, just with absent fields.
    EXPECT_TRUE((*grants->shareArray)[1]->agent_name.isAbsent());
    EXPECT_FALSE(ShareEntry::createWithAttributes(json("{}"))->shareArray);
}

TEST(ServerRecords, DomainListMapsKeysToText)
{
    // "dnName" maps to name, the number in "timesid" becomes the text "12", and null becomes
    // nullopt.
    auto domains = HVDomain::listWithAttributes(json(R"([{"dnName": "Head office", "timesid": 12, "type": null}, {"domain": "d"}])"));
    ASSERT_EQ(domains.size(), 2u);
    EXPECT_EQ(domains[0]->name, "Head office");
    EXPECT_EQ(domains[0]->timeSid, "12");
    EXPECT_EQ(domains[0]->type, std::nullopt);
    EXPECT_EQ(domains[1]->domain, "d");
}

TEST(ErrorObject, ServerBodyAndMapFillingDiffer)
{
    auto body = ErrorInfo::createWithAttributes(json(R"({"type": "error", "code": 500, "message": "m", "request_id": "r"})"));
    EXPECT_EQ(body->type(), "error");
    EXPECT_EQ(body->code(), "500");
    EXPECT_EQ(body->message(), "m");
    EXPECT_EQ(body->requestId(), "r");
    // The description joins type, code and message and leaves out request_id.
    EXPECT_EQ(body->description(), "errorInfo : type = error,code = 500, message = m");
    // In the body form a missing code reads as the text "(null)", whereas the map form below gives
    // nullopt.
    EXPECT_EQ(ErrorInfo::createWithAttributes(json(R"({"type": "error"})"))->code(), "(null)");

    // The map form turns the number 13 into "13" and null into nullopt, and a non-object body
    // leaves code unset.
    auto mapped = ErrorInfo::createWithDataDic(json(R"({"code": 13, "message": "x", "state": null})"));
    EXPECT_EQ(mapped->code(), "13");
    EXPECT_EQ(mapped->state(), std::nullopt);
    EXPECT_EQ(mapped->type(), std::nullopt);
    EXPECT_EQ(ErrorInfo::createWithDataDic(json("[]"))->code(), std::nullopt);
}

TEST(TypedReplies, CopyingAReplyLeavesTheHttpResponseAndPayloadAlone)
{
    HttpResponse source;
    source.response = "{}";
    source.status_code = "500";
    source.errorInfo = ErrorInfo::errorInfoWithType("error", "1001", "t");
    source.URLResponse = kit::net::Response {};

    auto entryReply = EntryResponse::create();
    entryReply->setHttpResponse(source);
    EXPECT_EQ(entryReply->status_code, "500");
    EXPECT_EQ(entryReply->errorInfo, source.errorInfo);
    // The source's URLResponse is set but is not carried into the typed reply.
    EXPECT_FALSE(entryReply->URLResponse);
    ASSERT_TRUE(entryReply->entry); // a failed call still holds an empty entry
    EXPECT_TRUE(entryReply->entry->entryArray && entryReply->entry->entryArray->empty());
    EXPECT_TRUE(RevisionResponse::create()->revisions && RevisionResponse::create()->revisions->empty());

    auto plain = SessionResponse::responseWithHttpResponse(source);
    // The plain factory keeps the base class name and the raw body.
    EXPECT_EQ(plain->className(), "HttpResponse");
    EXPECT_EQ(plain->response, "{}");

    // Taking a reply over gives the same fields as copying it.
    HttpResponse taken = source;
    auto takingReply = EntryResponse::create();
    takingReply->setHttpResponse(std::move(taken));
    EXPECT_EQ(takingReply->response, "{}");
    EXPECT_EQ(takingReply->status_code, "500");
    EXPECT_EQ(takingReply->errorInfo, source.errorInfo);
    EXPECT_FALSE(takingReply->URLResponse);
}

TEST(TypedReplies, RegionJoinsProtocolAndDomain)
{
    struct Case {
        const char* body;
        kit::Value serverPath;
    };
    // serverPath is protocol and domain joined with nothing in between, so "a" and "b" give "ab".
    // If either part is missing, serverPath stays absent.
    const Case cases[] = {
        { R"({"protocol": "a", "domain": "b", "id": 3})", "ab" },
        { R"({"protocol": "http://", "domain": "127.0.0.1:9"})", "http://127.0.0.1:9" },
        { R"({"domain": "b"})", kit::Value() },
        { R"({"protocol": "http://"})", kit::Value() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto region = RegionResponse::create();
        region->setRegion(json(c.body));
        EXPECT_EQ(region->serverPath, c.serverPath);
    }
    auto region = RegionResponse::create();
    region->setRegion(json(R"({"protocol": "a", "domain": "b", "id": 3})"));
    // The "id" is kept as an integer.
    EXPECT_TRUE(region->regionId.isInteger());
}

TEST(TypedReplies, DomainConfigurationReadsTheSwitch)
{
    struct Case {
        const char* body;
        bool enabled;
    };
    // The switch is found whether it comes in a list or as a single object, and both "true" and
    // "1" turn it on. Another name, an empty list or a body that is not JSON leave it off.
    const Case cases[] = {
        { R"([{"name": "domain_login_enable", "value": "true"}])", true },
        { R"({"name": "domain_login_enable", "value": "1"})", true },
        { R"({"name": "domain_login_enable", "value": "false"})", false },
        { R"({"name": "other", "value": "true"})", false },
        { R"([])", false },
        { "not json", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        HttpResponse reply;
        reply.response = c.body;
        EXPECT_EQ(HVDomainConfigResponse::responseWithHttpResponse(reply)->isDomainLoginEnabled(), c.enabled);
    }
    HttpResponse failed;
    failed.response = R"({"name": "domain_login_enable", "value": "true"})";
    failed.errorInfo = ErrorInfo::create();
    // An errorInfo on the reply turns the switch off even when the body would turn it on.
    EXPECT_FALSE(HVDomainConfigResponse::responseWithHttpResponse(failed)->isDomainLoginEnabled());

    HttpResponse list;
    list.response = R"([{"dnName": "a"}, {"dnName": "b"}])";
    auto domains = HVDomainListResponse::responseWithHttpResponse(list);
    ASSERT_TRUE(domains->domainList);
    ASSERT_EQ(domains->domainList->size(), 2u);
    EXPECT_EQ((*domains->domainList)[1]->name, "b");
}

TEST(ReplyParsers, AcceptOnlyTheirShapes)
{
    // getEntry rejects non-objects and objects whose "type" is "error".
    EXPECT_EQ(HVNewSeverApi::getEntry(json("[1]")), nullptr);
    EXPECT_EQ(HVNewSeverApi::getEntry(json(R"({"type": "error"})")), nullptr);
    EXPECT_NE(HVNewSeverApi::getEntry(json(R"({"path": "/"})")), nullptr);

    auto failed = HVNewSeverApi::getErrorInfoArr(json(R"({"failed": [{"code": 13, "message": "x"}]})"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]->code(), "13");
    EXPECT_EQ(failed[0]->message(), "x");
    // A "failed" key that is not a list, or a body that is not an object, gives an empty result.
    EXPECT_TRUE(HVNewSeverApi::getErrorInfoArr(json(R"({"failed": "x"})")).empty());
    EXPECT_TRUE(HVNewSeverApi::getErrorInfoArr(json("[]")).empty());

    auto two = HVNewSeverApi::getDelivery(json(R"([{"code": "a"}, {"code": "b"}])"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 2u);
    EXPECT_FALSE(HVNewSeverApi::getDelivery(json(R"({"type": "error"})")));
    EXPECT_FALSE(HVNewSeverApi::getDelivery(json("3")));
    // A single delivery object is wrapped into a list of one.
    EXPECT_EQ(HVNewSeverApi::getDelivery(json(R"({"code": "a"})"))->size(), 1u);

    // A body that is not a list gives no revisions.
    EXPECT_TRUE(HVNewSeverApi::getRevisions(json(R"({"path": "/"})")).empty());
    EXPECT_EQ(HVNewSeverApi::getRevisions(json(R"([{"version": 1}, {"version": 2}])")).size(), 2u);

    auto commit = HVNewSeverApi::parseCommit(json(R"({"upload_id": "u", "needed_block": ["x", "y"]})"));
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->uploadId, kit::Value("u"));
    EXPECT_EQ(commit->neededBlock, (kit::Array { "x", "y" }));
    EXPECT_EQ(commit->entry, nullptr);
    // Even an error body gives a commit, not null, with an empty needed-block list.
    auto refused = HVNewSeverApi::parseCommit(json(R"({"type": "error"})"));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->neededBlock && refused->neededBlock->empty());

    // The search hits become children of an entry that has no path of its own.
    auto hits = HVNewSeverApi::getEntryFromSearchResult(json(R"({"search_result": [{"path": "/a"}, {"path": "/b"}]})"));
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->entryArray->size(), 2u);
    EXPECT_TRUE(hits->path.isAbsent());

    auto delta = HVNewSeverApi::getDeltaResponse(json(R"({"cursor": "c", "has_more": true, "entries": [["h", null]]})"));
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->cursor, kit::Value("c"));
    ASSERT_TRUE(delta->entrys && delta->entrys->entriesArray);
    EXPECT_EQ(delta->entrys->entriesArray->size(), 1u);
}

TEST(ReplyParsers, VersionFileIsReadFromTheReplyBytes)
{
    // With no data the version stays null, and the transport error is carried over to the reply.
    GetFileResponse withoutData;
    withoutData.errorInfo = ErrorInfo::errorInfoWithType("networkeError", "-1001", "timed out");
    auto empty = HVNewSeverApi::getVersionResponse(withoutData);
    EXPECT_EQ(empty->version, nullptr);
    EXPECT_EQ(empty->errorInfo, withoutData.errorInfo);

    GetFileResponse file;
    file.data = kit::Data::fromString(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>bundleVersion</key><string>2.0</string><key>forceUpdate</key><true/></dict></plist>)");
    auto version = HVNewSeverApi::getVersionResponse(file);
    ASSERT_TRUE(version->version);
    EXPECT_EQ(version->version->bundleVersion, kit::Value("2.0"));
    // The plist's true is read as the integer 1, just as a false in the binary form below reads as
    // 0.
    EXPECT_EQ(version->version->forceUpdate, kit::Value(1));

    // The server may send the same file in the binary form.
    auto binary = kit::PropertyList::serialize(kit::Dict { { "bundleVersion", "2.1" }, { "forceUpdate", false } },
        kit::PropertyList::Format::Binary);
    ASSERT_TRUE(binary.ok());
    file.data = kit::Data::fromString(binary.value());
    auto fromBinary = HVNewSeverApi::getVersionResponse(file);
    ASSERT_TRUE(fromBinary->version);
    EXPECT_EQ(fromBinary->version->bundleVersion, kit::Value("2.1"));
    EXPECT_EQ(fromBinary->version->forceUpdate, kit::Value(0));

    // Unreadable bytes still give a version object, with its fields absent.
    file.data = kit::Data::fromString("garbage");
    auto unreadable = HVNewSeverApi::getVersionResponse(file);
    ASSERT_TRUE(unreadable->version);
    EXPECT_TRUE(unreadable->version->bundleVersion.isAbsent());

    // A transport error maps to type "networkeError" and to the error number given as text.
    auto transport = HVNewSeverApi::getErrorHttpResponse(kit::makeError(-1004, "Could not connect to the server."));
    EXPECT_EQ(transport->type(), "networkeError");
    EXPECT_EQ(transport->code(), "-1004");
}

}

namespace {

TEST(ServerRecords, MapFilledRecordsHoldText)
{
    // These map-filled records hold text: the number 7 becomes "7", and null becomes nullopt.
    auto user = HVNewSeverApi::getUserInfo(kit::parseJson(R"({"user_id": 7, "used": 1024, "quota": null, "user_name": "Ann",
        "loginTime": "x"})").value());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid(), "7");
    EXPECT_EQ(user->used(), "1024");
    EXPECT_EQ(user->quota(), std::nullopt);
    EXPECT_EQ(user->userName(), "Ann");
    EXPECT_EQ(HVNewSeverApi::getUserInfo(kit::parseJson(R"({"type": "error"})").value()), nullptr);

    auto account = HVNewSeverApi::parseAccountInfo(kit::parseJson(R"({"ctime": 5, "name": "Co"})").value());
    ASSERT_TRUE(account);
    EXPECT_EQ(account->timeCreate(), "5");
    // Without a "domain" object both domain fields stay absent. Inside one, second_level keeps its
    // number kind, as the 2 checked below shows.
    EXPECT_TRUE(account->first_level_domain.isAbsent());
    EXPECT_TRUE(account->second_level_domain.isAbsent());
    auto withDomain = HVNewSeverApi::parseAccountInfo(
        kit::parseJson(R"({"domain": {"first_level": "a", "second_level": 2}})").value());
    EXPECT_EQ(withDomain->first_level_domain, kit::Value("a"));
    EXPECT_EQ(withDomain->second_level_domain, kit::Value(2));

    auto folder = HVNewSeverApi::folderInfo(kit::parseJson(R"({"dir_num": 2, "size": "1.5 MB"})").value());
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->dir_num(), "2");
    EXPECT_EQ(folder->size(), "1.5 MB");
}

}
