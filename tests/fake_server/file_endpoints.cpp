// File operations, search, the change list, folder totals, the enterprise sign-in, password
// change, display configuration, extra metadata and account information.

#include <algorithm>

#include "fake_server/server_internal.h"

namespace fake {

namespace {

// Builds the error object that Reply::error documents, with "state" repeating the HTTP status and
// a fixed "request_id". For example, Refusal { 412, "share_confirm", ... } answers 412 with
// "state": 412.
Outgoing refusalReply(const Refusal& refusal)
{
    Json body;
    body["type"] = "error";
    body["code"] = refusal.code;
    body["message"] = refusal.message;
    body["state"] = refusal.status;
    body["request_id"] = "fake";
    return jsonReply(body, refusal.status);
}

// A result holding a node answers 200 with that node's entry. Otherwise it answers with the
// refusal, so each failed TreeResult from State must carry one.
Outgoing treeReply(const State& state, const TreeResult& result)
{
    if (!result)
        return refusalReply(*result.refusal);
    return jsonReply(entryJson(state, *result.node));
}

// Strings pass as they are and integers are printed in decimal, so a path_type of 1 gives "1".
// Null, missing, boolean and floating values give `fallback`. A JSON true for "ignore_share"
// therefore reads as "", and only the string "true" turns the flag on.
std::string textOf(const Json& value, std::string_view fallback = {})
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer())
        return std::to_string(value.get<std::int64_t>());
    return std::string(fallback);
}

// textOf's fallback covers only a missing or non-text "path_type". An explicit "" comes back as
// "", which this line maps to "self" as well.
std::string spaceOf(const Json& item)
{
    auto space = textOf(item.value("path_type", Json()), "self");
    return space.empty() ? "self" : space;
}

