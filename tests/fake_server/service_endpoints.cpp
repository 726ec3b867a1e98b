// Block uploads and commits, whole-file upload and read, versions, share links, mail, push
// registration, the upload region, directory domains, the version file and video addresses.

#include <algorithm>
#include <ctime>

#include "fake_server/server_internal.h"
#include "fake_server/state_data.h"

namespace fake {

Service State::service() const
{
    // Returns a copy taken under the lock, so callers read a consistent snapshot without holding
    // it; every call copies the whole Service.
    std::scoped_lock lock(m_mutex);
    return m_data->service;
}

void State::updateService(const std::function<void(Service&)>& change)
{
    // The change runs while the state lock is held, so reads and writes inside one callback are
    // seen together.
    std::scoped_lock lock(m_mutex);
    change(m_data->service);
}

namespace {

Outgoing refusalReply(const Refusal& refusal)
{
    // The same fields as Reply::error, but with the fixed request_id "fake" instead of a counted
    // one.
    Json body { { "type", "error" }, { "code", refusal.code }, { "message", refusal.message }, { "state", refusal.status },
        { "request_id", "fake" } };
    return jsonReply(body, refusal.status);
}

std::vector<std::string> hashesOf(const ReceivedRequest& request)
{
    // Every "hashes[]" value in order, query values before body values, duplicates kept.
    std::vector<std::string> hashes;
    for (const auto& [key, value] : request.params()) {
        if (key == "hashes[]")
            hashes.push_back(value);
    }
    return hashes;
}

HeaderList paramsWithoutToken(const ReceivedRequest& request)
{
    auto params = request.params();
    // Every parameter named "S" is dropped before the rest are recorded.
    std::erase_if(params, [](const auto& item) { return item.first == "S"; });
    return params;
}

Outgoing hashQuery(State& state, const ReceivedRequest& request)
{
    // openUpload hands back a new upload id and the blocks the client still has to send.
    auto [uploadId, needed] = state.openUpload(hashesOf(request));
    return jsonReply(Json { { "upload_id", uploadId }, { "needed_block", needed } });
}

Outgoing blockUpload(State& state, const ReceivedRequest& request)
{
    auto uploadId = request.param("upload_id").value_or("");
    auto hash = request.param("hash").value_or("");
    // An unknown upload id is refused before the body is checked; an absent hash parameter is
    // passed on as an empty string.
    if (!state.knowsUpload(uploadId))
        return errorReply(400, "upload_id_invalid", "Unknown upload");
    if (request.bodyFile.empty())
        return errorReply(400, "invalid_argument", "The block has no body");
    if (auto refused = state.storeBlock(request.bodyFile, hash))
        return refusalReply(*refused);
    return jsonReply(Json { { "hash", hash }, { "bytes", request.bodySize } });
}

Outgoing commit(State& state, const ReceivedRequest& request, std::string_view rest, const Account& account)
{
    // bytes must parse as an integer; overwrite is on only for the exact text "true", and an
    // absent parameter compares unequal.
    auto bytes = parseInteger(request.param("bytes").value_or(""));
    if (!bytes)
        return errorReply(400, "invalid_argument", "bytes missing");
    auto result = state.commitUpload(paramOr(request, "path_type", "self"), rest, hashesOf(request), *bytes,
        request.param("parent_rev").value_or(""), request.param("overwrite") == "true", account.displayName);
    if (!result)
        return refusalReply(*result.refusal);
    return jsonReply(Json { { "metadata", entryJson(state, *result.node) } });
}

// A file's bytes from `first` on, generated or read from the store as they go out.
Outgoing content(State& state, const Node& file)
{
    // The node is captured by value and outlives this call, but state is captured by reference, so
    // the State must outlive the stream.
    Outgoing reply;
    reply.headers.emplace_back("Content-Type", "application/octet-stream");
    reply.streamed = true;
    reply.streamLength = std::uint64_t(file.size);
    reply.generate = [&state, file](std::uint64_t offset, char* out, std::size_t count) {
        state.readContent(file, offset, out, count);
    };
    return reply;
}

Json revisionJson(const State& state, const Node& version, bool current)
{
    // The caller passes current only for the first entry of the list, which is then marked
    // "current" and the rest "update".
    auto entry = entryJson(state, version);
    entry["version"] = version.version;
    entry["user"] = version.user;
    entry["op"] = current ? "current" : "update";
    return entry;
}

Json shareLinkJson(const ShareLink& link, const std::string& baseUrl)
{
    // A link without an expiry reads "-1", as the service writes it.
    const std::string expiration = link.expiration.empty() ? "-1" : link.expiration;
    // has_password follows from a non-empty password, the url is the base plus "/link/" plus the
    // code, and is_open_watermark is always false.
    return Json { { "code", link.code }, { "description", link.description }, { "expiration", expiration },
        { "mode", link.mode }, { "path", link.path }, { "has_password", !link.password.empty() },
        { "password", link.password }, { "url", baseUrl + "/link/" + link.code }, { "mtime", serverTime(link.created) },
        { "user_slug", link.user }, { "neid", link.neid }, { "is_checked_watermark", link.watermark },
        { "is_open_watermark", false } };
}

std::string hostOf(const ReceivedRequest& request)
{
    auto host = request.header("Host");
    return host.empty() ? "127.0.0.1" : host;
}

Outgoing createShareLink(State& state, const ReceivedRequest& request, std::string_view rest, const Account& account)
{
    auto space = paramOr(request, "path_type", "self");
    auto node = state.node(space, rest);
    if (!node)
        return errorReply(404, "nameentry_not_exist", "No such file or folder");
    // mode is required; password, description and expiration default to empty strings.
    auto mode = request.param("mode").value_or("");
    if (mode.empty())
        return errorReply(400, "invalid_argument", "mode is required");
    ShareLink link;
    link.pathType = space;
    // The stored path is the node's own, so later lookups by the normalized request path find it.
    link.path = node->path;
    link.neid = node->neid;
    link.mode = mode;
    link.password = request.param("password").value_or("");
    link.description = request.param("description").value_or("");
    link.expiration = request.param("expiration").value_or("");
    link.watermark = request.param("is_checked_watermark") == "true";
    link.created = std::time(nullptr);
    link.user = account.userName;
    // An item has one link: creating it again (with new settings) replaces the old one.
    state.updateService([&](Service& service) {
        // Removal and the new code happen under one lock: with nextShareCode 7 the link gets "L7"
        // and the counter moves to 8.
        std::erase_if(service.shareLinks, [&](const ShareLink& old) { return old.pathType == space && old.path == link.path; });
        link.code = std::string("L").append(std::to_string(service.nextShareCode++));
        service.shareLinks.push_back(link);
    });
    // link is captured by reference above, so the reply carries the code assigned inside the
    // callback.
    return jsonReply(shareLinkJson(link, "http://" + hostOf(request)));
}

Outgoing shareLinksOf(State& state, const ReceivedRequest& request, std::string_view rest, bool remove)
{
    auto space = paramOr(request, "path_type", "self");
    // Normalized so it compares equal to the stored link paths.
    auto path = normalizePath(rest);
    if (!state.node(space, path))
        return errorReply(404, "nameentry_not_exist", "No such file or folder");
    Json links = Json::array();
    state.updateService([&](Service& service) {
        // Links are collected before any removal, so a delete reply lists the links it removed;
        // deleting from an item with no links still returns an empty array.
        for (const auto& link : service.shareLinks) {
            if (link.pathType == space && link.path == path)
                links.push_back(shareLinkJson(link, "http://" + hostOf(request)));
        }
        if (remove)
            std::erase_if(service.shareLinks, [&](const ShareLink& l) { return l.pathType == space && l.path == path; });
    });
    // Reading the link of an item that has none is refused.
    if (!remove && links.empty())
        return errorReply(404, "delivery_not_exist", "The item has no share link");
    return jsonReply(links);
}

Outgoing batchDeleteShareLinks(State& state, const ReceivedRequest& request)
{
    // Only the first "codes[]" parameter is read, and its value is split on commas: "L1,,L3"
    // yields L1 and L3, and an empty value yields nothing.
    auto codes = request.param("codes[]").value_or("");
    std::vector<std::string> wanted;
    for (std::size_t start = 0; start <= codes.size();) {
        auto comma = codes.find(',', start);
        auto code = codes.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!code.empty())
            wanted.push_back(code);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    std::size_t removed = 0;
    state.updateService([&](Service& service) {
        // Removes every link whose code was asked for; unknown codes are ignored, and the reply
        // reports how many went.
        removed = std::erase_if(service.shareLinks, [&](const ShareLink& link) {
            return std::find(wanted.begin(), wanted.end(), link.code) != wanted.end();
        });
    });
    return jsonReply(Json { { "success", true }, { "deleted", removed } });
}

// A property list of text values, for the version file.
std::string versionPlist(const std::vector<std::pair<std::string, std::string>>& items)
{
    // Only &, < and > are escaped, which is enough for text inside the key and string elements.
    auto escape = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
            }
        }
        return out;
    };
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    // Each pair becomes a key element followed by a string element, in the list's order.
    for (const auto& [key, value] : items)
        plist += "\t<key>" + escape(key) + "</key>\n\t<string>" + escape(value) + "</string>\n";
    plist += "</dict>\n</plist>\n";
    return plist;
}

