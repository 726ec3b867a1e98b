/*
 * Sends favourite (bookmark) requests, metadata reads and transfer statistics to the server
 * through one shared NetworkTools object. Each call builds a parameter dictionary and hands it to
 * send, usually with the facade's token under "S". send puts the parameters in the query of a GET
 * and in a form-encoded body for any other method. It then turns the reply into success with the
 * decoded JSON, or into failure with an error. Creating a favourite from a file record takes two
 * requests in a row: first the record's metadata, then the create call carrying that metadata as
 * its snapshot.
 */
#include "api/network_tools.h"

#include <mutex>
#include <utility>

#include "api/hv_net_work.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/record/hv_file_list_model.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/json.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"

namespace {

constexpr const char* kFormType = "application/x-www-form-urlencoded";

// Text values go out as they are; numbers and other kinds go out in their describe form.
std::string textOf(const kit::Value& value)
{
    if (const std::string* text = value.text())
        return *text;
    return kit::describe(value);
}

std::string encoded(const std::string& text)
{
    return HVUtil::stringByURLEncodingStringParameter(text).value_or("");
}

// Keys and values are each URL-encoded and joined with '&' in the dictionary's iteration order.
std::string queryOf(const kit::Dict& params)
{
    std::string query;
    for (const auto& [key, value] : params) {
        if (!query.empty())
            query += '&';
        query += encoded(key) + "=" + encoded(textOf(value));
    }
    return query;
}

// The characters a URL path may hold as they are; everything else is escaped.
std::string escapePath(const std::string& path)
{
    // '?', '#' and '%' are not kept, so a name like "a b?.txt" becomes "a%20b%3F.txt" and cannot
    // start a query or fragment inside the path.
    static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@/";
    static constexpr const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || (c && kKept.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The facade's token, made the empty text when there is none yet.
std::string token()
{
    auto facade = HVNetWork::shardstance();
    if (!facade->csrfString())
        facade->setCsrfString(std::string());
    return facade->csrfString().value_or("");
}

kit::Value identifierText(const kit::Value& value)
{
    // Numbers are turned into text before the emptiness check and encoding.
    return value.isNumber() ? kit::Value(kit::describe(value)) : value;
}

void setIfNotEmpty(kit::Dict& params, const char* key, const kit::Value& value)
{
    // Leaves the key out entirely when HVUtil::IsEmpty says the value is empty, so the server gets
    // no parameter rather than an empty one.
    if (!HVUtil::IsEmpty(value))
        params.set(key, value);
}

kit::Error missingEntry(const char* what)
{
    return kit::Error { -1, std::string("The favourite lacks ") + what, "NetworkTools" };
}

std::mutex g_sharedMutex; // guards g_shared

}

std::string NetworkTools::getBaseUrl()
{
    const kit::Value stored = kit::UserDefaults::standard().object("SEVERURL");
    // A stored address is used only when it is non-empty text. Otherwise the default server's host
    // is used, or the raw default address when no host can be taken from it.
    if (const std::string* text = stored.text(); text && !text->empty())
        return *text;
    return HVUnity::getHost(std::string(kHVDefaultServerAddress)).value_or(kHVDefaultServerAddress);
}

std::shared_ptr<NetworkTools> NetworkTools::shareNetworkTools()
{
    // The holder is allocated once and never deleted, so the instance survives static destruction;
    // the lock makes concurrent first calls create only one instance.
    static std::shared_ptr<NetworkTools>* shared = nullptr; // never destroyed: reached until exit
    std::scoped_lock lock(g_sharedMutex);
    if (!shared)
        shared = new std::shared_ptr<NetworkTools>(create());
    return *shared;
}

std::shared_ptr<NetworkTools> NetworkTools::create()
{
    return std::make_shared<NetworkTools>(Passkey {});
}

void NetworkTools::send(
    const std::string& method, const std::string& path, const kit::Dict& params, Success success, Failure failure)
{
    // A path containing "://" is taken as a full address; anything else is appended to the base
    // URL.
    const bool absolute = path.find("://") != std::string::npos;
    const std::string base = baseUrl();
    std::string url = absolute ? path : base + path;
    kit::net::Request request;
    request.method = method;
    request.timeout = kTimeout;
    const std::string query = queryOf(params);
    if (method == "GET") {
        // The query joins with '?', or with '&' when the address already has a '?'.
        if (!query.empty())
            url += (url.find('?') == std::string::npos ? "?" : "&") + query;
    } else {
        // Every method other than GET sends the parameters as a form body.
        request.headers.set("Content-Type", kFormType);
        request.body = kit::Data::fromString(query);
        request.freshConnection = true; // a favourite's change reaches the server at most once
    }
    // The session cookie stays with the server: an address elsewhere gets none.
    if (absolute && !HVSameOrigin(url, base))
        request.headers.set("Cookie", "");
    request.url = std::move(url);
    auto operation = kit::net::Operation::create(std::move(request));
    operation->setCompletion(
        [success, failure](kit::net::Operation& task) {
            // A missing response counts as status 0, and so as a failure.
            const int status = task.response() ? task.response()->statusCode : 0;
            // Anything outside 200 to 299 fails with code -1011 and the status in the message,
            // e.g. "Request failed: (404)"; the body is not read.
            if (status < 200 || status > 299) {
                if (failure)
                    failure(&task,
                        kit::Error { -1011, "Request failed: (" + std::to_string(status) + ")", "NSURLErrorDomain" });
                return;
            }
            const kit::Value& body = task.responseJson();
            // A non-empty body that does not parse as JSON fails with code 3840; an empty body
            // succeeds with an absent value.
            if (body.isAbsent() && !task.responseData().empty()) {
                if (failure)
                    failure(&task, kit::Error { 3840, "The reply is not JSON", "NSCocoaErrorDomain" });
                return;
            }
            if (success)
                success(task, body);
        },
        [failure](kit::net::Operation& task, const kit::Error& error) {
            if (failure)
                failure(&task, error);
        });
    operation->start();
}

void NetworkTools::getBookMarkList(const kit::Dict& paging, Success success, Failure failure)
{
    kit::Dict params { { "order", kit::Value(std::string("asc")) }, { "S", kit::Value(token()) } };
    // The caller's "page" is sent as n (default 50) and "index" as p (default 0).
    params.set("n", paging.contains("page") ? paging["page"] : kit::Value(std::int64_t(50)));
    params.set("p", paging.contains("index") ? paging["index"] : kit::Value(std::int64_t(0)));
    send("GET", "/v2/user/bookmark/list", params, std::move(success), std::move(failure));
}

void NetworkTools::getBookMarkListsuccess(Success success, Failure failure)
{
    // Sends the same list request with no n or p.
    kit::Dict params { { "order", kit::Value(std::string("asc")) }, { "S", kit::Value(token()) } };
    send("GET", "/v2/user/bookmark/list", params, std::move(success), std::move(failure));
}

void NetworkTools::getMetadataPath(const kit::Text& path, const kit::Value& pathType, const kit::Value& from,
    const kit::Value& neid, bool includeDeleted, const kit::Value& limit, const kit::Value& offset, bool withSeed,
    bool list, const kit::Value& contentType, const kit::Value& orderby, const kit::Value& sort,
    const kit::Value& prefixNeid, Success success, Failure failure)
{
    // The record path is appended to the fixed prefix and the whole path is escaped with
    // escapePath; the parameters go in the query, not in the path.
    const std::string fullPath = escapePath("/v2/metadata/nimbrel" + path.value_or(""));
    auto flag = [](bool on) { return kit::Value(std::string(on ? "true" : "false")); };
    // The three flags are always sent, as "true" or "false"; the other parameters are sent only
    // when they are not empty.
    kit::Dict params { { "include_deleted", flag(includeDeleted) }, { "with_seed", flag(withSeed) },
        { "list", flag(list) } };
    setIfNotEmpty(params, "path_type", pathType);
    setIfNotEmpty(params, "from", from);
    setIfNotEmpty(params, "neid", identifierText(neid));
    setIfNotEmpty(params, "limit", limit);
    setIfNotEmpty(params, "offset", offset);
    setIfNotEmpty(params, "content_type", contentType);
    setIfNotEmpty(params, "orderby", orderby);
    setIfNotEmpty(params, "sort", sort);
    setIfNotEmpty(params, "prefix_neid", identifierText(prefixNeid));
    params.set("S", kit::Value(token()));
    send("GET", fullPath, params, std::move(success), std::move(failure));
}

void NetworkTools::sendSnapshot(
    const std::string& path, kit::Dict item, const kit::Value& neid, Success success, Failure failure)
{
    // A favourite without its owner, its file or its content would be a broken row on the server.
    const kit::Text uid = HVLoginModel::shardStance()->usedId();
    // The user is checked before the neid, so a signed-out call reports the missing user even when
    // the neid is also missing.
    const char* missing = !uid ? "the signed-in user" : neid.isNothing() ? "a neid" : nullptr;
    if (missing) {
        if (failure)
            failure(nullptr, missingEntry(missing));
        return;
    }
    // Keys from item are set afterwards, so an item key named uid, type or neid replaces these.
    kit::Dict json { { "uid", kit::Value(*uid) }, { "type", kit::Value(std::string("1")) }, { "neid", neid } };
    for (const auto& [key, value] : item)
        json.set(key, value);
    auto text = kit::toJson(kit::Value(json), true);
    // A snapshot that cannot be written as JSON fails before any request is made.
    if (!text.ok()) {
        if (failure)
            failure(nullptr, missingEntry("a snapshot that can be written"));
        return;
    }
    // The JSON text travels as a single form field named json.
    kit::Dict params { { "json", kit::Value(text.value()) }, { "S", kit::Value(token()) } };
    send("POST", path, params, std::move(success), std::move(failure));
}

void NetworkTools::creatBookmark(
    const kit::Dict& snapshot, const std::shared_ptr<HVFileListModel>& filemodel, Success success, Failure failure)
{
    // A null record, or one without a neid, gives an absent neid, which sendSnapshot then checks.
    const kit::Text neid = filemodel ? filemodel->neid() : std::nullopt;
    sendSnapshot("/v2/user/bookmark/create", kit::Dict { { "snapshot", kit::Value(snapshot) } },
        neid ? kit::Value(*neid) : kit::Value(), std::move(success), std::move(failure));
}

void NetworkTools::createBookMarkWithFileModel(const std::shared_ptr<HVFileListModel>& fileModel,
    std::function<void(const kit::Value& bookmarkId, const std::optional<kit::Error>& error)> completion)
{
    if (!fileModel) {
        if (completion)
            completion(kit::Value(), kit::Error { -1, "fileModel is nil", "fileModel is nil" });
        return;
    }
    // The completion is shared by the failure handler of both steps and by the final success.
    auto done = std::make_shared<decltype(completion)>(std::move(completion));
    auto fail = [done](kit::net::Operation*, const kit::Error& error) {
        if (*done)
            (*done)(kit::Value(), error);
    };
    // The metadata callback holds self so that it can make the create call.
    auto self = sharedAs<NetworkTools>();
    auto optionalText = [](const kit::Text& text) { return text ? kit::Value(*text) : kit::Value(); };
    // The record's fileName is passed as the path, with type, from, neid and prefix_neid added
    // only when present; limit, offset, content type and order are left out.
    getMetadataPath(fileModel->fileName(), optionalText(fileModel->pathType()), optionalText(fileModel->from()),
        optionalText(fileModel->neid()), false, kit::Value(), kit::Value(), false, true, kit::Value(), kit::Value(),
        kit::Value(), optionalText(fileModel->prefix_neid()),
        [self, fileModel, done, fail](kit::net::Operation&, const kit::Value& body) {
            // A body that is not a dictionary gives an empty snapshot; "content" is dropped before
            // the snapshot is sent.
            kit::Dict snapshot = body.dict() ? *body.dict() : kit::Dict();
            snapshot.remove("content");
            self->creatBookmark(snapshot, fileModel,
                [done](kit::net::Operation&, const kit::Value& reply) {
                    // The new favourite's id is read from "id" in the reply; a reply that is not a
                    // dictionary gives an absent id with no error.
                    if (*done)
                        (*done)(reply.dict() ? (*reply.dict())["id"] : kit::Value(), std::nullopt);
                },
                fail);
        },
        fail);
}

void NetworkTools::createBookMarkWithNeid(const kit::Value& neid, Success success, Failure failure)
{
    // Sends only the neid and the token, without the snapshot that creatBookmark builds.
    kit::Dict params { { "neid", neid }, { "S", kit::Value(token()) } };
    send("POST", "/v2/user/bookmark/create", params, std::move(success), std::move(failure));
}

void NetworkTools::deleteBookmark(const kit::Value& bookmarkId, Success success, Failure failure)
{
    kit::Dict params { { "id", bookmarkId }, { "S", kit::Value(token()) } };
    // Deletion goes out as a GET with the id in the query.
    send("GET", "/v2/user/bookmark/delete", params, std::move(success), std::move(failure));
}

void NetworkTools::updateWithBookmarkId(const kit::Value& bookmarkId, const kit::Dict& snapshot,
    const kit::Value& neid, Success success, Failure failure)
{
    // Takes the same snapshot path as creatBookmark, with the favourite's id added to the JSON.
    sendSnapshot("/v2/user/bookmark/update",
        kit::Dict { { "snapshot", kit::Value(snapshot) }, { "id", bookmarkId } }, neid, std::move(success),
        std::move(failure));
}

void NetworkTools::recordTransfer(const kit::Dict& report)
{
    const kit::Text address = HVStatisticsBeaconAddress();
    // Without a beacon address nothing is sent.
    if (!address)
        return;
    kit::Dict params = report;
    auto model = HVLoginModel::shardStance();
    // The signed-in user and account ids replace any uid or aid already in the report.
    if (const kit::Text uid = model->usedId())
        params.set("uid", kit::Value(*uid));
    if (const kit::Text aid = model->accountId())
        params.set("aid", kit::Value(*aid));
    // The callbacks are empty, so the outcome is ignored. The address is absolute, so send's
    // same-origin check decides the Cookie header.
    send("GET", *address, params, {}, {});
}