// The "json" form parameter of a batch call; nullopt when it is not a JSON object.
std::optional<Json> batchBody(const ReceivedRequest& request)
{
    // param() looks in the query and then in a form-encoded body, so the batch JSON may arrive
    // either way.
    auto text = request.param("json");
    if (!text)
        return std::nullopt;
    // The third argument, false, makes malformed text give a discarded value instead of throwing,
    // so bad input ends in a 400 and never in an exception.
    auto body = Json::parse(*text, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return std::nullopt;
    return body;
}

Outgoing badRequest(std::string message)
{
    return errorReply(400, "invalid_argument", std::move(message));
}

// The item's "path" is copied as sent, not normalised, so a client can match each failure to its
// own input.
Json failedItem(const Json& item, const Refusal& refusal)
{
    Json failed;
    failed["type"] = "error";
    failed["code"] = refusal.code;
    failed["message"] = refusal.message;
    failed["state"] = refusal.status;
    failed["path"] = textOf(item.value("path", Json()));
    return failed;
}

// Batches answer 200 even when every item fails. An empty "failed" array means all of them
// succeeded.
Outgoing batchReply(const Json& failed)
{
    Json body;
    body["failed"] = failed;
    return jsonReply(body);
}

// A shared item among the batch's items asks for confirmation of the whole batch.
std::optional<Outgoing> confirmShared(const State& state, const Json& items, bool ignoreShare, const char* verb)
{
    // The scan runs over every item before any is touched, so a 412 leaves the tree unchanged. It
    // stops at the first shared item.
    if (ignoreShare)
        return std::nullopt;
    for (const auto& item : items) {
        if (state.hasShared(spaceOf(item), textOf(item.value("path", Json()))))
            return refusalReply(Refusal { 412, "share_confirm",
                std::string("A shared item is among them; ") + verb + " it ends the sharing. Go on?" });
    }
    return std::nullopt;
}

Outgoing batchDelete(State& state, const ReceivedRequest& request)
{
    auto body = batchBody(request);
    if (!body || !body->contains("pathes") || !(*body)["pathes"].is_array())
        return badRequest("pathes missing");
    const Json& items = (*body)["pathes"];
    // ignore_share is compared as text; see textOf.
    bool ignoreShare = textOf(body->value("ignore_share", Json())) == "true";
    if (auto confirm = confirmShared(state, items, ignoreShare, "deleting"))
        return *confirm;
    Json failed = Json::array();
    for (const auto& item : items) {
        // Passes true for ignoreShare because confirmation was settled for the whole batch above.
        // Items are removed one at a time, so earlier successes stay when a later item fails.
        auto result = state.remove(spaceOf(item), textOf(item.value("path", Json())), true);
        if (!result)
            failed.push_back(failedItem(item, *result.refusal));
    }
    return batchReply(failed);
}

// Purging asks no share confirmation. Each item goes to State::purge, which removes deleted items
// for good.
Outgoing batchPurge(State& state, const ReceivedRequest& request)
{
    auto body = batchBody(request);
    if (!body || !body->contains("pathes") || !(*body)["pathes"].is_array())
        return badRequest("pathes missing");
    Json failed = Json::array();
    for (const auto& item : (*body)["pathes"]) {
        auto result = state.purge(spaceOf(item), textOf(item.value("path", Json())));
        if (!result)
            failed.push_back(failedItem(item, *result.refusal));
    }
    return batchReply(failed);
}

// Batch move and copy: every item into the destination folder under its own name.
Outgoing batchTransfer(State& state, const ReceivedRequest& request, bool moving)
{
    auto body = batchBody(request);
    if (!body || !body->contains("from") || !(*body)["from"].is_array() || !body->contains("to")
        || !(*body)["to"].is_object())
        return badRequest("from or to missing");
    const Json& items = (*body)["from"];
    const Json& to = (*body)["to"];
    auto toSpace = spaceOf(to);
    // The destination folder is normalised once and then reused as the prefix for every item.
    auto toFolder = normalizePath(textOf(to.value("path", Json())));
    bool ignoreShare = textOf(body->value("ignore_share", Json())) == "true";
    // Only moves ask for share confirmation; copies never do.
    if (moving) {
        if (auto confirm = confirmShared(state, items, ignoreShare, "moving"))
            return *confirm;
    }
    Json failed = Json::array();
    for (const auto& item : items) {
        auto path = textOf(item.value("path", Json()));
        // Each item keeps its own name inside the destination. For example, "/Docs/a.txt" with a
        // "to" path of "/Archive" becomes "/Archive/a.txt".
        auto target = normalizePath(toFolder + "/" + lastComponent(normalizePath(path)));
        auto result = moving ? state.move(spaceOf(item), path, toSpace, target, true)
                             : state.copy(spaceOf(item), path, toSpace, target);
        if (!result)
            failed.push_back(failedItem(item, *result.refusal));
    }
    return batchReply(failed);
}

// Both paths are required and missing path types default to "self". to_path is the item's full new
// path, so a rename is a move within the same folder.
Outgoing move(State& state, const ReceivedRequest& request)
{
    auto fromPath = request.param("from_path");
    auto toPath = request.param("to_path");
    if (!fromPath || !toPath)
        return badRequest("from_path and to_path are required");
    // An absent ignore_share gives nullopt, which never equals "true", so the share check stays
    // on.
    return treeReply(state,
        state.move(paramOr(request, "from_path_type", "self"), *fromPath, paramOr(request, "to_path_type", "self"),
            *toPath, request.param("ignore_share") == "true"));
}

// `rest` is the folder path after the route prefix. An unknown folder answers 404 before the query
// is looked at.
Outgoing search(State& state, const ReceivedRequest& request, std::string_view rest)
{
    auto space = paramOr(request, "path_type", "self");
    auto folder = state.node(space, rest);
    if (!folder)
        return errorReply(404, "nameentry_not_exist", "No such folder");
    Json hits = Json::array();
    // A missing or empty query still answers 200 with the folder's entry and an empty hit list.
    if (auto query = request.param("query"); query && !query->empty()) {
        for (const auto& hit : state.search(space, rest, *query))
            hits.push_back(entryJson(state, hit));
    }
    auto body = entryJson(state, *folder);
    body["content"] = hits;
    // The same hits go under both "content" and "search_result".
    body["search_result"] = hits;
    return jsonReply(body);
}

Outgoing delta(State& state, const ReceivedRequest& request, std::string_view rest)
{
    auto space = paramOr(request, "path_type", "self");
    auto cursorText = request.param("cursor").value_or("");
    Json entries = Json::array();
    bool reset = cursorText.empty();
    // An absent or empty cursor means a reset: the whole subtree is listed instead of changes.
    if (reset) {
        // No cursor: everything under the folder, as a fresh start.
        std::vector<Node> pending = state.children(space, rest);
        // Walks depth-first with a stack: the last child pushed is popped first, so entries come
        // out in neither name nor tree order. The folder `rest` itself is not listed, only what
        // lies under it.
        while (!pending.empty()) {
            Node node = pending.back();
            pending.pop_back();
            entries.push_back(Json::array({ node.path, entryJson(state, node) }));
            if (node.isDir) {
                auto more = state.children(space, node.path);
                pending.insert(pending.end(), more.begin(), more.end());
            }
        }
    } else {
        // The cursor must be an integer from 0 up to the latest cursor. If the latest is 7, "7"
        // gives no entries and "8" or "-1" gives 400.
        auto cursor = parseInteger(cursorText);
        if (!cursor || *cursor < 0 || *cursor > state.changeCursor())
            return badRequest("unknown cursor");
        for (const auto& change : state.changesSince(*cursor, space, rest)) {
            // A deleted change, or a path with no live item now, is paired with null instead of an
            // entry.
            auto node = change.deleted ? std::nullopt : state.node(space, change.path);
            entries.push_back(Json::array({ change.path, node ? entryJson(state, *node) : Json(nullptr) }));
        }
    }
    Json body;
    // The reply always carries the latest cursor, as text. has_more is always false, so one reply
    // holds everything.
    body["cursor"] = std::to_string(state.changeCursor());
    body["has_more"] = false;
    body["reset"] = reset;
    body["count"] = entries.size();
    body["entries"] = std::move(entries);
    return jsonReply(body);
}

// Totals cover the folder's whole subtree. "owner" is the signed-in account's display name, not
// the folder's creator.
Outgoing folderInfo(State& state, const ReceivedRequest& request, std::string_view rest, const Account& account)
{
    auto totals = state.folderTotals(paramOr(request, "path_type", "self"), rest);
    if (!totals)
        return errorReply(404, "nameentry_not_exist", "No such folder");
    Json body;
    body["dir_num"] = totals->folders;
    body["file_num"] = totals->files;
    body["size"] = sizeText(totals->bytes);
    body["mtime"] = serverTime(totals->modified);
    body["owner"] = account.displayName;
    return jsonReply(body);
}

// The items are neids, as numbers or as {"neid": n} objects; the reply lists, under
// "comments", each live item with whether it is open in the online editor.
Outgoing extraMetadata(State& state, const ReceivedRequest& request)
{
    // A missing "json" parameter parses as "", which fails and gives 400.
    auto list = Json::parse(request.param("json").value_or(""), nullptr, false);
    if (list.is_discarded() || !list.is_array())
        return badRequest("json must be a list of neids");
    Json comments = Json::array();
    for (const auto& item : list) {
        // An item that is an object with "neid" contributes that field. Any other item is read as
        // the neid itself, so an object without "neid" is skipped further down.
        const Json& neid = item.is_object() && item.contains("neid") ? item["neid"] : item;
        std::optional<std::int64_t> id;
        if (neid.is_number_integer())
            id = neid.get<std::int64_t>();
        else if (neid.is_string())
            id = parseInteger(neid.get<std::string>());
        // Items that are neither integers nor parseable strings are skipped without an error.
        if (!id)
            continue;
        // nodeById leaves deleted items out by default, so items in the recycle bin are missing
        // from "comments".
        if (auto node = state.nodeById(*id)) {
            Json comment;
            comment["neid"] = node->neid;
            comment["beingEdited"] = node->beingEdited;
            comments.push_back(comment);
        }
    }
    return jsonReply(Json { { "comments", comments } });
}

// Fixed company values, except contact, email, mobile and default_user_quota, which come from the
// account.
Json accountRecord(const Account& account)
{
    Json body;
    body["_id"] = 1;
    body["complete_trial_task"] = true;
    body["company"] = "Example Company";
    body["contact"] = account.displayName;
    body["ctime"] = serverTime(0);
    body["default_user_quota"] = account.quota;
    body["description_en"] = "";
    body["email"] = account.email;
    body["etime"] = serverTime(4102444800);
    body["industry"] = "";
    body["mobile"] = account.mobile;
    body["mtime"] = serverTime(0);
    body["name"] = "example";
    body["name_en"] = "Example";
    body["phone"] = "";
    body["scale"] = 100;
    body["status"] = 1;
    body["stime"] = serverTime(0);
    body["type"] = "company";
    body["website"] = "";
    body["domain"] = Json { { "first_level", "example" }, { "second_level", "files" } };
    return body;
}

// Items keep State::displayConfig's order, and each carries configId 0.
Outgoing displayConfig(const State& state)
{
    Json content = Json::array();
    for (const auto& [name, value] : state.displayConfig())
        content.push_back(Json { { "configId", 0 }, { "name", name }, { "value", value } });
    return jsonReply(Json { { "content", content } });
}

// An unknown user and a wrong password get the same 401. The new session id goes in the JSON body
// under the session cookie's name, not in a Set-Cookie header.
Outgoing enterpriseSignIn(State& state, const ReceivedRequest& request)
{
    auto account = state.account(request.param("username").value_or(""));
    if (!account || account->password != request.param("password").value_or(""))
        return errorReply(401, "login:wrong_password", "Wrong user name or password");
    auto body = userRecord(*account);
    body[std::string(kSessionCookie)] = state.openSession(account->userId);
    return jsonReply(body);
}

}