Outgoing domainConfig(const State& state)
{
    // A one-entry array whose value is the text "true" or "false", not a JSON boolean.
    return jsonReply(Json::array(
        { Json { { "name", "domain_login_enable" }, { "value", state.service().domainLoginEnabled ? "true" : "false" } } }));
}

Outgoing domainList(const State& state)
{
    Json list = Json::array();
    for (const auto& domain : state.service().domains) {
        Json item = Json::object();
        // Each domain's pairs become fields of one object; for a repeated key the later value
        // overwrites the earlier.
        for (const auto& [key, value] : domain)
            item[key] = value;
        list.push_back(item);
    }
    return jsonReply(list);
}

Outgoing authUpload(State& state, const ReceivedRequest& request, std::string_view rest)
{
    auto space = paramOr(request, "path_type", "self");
    auto node = state.node(space, rest);
    // When the path does not exist yet, its parent folder answers instead, so an upload target
    // that is still absent can be authorized.
    if (!node)
        node = state.node(space, parentPath(normalizePath(rest)));
    if (!node)
        return errorReply(404, "nameentry_not_exist", "No such folder");
    auto body = entryJson(state, *node);
    // The reply is the entry's JSON with the configured upload region added.
    body["region"] = state.service().authUploadRegion;
    return jsonReply(body);
}

}

