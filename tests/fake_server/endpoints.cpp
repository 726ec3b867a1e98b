// The service's endpoints that the fake server answers itself.

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cctype>
#include <ctime>
#include <variant>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "fake_server/server_internal.h"

namespace fake {


// Serialises the JSON body into a reply with the given status.
Outgoing jsonReply(const Json& body, int status)
{
    return Outgoing::from(Reply::json(body.dump(), status));
}

Outgoing errorReply(int status, std::string code, std::string message)
{
    return Outgoing::from(Reply::error(status, std::move(code), std::move(message)));
}

// The whole text must be a decimal integer: an empty text, "12a" or a value out of the int64 range
// gives nullopt, while "-5" gives -5.
std::optional<std::int64_t> parseInteger(std::string_view text)
{
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A missing or empty parameter gives the fallback, so "offset=" counts as 0.
std::string paramOr(const ReceivedRequest& request, std::string_view name, std::string fallback)
{
    auto value = request.param(name);
    return value && !value->empty() ? *value : fallback;
}

// UTC with a fixed +00:00 suffix: 0 gives "1970-01-01T00:00:00+00:00".
std::string serverTime(std::int64_t seconds)
{
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts {};
    gmtime_r(&time, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &parts);
    return text;
}

// "<number> <unit>", one decimal where it matters ("512 B", "1.5 KB", "12 MB").
std::string sizeText(std::int64_t bytes)
{
    static constexpr const char* kUnits[] = { "B", "KB", "MB", "GB", "TB" };
    double value = double(bytes);
    std::size_t unit = 0;
    // Divides by 1024 up to TB at most. 1536 gives "1.5 KB", 12 MiB gives "12 MB" since the value
    // is whole, and 150.4 KB gives "150 KB" since values of 100 or more drop the decimal.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0 || value >= 100 || value == double(std::int64_t(value)))
        std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string mimeType(const Node& node)
{
    if (node.isDir)
        return "";
    // The extension is whatever follows the last dot, lowercased. A name with no dot or an unknown
    // extension falls to application/octet-stream.
    auto name = lastComponent(node.path);
    auto dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::pair<const char*, const char*> kTypes[] = {
        { "txt", "text/plain" }, { "pdf", "application/pdf" }, { "jpg", "image/jpeg" }, { "jpeg", "image/jpeg" },
        { "png", "image/png" }, { "gif", "image/gif" }, { "mp4", "video/mp4" }, { "mp3", "audio/mpeg" },
        { "xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" },
        { "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
    };
    for (auto& [ext, type] : kTypes) {
        if (extension == ext)
            return type;
    }
    return "application/octet-stream";
}

// The entry as the client reads it. rev and rev_index carry the same version, once as text and
// once as a number, and folders get an empty hash.
Json entryJson(const State& state, const Node& node)
{
    Json entry;
    entry["path"] = node.path;
    entry["path_type"] = node.pathType;
    entry["neid"] = node.neid;
    entry["prefix_neid"] = "";
    entry["from"] = "";
    entry["is_dir"] = node.isDir;
    entry["bytes"] = node.size;
    entry["size"] = sizeText(node.size);
    entry["hash"] = node.isDir ? std::string() : state.contentHash(node);
    entry["rev"] = std::to_string(node.version);
    entry["rev_index"] = node.version;
    entry["modified"] = serverTime(node.modified);
    entry["mime_type"] = mimeType(node);
    entry["creator"] = node.creator;
    entry["is_deleted"] = node.isDeleted;
    entry["is_shared"] = node.isShared;
    entry["is_team"] = 0;
    entry["lock_uid"] = node.lockUid;
    if (node.accessMode)
        entry["access_mode"] = *node.accessMode;
    if (node.dirType)
        entry["dir_type"] = *node.dirType;
    // The code of the first share link for this node, if any.
    for (const auto& link : state.service().shareLinks) {
        if (link.neid == node.neid) {
            entry["delivery_code"] = link.code;
            break;
        }
    }
    return entry;
}

// Everything but ASCII letters, digits and "-._~" as %XX.
std::string percentEncode(std::string_view text)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Bytes outside this set are written as %XX with capital hex digits: a space becomes %20.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

// The previous sign-in as the client reads it: a URL-encoded JSON object.
std::string lastLoginCookie(const SignInRecord& previous)
{
    // The stamp is formatted in UTC and then percent-encoded along with the rest of the JSON.
    std::time_t time = static_cast<std::time_t>(previous.time);
    std::tm parts {};
    gmtime_r(&time, &parts);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d+%H:%M:%S+0000", &parts);
    Json notice;
    notice["city"] = previous.city;
    notice["logintime"] = stamp;
    return "last_login_info=" + percentEncode(notice.dump()) + "; Path=/";
}

// An RGBA PNG of one colour, stored with zlib.
std::string solidPng(std::uint32_t width, std::uint32_t height, std::uint32_t rgba)
{
    // Writes value as four bytes, most significant first, as PNG requires.
    auto be32 = [](std::string& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((value >> shift) & 0xFF);
    };
    // A chunk is its data length, then type and data, then a CRC computed over the type and data
    // together.
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, std::uint32_t(data.size()));
        std::string typed = std::string(type, 4) + data;
        out += typed;
        be32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    };
    std::string header;
    be32(header, width);
    be32(header, height);
    header += std::string { 8, 6, 0, 0, 0 }; // 8 bits per channel, RGBA, no interlace

    std::string raw;
    // Each row starts with filter byte 0 and holds width pixels of 4 bytes, written from rgba high
    // byte first: a 64 by 64 image has 64 × 257 raw bytes.
    for (std::uint32_t y = 0; y < height; ++y) {
        raw += '\0'; // no filter
        for (std::uint32_t x = 0; x < width; ++x)
            be32(raw, rgba);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    packed.resize(packedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

Json userRecord(const Account& account)
{
    Json user;
    user["account_id"] = 1;
    user["ctime"] = serverTime(0);
    user["email"] = account.email;
    // The checked flags are true exactly when the address or number is set.
    user["email_chk"] = !account.email.empty();
    user["location"] = "";
    user["mobile"] = account.mobile;
    user["mobile_chk"] = !account.mobile.empty();
    user["password_changeable"] = true;
    user["photo"] = "";
    user["quota"] = account.quota;
    user["status"] = 1;
    user["user_id"] = account.userId;
    user["role"] = account.role;
    user["used"] = account.used;
    user["user_name"] = account.displayName;
    user["user_slug"] = account.userName;
    user["host"] = "";
    return user;
}

// The signed-in user of the request, or the reply that refuses it.
std::variant<Account, Outgoing> signedInUser(const State& state, const ReceivedRequest& request, const Conditions& conditions)
{
    // Every refusal is the same 401, whether the session is expired by the test's conditions,
    // missing, unknown or tied to a deleted account.
    auto refuse = [] { return errorReply(401, "Invalid session", "Invalid session"); };
    if (conditions.expireSession)
        return refuse();
    auto sessionId = request.cookie(kSessionCookie);
    if (!sessionId)
        return refuse();
    auto userId = state.sessionUser(*sessionId);
    if (!userId)
        return refuse();
    auto account = state.accountById(*userId);
    if (!account)
        return refuse();
    return *account;
}

Outgoing signIn(State& state, const ReceivedRequest& request)
{
    auto name = request.param("user_slug").value_or("");
    // The "email:" prefix is optional, so a bare e-mail address also signs in.
    if (name.starts_with("email:"))
        name = name.substr(6);
    auto account = state.account(name);
    // An unknown name and a wrong password get the same reply.
    if (!account || account->password != request.param("password").value_or(""))
        return errorReply(401, "login:wrong_password", "Wrong user name or password");

    auto sessionId = state.openSession(account->userId);
    auto token = state.newToken();
    auto body = userRecord(*account);
    // The session id goes into the body and also into an HttpOnly cookie. A separate S cookie
    // carries a new token.
    body[std::string(kSessionCookie)] = sessionId;
    auto reply = jsonReply(body);
    reply.headers.emplace_back("Set-Cookie", "S=" + token + "; Path=/");
    reply.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" + sessionId + "; Path=/; HttpOnly");
    // recordSignIn gives the sign-in before this one. The notice cookie is added only when that
    // sign-in had a city and the city differs from the current one.
    auto previous = state.recordSignIn(account->userId);
    if (previous && !previous->city.empty() && previous->city != state.signInCity())
        reply.headers.emplace_back("Set-Cookie", lastLoginCookie(*previous));
    return reply;
}

Outgoing listing(State& state, const ReceivedRequest& request, std::string_view rest)
{
    auto pathType = paramOr(request, "path_type", "self");
    std::optional<Node> folder;
    auto neid = paramOr(request, "neid", "");
    auto pathParam = paramOr(request, "path", "");
    // For /root, a neid parameter takes priority over a path parameter; otherwise the URL's rest
    // is the folder path. An unparsable neid leaves no folder, so the reply is the 500.
    if (rest == "/root" && (!neid.empty() || !pathParam.empty())) {
        if (!neid.empty()) {
            if (auto id = parseInteger(neid))
                folder = state.nodeById(*id);
        } else {
            folder = state.node(pathType, pathParam);
        }
    } else {
        folder = state.node(pathType, rest);
    }
    // A missing folder answers 500 (the client's "folder is gone") with the error it names.
    if (!folder)
        return errorReply(500, "nameentry_not_exist", "No such file or folder");

    auto entry = entryJson(state, *folder);
    // list=false answers with the entry alone, without its children.
    if (folder->isDir && request.param("list").value_or("true") != "false") {
        auto children = state.children(folder->pathType, folder->path, request.param("include_deleted") == "true");
        if (request.param("content_type").value_or("") == "dir")
            std::erase_if(children, [](const Node& n) { return !n.isDir; });
        // Any orderby other than mtime or name keeps the order children returns.
        auto orderBy = paramOr(request, "orderby", "name");
        if (orderBy == "mtime") {
            // Ties by name, so that pages of items of the same time neither repeat nor skip one.
            std::stable_sort(children.begin(), children.end(), [](const Node& a, const Node& b) {
                return a.modified != b.modified ? a.modified < b.modified : lastComponent(a.path) < lastComponent(b.path);
            });
        } else if (orderBy == "name") {
            std::stable_sort(children.begin(), children.end(), [](const Node& a, const Node& b) { return lastComponent(a.path) < lastComponent(b.path); });
        }
        if (paramOr(request, "sort", "asc") == "desc")
            std::reverse(children.begin(), children.end());

        auto total = std::int64_t(children.size());
        // The offset is clamped to the range 0 to total, and a missing or non-positive limit means
        // all. With 25 children, offset 20 and limit 10 give items 20 to 24 and has_more false.
        auto offset = std::clamp<std::int64_t>(parseInteger(paramOr(request, "offset", "0")).value_or(0), 0, total);
        auto limit = parseInteger(paramOr(request, "limit", "0")).value_or(0);
        auto end = limit > 0 ? std::min(total, offset + limit) : total;
        Json content = Json::array();
        for (auto i = offset; i < end; ++i)
            content.push_back(entryJson(state, children[std::size_t(i)]));
        entry["content"] = std::move(content);
        entry["has_more"] = end < total;
    }
    return jsonReply(entry);
}

// One parsed range, either a start with an optional end or a suffix; a set suffix means first and
// last are not used.
struct ByteRange {
    std::uint64_t first { 0 };
    std::optional<std::uint64_t> last;   // inclusive; none: to the end
    std::optional<std::uint64_t> suffix; // "bytes=-n": the last n bytes
};

// One range of "bytes=a-b", "bytes=a-" or "bytes=-n"; anything else is ignored as a whole.
std::optional<ByteRange> parseRange(std::string_view text)
{
    // Accepts "bytes=0-99", "bytes=100-" and "bytes=-500". A list of ranges or malformed text
    // gives nullopt, which download serves as the whole file.
    if (!text.starts_with("bytes="))
        return std::nullopt;
    text.remove_prefix(6);
    auto dash = text.find('-');
    if (dash == std::string_view::npos || text.find(',') != std::string_view::npos)
        return std::nullopt;
    auto firstText = text.substr(0, dash);
    auto lastText = text.substr(dash + 1);
    ByteRange range;
    if (firstText.empty()) {
        auto n = parseInteger(lastText);
        if (!n || *n <= 0)
            return std::nullopt;
        range.suffix = std::uint64_t(*n);
        return range;
    }
    auto first = parseInteger(firstText);
    if (!first || *first < 0)
        return std::nullopt;
    range.first = std::uint64_t(*first);
    if (!lastText.empty()) {
        auto last = parseInteger(lastText);
        if (!last || *last < *first)
            return std::nullopt;
        range.last = std::uint64_t(*last);
    }
    return range;
}

Outgoing download(State& state, const ReceivedRequest& request, std::string_view rest, const Conditions& conditions)
{
    auto pathType = paramOr(request, "path_type", "self");
    std::optional<Node> file;
    auto neid = paramOr(request, "neid", "");
    // neid, when given, overrides the path in the URL.
    if (!neid.empty()) {
        if (auto id = parseInteger(neid))
            file = state.nodeById(*id);
    } else {
        file = state.node(pathType, rest);
    }
    if (!file || file->isDir)
        return errorReply(404, "nameentry_not_exist", "No such file");
    // A revision asked for is served as it was; one the server no longer has is refused.
    if (auto rev = request.param("rev"); rev && !rev->empty() && *rev != std::to_string(file->version)) {
        std::optional<Node> version;
        for (auto& each : state.revisions(file->pathType, file->path)) {
            if (std::to_string(each.version) == *rev)
                version = each;
        }
        if (!version)
            return errorReply(404, "revision_not_exist", "No such version");
        file = version;
    }

    const auto size = std::uint64_t(file->size);
    auto rangeText = request.header("Range");
    if (rangeText.empty())
        rangeText = request.header("x-tolvarws-range");
    auto range = conditions.ignoreRange ? std::nullopt : parseRange(rangeText);

    Outgoing reply;
    reply.headers.emplace_back("Content-Type", "application/octet-stream");
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    std::uint64_t first = 0;
    std::uint64_t length = size;
    // For a file of 1000 bytes: "bytes=-300" serves 700 to 999, "bytes=900-2000" ends at 999 and
    // serves 100 bytes, and "bytes=1000-" gets 416.
    if (range) {
        if (range->suffix) {
            length = std::min(size, *range->suffix);
            first = size - length;
        } else {
            first = range->first;
            length = first < size ? std::min(size - 1, range->last.value_or(size - 1)) - first + 1 : 0;
        }
        if (first >= size || length == 0) {
            auto refused = errorReply(416, "range_not_satisfiable", "Requested range not satisfiable");
            refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            return refused;
        }
        reply.status = 206;
        reply.headers.emplace_back("Content-Range",
            "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" + std::to_string(size));
    }
    reply.streamed = true;
    reply.streamLength = length;
    // The file is copied into the generator, but state is captured by reference and so must
    // outlive the streamed reply. The generator's offsets count from the range start.
    reply.generate = [&state, file = *file, first](std::uint64_t offset, char* out, std::size_t count) {
        state.readContent(file, first + offset, out, count);
    };
    return reply;
}

// A picture preview: a PNG of the asked size (default 64 by 64, at most 512), coloured by the
// file's id and version.
Outgoing picturePreview(State& state, const ReceivedRequest& request)
{
    if (request.param("type").value_or("") != "pic")
        return errorReply(400, "invalid_argument", "Unsupported preview type");
    auto file = state.node(paramOr(request, "path_type", "self"), normalizePath(request.param("path").value_or("")));
    if (!file || file->isDir)
        return errorReply(404, "nameentry_not_exist", "No such file");
    // Width and height default to 64 and are clamped to between 1 and 512; a non-numeric value
    // also gives 64.
    auto side = [&](std::string_view name) {
        return std::uint32_t(std::clamp<std::int64_t>(parseInteger(paramOr(request, name, "64")).value_or(64), 1, 512));
    };
    // The colour is a mix of the neid and version, and the low byte is forced to full alpha.
    auto colour = std::uint32_t((file->neid * 2654435761u) ^ (file->version << 8)) | 0xFF;
    auto reply = Outgoing::from(Reply { 200, { { "Content-Type", "image/png" } }, solidPng(side("width"), side("height"), colour) });
    return reply;
}

// The part of `path` after `prefix` ("/" when nothing follows); nullopt when it does not start
// with the prefix as a whole component.
std::optional<std::string> under(std::string_view path, std::string_view prefix)
{
    // "/v2/metadata/nimbrel/a" gives the normalised "/a", while "/v2/metadata/nimbrelx" is
    // rejected because the prefix must end at a component boundary.
    if (!path.starts_with(prefix))
        return std::nullopt;
    auto rest = path.substr(prefix.size());
    if (!rest.empty() && rest.front() != '/')
        return std::nullopt;
    return normalizePath(rest);
}


std::optional<Outgoing> serveBuiltIn(State& state, const ReceivedRequest& request, const Conditions& conditions)
{
    const auto& method = request.method;
    const auto& path = request.path;

    // Sign-in is the only route served without checking for a session.
    if (method == "POST" && path == "/v2/user/login")
        return signIn(state, request);

    // Runs serve with the signed-in account, or returns the 401 from signedInUser instead.
    auto withUser = [&](auto&& serve) -> Outgoing {
        auto user = signedInUser(state, request, conditions);
        if (auto* refused = std::get_if<Outgoing>(&user))
            return std::move(*refused);
        return serve(std::get<Account>(user));
    };

    if (method == "GET" && path == "/v2/user/info/get")
        return withUser([&](const Account& account) { return jsonReply(userRecord(account)); });
    // File operations, service, then account endpoints are tried in that order, and the first one
    // that answers wins. The routes below are reached only when none of them answers.
    if (auto reply = serveFileOps(state, request, conditions))
        return reply;
    if (auto reply = serveService(state, request, conditions))
        return reply;
    if (auto reply = serveAccount(state, request))
        return reply;
    if (method == "GET") {
        if (auto rest = under(path, "/v2/metadata/nimbrel"))
            return withUser([&](const Account&) { return listing(state, request, *rest); });
        if (auto rest = under(path, "/v2/dl_router/nimbrel"))
            return withUser([&](const Account&) { return download(state, request, *rest, conditions); });
        if (path == "/v2/preview_router")
            return withUser([&](const Account&) { return picturePreview(state, request); });
    }
    return std::nullopt;
}

}