// Returns nullopt when no route here matches, so the caller can try other route groups. The
// sign-in route is checked first because it is the only one without a session.
std::optional<Outgoing> serveFileOps(State& state, const ReceivedRequest& request, const Conditions& conditions)
{
    const auto& method = request.method;
    const auto& path = request.path;

    if (method == "POST" && path == "/oauth/callback")
        return enterpriseSignIn(state, request);

    // Every other route runs through signedInUser. A refusal from it (an Outgoing) is returned
    // unchanged, and the handler runs only with an Account.
    auto withUser = [&](auto&& serve) -> Outgoing {
        auto user = signedInUser(state, request, conditions);
        if (auto* refused = std::get_if<Outgoing>(&user))
            return std::move(*refused);
        return serve(std::get<Account>(user));
    };

    if (method == "POST") {
        if (path == "/v2/user/password/set") {
            return withUser([&](const Account& account) {
                if (!state.changePassword(account.userId, request.param("old_password").value_or(""),
                        request.param("password").value_or("")))
                    return errorReply(400, "password:wrong_old_password", "The old password is wrong");
                // Reads the account again after the change so the reply shows the stored record.
                return jsonReply(userRecord(*state.accountById(account.userId)));
            });
        }
        if (auto rest = under(path, "/v2/delta/nimbrel"))
            return withUser([&](const Account&) { return delta(state, request, *rest); });
        if (auto rest = under(path, "/v2/fileops/create_folder/nimbrel"))
            return withUser([&](const Account&) {
                return treeReply(state, state.createFolder(paramOr(request, "path_type", "self"), *rest));
            });
        if (auto rest = under(path, "/v2/fileops/delete/nimbrel"))
            return withUser([&](const Account&) {
                return treeReply(state,
                    state.remove(paramOr(request, "path_type", "self"), *rest, request.param("ignore_share") == "true"));
            });
        if (auto rest = under(path, "/v2/fileops/undelete/nimbrel"))
            return withUser([&](const Account&) {
                return treeReply(state, state.undelete(paramOr(request, "path_type", "self"), *rest));
            });
        if (path == "/v2/fileops/batch_delete")
            return withUser([&](const Account&) { return batchDelete(state, request); });
        if (path == "/v2/fileops/batch_purge")
            return withUser([&](const Account&) { return batchPurge(state, request); });
        if (path == "/v2/fileops/batch_move")
            return withUser([&](const Account&) { return batchTransfer(state, request, true); });
        if (path == "/v2/fileops/batch_copy")
            return withUser([&](const Account&) { return batchTransfer(state, request, false); });
        if (path == "/v2/fileops/move")
            return withUser([&](const Account&) { return move(state, request); });
        if (path == "/v2/extra_metadata")
            return withUser([&](const Account&) { return extraMetadata(state, request); });
    }
    if (method == "GET") {
        if (auto rest = under(path, "/v2/search/nimbrel"))
            return withUser([&](const Account&) { return search(state, request, *rest); });
        if (auto rest = under(path, "/v2/info/nimbrel"))
            return withUser([&](const Account& account) { return folderInfo(state, request, *rest, account); });
        if (path == "/v2/account/info/get")
            return withUser([&](const Account& account) { return jsonReply(accountRecord(account)); });
        // A request with a "name" parameter falls through to nullopt here and is left for other
        // routes.
        if (path == "/v2/config/get" && !request.param("name"))
            return withUser([&](const Account&) { return displayConfig(state); });
    }
    return std::nullopt;
}

}