std::optional<Outgoing> serveService(State& state, const ReceivedRequest& request, const Conditions& conditions)
{
    const auto& method = request.method;
    const auto& path = request.path;

    // The version file needs no session.
    if (method == "GET" && path.ends_with("_version.plist")) {
        auto reply = Outgoing::from(Reply { 200, { { "Content-Type", "application/xml" } }, versionPlist(state.service().versionInfo) });
        return reply;
    }

    // signedInUser gives either the account or a ready refusal; the refusal goes back as it is,
    // and serve only runs with an account.
    auto withUser = [&](auto&& serve) -> Outgoing {
        auto user = signedInUser(state, request, conditions);
        if (auto* refused = std::get_if<Outgoing>(&user))
            return std::move(*refused);
        return serve(std::get<Account>(user));
    };

    if (method == "POST") {
        if (auto rest = under(path, "/v2/commit_chunked_upload/commit/nimbrel")) {
            // Nothing after the prefix makes this the hash query that opens an upload; any path
            // after it commits to that path.
            if (*rest == "/")
                return withUser([&](const Account&) { return hashQuery(state, request); });
            return withUser([&](const Account& account) { return commit(state, request, *rest, account); });
        }
        if (path == "/v2/chunked_upload")
            return withUser([&](const Account&) { return blockUpload(state, request); });
        if (auto rest = under(path, "/v2/files/nimbrel")) {
            return withUser([&](const Account& account) {
                if (request.bodyFile.empty())
                    return errorReply(400, "invalid_argument", "The file has no body");
                // A whole-file upload needs a stored body; parent_rev defaults to an empty string.
                auto result = state.putFile(paramOr(request, "path_type", "self"), *rest, request.bodyFile,
                    request.param("parent_rev").value_or(""), account.displayName);
                return result ? jsonReply(entryJson(state, *result.node)) : refusalReply(*result.refusal);
            });
        }
        if (auto rest = under(path, "/v2/restore/nimbrel")) {
            return withUser([&](const Account&) {
                // rev is required; an empty value still counts as given.
                auto rev = request.param("rev");
                if (!rev)
                    return errorReply(400, "invalid_argument", "rev is required");
                auto result = state.restoreRevision(paramOr(request, "path_type", "self"), *rest, *rev);
                return result ? jsonReply(entryJson(state, *result.node)) : refusalReply(*result.refusal);
            });
        }
        if (auto rest = under(path, "/v2/delivery/create/nimbrel"))
            return withUser([&](const Account& account) { return createShareLink(state, request, *rest, account); });
        if (auto rest = under(path, "/v2/delivery/delete/nimbrel"))
            return withUser([&](const Account&) { return shareLinksOf(state, request, *rest, true); });
        if (path == "/v2/delivery/batch_delete")
            return withUser([&](const Account&) { return batchDeleteShareLinks(state, request); });
        // Both paths are accepted; the mail is only recorded in the service, with the S parameter
        // removed.
        if (path == "/v2/mail/sendlink" || path == "//mail/sendlink") {
            return withUser([&](const Account&) {
                state.updateService([&](Service& service) { service.mails.push_back(paramsWithoutToken(request)); });
                return jsonReply(Json { { "success", true } });
            });
        }
        if (path == "/v2/mobile/add" || path == "/v2/mobile/delete") {
            return withUser([&](const Account&) {
                // Add and delete go to separate lists, so both can be inspected afterwards.
                bool adding = path == "/v2/mobile/add";
                state.updateService([&](Service& service) {
                    (adding ? service.pushAdded : service.pushRemoved).push_back(paramsWithoutToken(request));
                });
                return jsonReply(Json::object());
            });
        }
    }
    if (method == "GET") {
        if (auto rest = under(path, "/v2/files/nimbrel")) {
            return withUser([&](const Account&) {
                // Looks the file up only in the "self" space; folders and unknown paths give 404.
                auto file = state.node("self", *rest);
                if (!file || file->isDir)
                    return errorReply(404, "nameentry_not_exist", "No such file");
                return content(state, *file);
            });
        }
        if (auto rest = under(path, "/v2/revisions/nimbrel")) {
            return withUser([&](const Account&) {
                auto versions = state.revisions(paramOr(request, "path_type", "self"), *rest);
                if (versions.empty())
                    return errorReply(404, "nameentry_not_exist", "No such file");
                // An absent or unparsable rev_limit means all versions, and zero or a negative
                // limit gives an empty list: with five versions and rev_limit=2, entries 0 and 1
                // are listed and entry 0 is marked current.
                auto limit = parseInteger(request.param("rev_limit").value_or("")).value_or(std::int64_t(versions.size()));
                Json list = Json::array();
                for (std::size_t i = 0; i < versions.size() && std::int64_t(i) < limit; ++i)
                    list.push_back(revisionJson(state, versions[i], i == 0));
                return jsonReply(list);
            });
        }
        if (auto rest = under(path, "/v2/delivery/get/nimbrel"))
            return withUser([&](const Account&) { return shareLinksOf(state, request, *rest, false); });
        if (auto rest = under(path, "/v2/fileops/auth_upload/nimbrel"))
            return withUser([&](const Account&) { return authUpload(state, request, *rest); });
        if (path == "/v2/region/get") {
            return withUser([&](const Account&) {
                auto service = state.service();
                // An empty configured domain falls back to the request's Host; id, name and weight
                // are fixed.
                auto domain = service.regionDomain.empty() ? hostOf(request) : service.regionDomain;
                return jsonReply(Json { { "domain", domain }, { "id", 1 }, { "name", "local" },
                    { "protocol", service.regionProtocol }, { "weight", 1 } });
            });
        }
        // Only the domain_login_enable name is served here; any other name falls through to
        // nullopt.
        if (path == "/v2/config/get" && request.param("name") == "domain_login_enable")
            return withUser([&](const Account&) { return domainConfig(state); });
        if (path == "/v2/ad/get_domains")
            return withUser([&](const Account&) { return domainList(state); });
        if (path == "/v2/preview_router" && request.param("type") == "av") {
            return withUser([&](const Account&) {
                auto target = state.service().videoTarget;
                // No target gives a 200 with an empty object; otherwise a 302 points at the
                // target.
                if (target.empty())
                    return jsonReply(Json::object());
                auto reply = Outgoing::from(Reply { 302, { { "Location", target } }, {} });
                return reply;
            });
        }
    }
    // No route in this file matched; other handlers can try the request.
    return std::nullopt;
}

}
