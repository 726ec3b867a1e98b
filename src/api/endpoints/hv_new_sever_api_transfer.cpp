// The transfer endpoints: request builders the transfer engine sends itself, and the
// operations that send the same requests and decode their replies.

#include "api/endpoints/hv_new_sever_api.h"

#include <utility>

#include "api/endpoints/hv_new_sever_api_call.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/log.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/text_values.h"

using namespace HVApiParams;

namespace {

// Name posted by checkRegionAddress when a reply names a region.
constexpr const char* kRegionChanged = "KRegionAddressChanged";

// One {"hashes[]": hash} per hash, in order: a single text gives one, a list one per element.
kit::Array hashItems(const kit::Value& hashes)
{
    kit::Array items;
    // Any other value, absent included, gives an empty array, so the request carries no hash
    // items.
    if (hashes.isText()) {
        items.append(kit::Value(kit::Dict { { "hashes[]", hashes } }));
    } else if (const kit::Array* list = hashes.array()) {
        for (const kit::Value& hash : *list)
            items.append(kit::Value(kit::Dict { { "hashes[]", hash } }));
    }
    return items;
}

std::string bytesText(std::int64_t size)
{
    // Decimal text of a byte count: 1048576 becomes "1048576".
    return kit::format("%lli", static_cast<long long>(size));
}

// The remote path appended unchanged: the root "/" keeps its slash.
std::string appendedPath(std::string_view prefix, const kit::Value& path)
{
    // A path that is not text, absent included, leaves the prefix alone; "/dl_router/nimbrel" plus
    // "/a/b.txt" gives "/dl_router/nimbrel/a/b.txt".
    const std::string* text = path.text();
    return std::string(prefix) + (text ? *text : std::string());
}

}

kit::net::Request HVNewSeverApi::getRegionGetRequest() const
{
    // Only builds the request for the transfer engine to send; nothing goes out from here.
    return makeRequest(2, "/region/get", "GET", kit::Value())->request;
}

// Builds the ranged download request without sending it. Each parameter is left out when empty,
// rev after trimming, except neid, which is sent whenever present. getFileWithFileName differs: it
// sends its parameters only when there is a rev.
kit::net::Request HVNewSeverApi::getdownloadFileRequest(const kit::Value& path, const kit::Value& rev,
    const kit::Value& from, const kit::Value& path_type, const kit::Value& prefix_neid, const kit::Value& neid,
    std::int64_t fileOffset, std::int64_t size) const
{
    kit::Dict params;
    setTextIfNotEmpty(params, "prefix_neid", prefix_neid);
    setIfNotEmpty(params, "rev", kit::Value(trimmedText(rev)));
    setIfNotEmpty(params, "path_type", path_type);
    if (!neid.isNothing())
        params.set("neid", neid);
    setIfNotEmpty(params, "from", from);
    auto request = makeRequest(2, appendedPath("/dl_router/nimbrel", path), "GET", kit::Value(std::move(params)));
    // The byte window comes from fileOffset and size through the request headers.
    request->setRequestHeadersWithfileOffset(fileOffset, size);
    return request->request;
}

// The same request that queryHash sends: the commit endpoint with no path and only the hash items,
// on serverPath.
kit::net::Request HVNewSeverApi::getQueryHashRequest(const kit::Value& hashes, const kit::Text& serverPath) const
{
    return makeRequestOn(serverPath, 2, "/commit_chunked_upload/commit/nimbrel", "POST", kit::Value(hashItems(hashes)))
        ->request;
}

std::optional<kit::net::Request> HVNewSeverApi::getUploadDataRequest(const kit::Value& uploadId, const kit::Value& hash,
    const std::optional<kit::Data>& chunkData, const kit::Text& serverPath) const
{
    // Any missing input gives no request at all, rather than one with holes.
    if (uploadId.isNothing() || hash.isNothing() || !chunkData)
        return std::nullopt;
    // offset is always "0", so each chunk goes whole in its own request, keyed by upload_id and
    // hash. The request is made as GET, then turned into a POST whose body is the chunk.
    auto request = makeRequestOn(serverPath, 2, "/chunked_upload", "GET",
        kit::Dict { { "upload_id", uploadId }, { "hash", hash }, { "offset", "0" } });
    request->setRequestMethod("POST");
    request->setRequestPostBody(*chunkData);
    return request->request;
}

// Builds, without sending, the same commit that commitWithFileName sends.
kit::net::Request HVNewSeverApi::getCommitReuest(const kit::Value& path, const kit::Value& path_type,
    const kit::Value& from, const kit::Value& prefix_neid, std::int64_t fileSize, bool isOverwrite,
    const kit::Value& parent_rev, const kit::Value& hashArr, const kit::Text& serverPath) const
{
    // The body is an array: first one dict of file-level fields, then one hashes[] dict per hash
    // in order, so two hashes give three elements. bytes is the whole file size as text.
    kit::Array params { kit::Value(kit::Dict { { "overwrite", flag(isOverwrite) },
        { "parent_rev", orDefault(parent_rev, "") }, { "is_file_commit", "true" }, { "path_type", orDefault(path_type, "") },
        { "from", orDefault(from, "") }, { "prefix_neid", text(prefix_neid, "") }, { "bytes", bytesText(fileSize) } }) };
    for (const kit::Value& item : hashItems(hashArr))
        params.append(item);
    return makeRequestOn(serverPath, 2, joinPath("/commit_chunked_upload/commit/nimbrel", path), "POST",
        kit::Value(std::move(params)))
        ->request;
}

// Shared by the put calls that send and those that only build. It targets fileHost rather than
// host, and path_type falls back to "self" here, while the commits fall back to "".
std::shared_ptr<HVHttpClient> HVNewSeverApi::makePutFileRequest(const kit::Value& name, const kit::Value& path_type,
    const kit::Value& from, const kit::Data& fileContent, const kit::Value& rev) const
{
    kit::Dict params { { "path_type", orDefault(path_type, "self") }, { "from", orDefault(from, "") } };
    setIfNotEmpty(params, "parent_rev", rev);
    auto request = makeRequestOn(fileHost, 2, joinPath("/files/nimbrel/", name), "GET", kit::Value(std::move(params)));
    request->setRequestMethod("POST");
    request->setRequestPostBody(fileContent);
    // A whole file lands at its place in one request: it goes at most once. Chunk uploads are
    // keyed by their content's hash and keep reusing connections.
    request->request.freshConnection = true;
    return request;
}

kit::net::Request HVNewSeverApi::getPutFileRequest(const kit::Value& name, const kit::Value& path_type,
    const kit::Value& from, const kit::Value&, const kit::Data& fileContent, const kit::Value& rev) const
{
    // The fourth argument is ignored, as in putFileWithFileName.
    return makePutFileRequest(name, path_type, from, fileContent, rev)->request;
}

void HVNewSeverApi::regionGet(Completion<RegionResponse> completion)
{
    // Region lookup on the default host.
    regionGetHost(host, std::move(completion));
}

void HVNewSeverApi::regionGetHost(const kit::Text& server, Completion<RegionResponse> completion)
{
    auto request = makeRequestOn(server, 2, "/region/get", "GET", kit::Value());
    std::weak_ptr<HVHttpClient> weakRequest = request;
    auto self = sharedAs<HVNewSeverApi>();
    beginCall();
    request->sendRequest([self, weakRequest, completion = std::move(completion)](std::shared_ptr<HttpResponse> answer) {
        auto reply = RegionResponse::create();
        reply->setHttpResponse(*answer);
        // The region is read only from a reply without error, and only while the request object
        // lives. No session check runs, and endCall always comes before completion.
        if (!reply->errorInfo) {
            if (auto sent = weakRequest.lock())
                reply->setRegion(sent->parseResponseDic);
        }
        self->endCall();
        if (completion)
            completion(reply);
    });
}

void HVNewSeverApi::authUpload(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
    const kit::Value& prefix_neid, std::int64_t size, Completion<EntryResponse> result)
{
    // Values as they are; an absent one leaves out its own parameter only.
    kit::Dict params { { "bytes", bytesText(size) } };
    for (const auto& [key, value] : { std::pair<const char*, const kit::Value&> { "path_type", PathType },
             { "from", from }, { "prefix_neid", prefix_neid } }) {
        if (!value.isNothing())
            params.set(key, value);
    }
    // The session test is None, and the decoder publishes any region in the body before reading
    // the entry, so listeners hear of the region even when the caller only wants the entry.
    call<EntryResponse>("GET", joinPath("/fileops/auth_upload/nimbrel", path), std::move(params), SessionTest::None,
        false,
        [](EntryResponse& reply, const kit::Value& body) {
            checkRegionAddress(body);
            reply.entry = getEntry(body);
        },
        std::move(result));
}

void HVNewSeverApi::checkRegionAddress(const kit::Value& body)
{
    // Posts only for a dictionary body whose region is present and describes to non-empty text;
    // the notification has no object and carries the region under "region".
    if (!body.isDict())
        return;
    const kit::Value& region = body["region"];
    if (region.isNothing() || kit::describe(region).empty())
        return;
    kit::NotificationCenter::defaultCenter().post(kRegionChanged, kit::Value(), kit::Dict { { "region", region } });
}

// Blocks on sendSyncRequest and returns folderInfo of the parsed reply. When the reply has an
// error it logs and returns nullptr, and no session check runs.
std::shared_ptr<Folder_Info> HVNewSeverApi::getFolder(const kit::Value& path, const kit::Value& PathType,
    const kit::Value& from, const kit::Value& prefix_neid, const kit::Value& neid)
{
    kit::Dict params { { "path_type", orDefault(PathType, "self") }, { "from", orDefault(from, "") },
        { "prefix_neid", text(prefix_neid, "") }, { "neid", text(neid, "") } };
    auto request = makeRequest(2, joinPath("/info/nimbrel", path), "GET", kit::Value(std::move(params)));
    // The engine calls this from its own threads; the wait needs no run loop of the caller's.
    auto answer = request->sendSyncRequest();
    auto reply = FolderInfoResponse::create();
    reply->setHttpResponse(*answer);
    if (reply->errorInfo) {
        kit::Log::info(kit::format("%s获取文件夹信息失败", "getFolder"));
        return nullptr;
    }
    return folderInfo(request->parseResponseDic);
}

namespace {

// Copies neededBlock, uploadId and entry only when parseCommit yields a commit; otherwise the
// reply keeps its defaults.
void copyCommit(CommitResponse& reply, const kit::Value& body)
{
    if (auto commit = HVNewSeverApi::parseCommit(body)) {
        reply.neededBlock = commit->neededBlock;
        reply.uploadId = commit->uploadId;
        reply.entry = commit->entry;
    }
}

}

// Synchronous hash query: sendRequest fills the reply before the commit fields are copied in from
// the parsed body.
std::shared_ptr<CommitResponse> HVNewSeverApi::queryHash(const kit::Value& hashes, const kit::Text& serverPath)
{
    auto self = sharedAs<HVNewSeverApi>();
    auto request = makeRequestOn(serverPath, 2, "/commit_chunked_upload/commit/nimbrel", "POST",
        kit::Value(hashItems(hashes)));
    auto reply = CommitResponse::create();
    sendRequest(request, *reply);
    if (!reply->errorInfo)
        copyCommit(*reply, request->parseResponseDic);
    return reply;
}

// Asynchronous twin of the above, bracketed by beginCall and endCall; fields are copied only if
// the request still exists when the answer arrives.
void HVNewSeverApi::queryHash(const kit::Value& hashes, const kit::Text& serverPath, Completion<CommitResponse> resuilt)
{
    auto request = makeRequestOn(serverPath, 2, "/commit_chunked_upload/commit/nimbrel", "POST",
        kit::Value(hashItems(hashes)));
    std::weak_ptr<HVHttpClient> weakRequest = request;
    auto self = sharedAs<HVNewSeverApi>();
    beginCall();
    request->sendRequest([self, weakRequest, resuilt = std::move(resuilt)](std::shared_ptr<HttpResponse> answer) {
        auto reply = CommitResponse::create();
        reply->setHttpResponse(*answer);
        if (!reply->errorInfo) {
            if (auto sent = weakRequest.lock())
                copyCommit(*reply, sent->parseResponseDic);
        }
        self->endCall();
        if (resuilt)
            resuilt(reply);
    });
}

// Sends one chunk like the request built by getUploadDataRequest. When an input is missing it
// returns nullptr and runs no callback. Progress and outcome go straight to the given handlers,
// and this call is not bracketed by beginCall and endCall.
std::shared_ptr<HVHttpClient> HVNewSeverApi::uploadWithUploadId(const kit::Value& uploadId, const kit::Value& hash,
    const std::optional<kit::Data>& chunkData, const kit::Text& serverPath, OnProgress progress,
    OnOperationJson success, OnOperationError failure)
{
    if (uploadId.isNothing() || hash.isNothing() || !chunkData)
        return nullptr;
    auto request = makeRequestOn(serverPath, 2, "/chunked_upload", "GET",
        kit::Dict { { "upload_id", uploadId }, { "hash", hash }, { "offset", "0" } });
    request->setRequestMethod("POST");
    request->setRequestPostBody(*chunkData);
    request->sendAsyncRequestProgress(std::move(progress), std::move(success), std::move(failure));
    return request;
}

void HVNewSeverApi::commitWithFileName(const kit::Value& path, const kit::Value& path_type, const kit::Value& from,
    const kit::Value& prefix_neid, std::int64_t fileSize, bool isOverwrite, const kit::Value& parent_rev,
    const kit::Value& hashArr, const kit::Text& serverPath, Completion<CommitResponse> result)
{
    kit::Array params { kit::Value(kit::Dict { { "overwrite", flag(isOverwrite) },
        { "parent_rev", orDefault(parent_rev, "") }, { "is_file_commit", "true" }, { "path_type", orDefault(path_type, "") },
        { "from", orDefault(from, "") }, { "prefix_neid", text(prefix_neid, "") }, { "bytes", bytesText(fileSize) } }) };
    for (const kit::Value& item : hashItems(hashArr))
        params.append(item);
    auto request = makeRequestOn(serverPath, 2, joinPath("/commit_chunked_upload/commit/nimbrel", path), "POST",
        kit::Value(std::move(params)));
    std::weak_ptr<HVHttpClient> weakRequest = request;
    auto self = sharedAs<HVNewSeverApi>();
    beginCall();
    request->sendRequest([self, weakRequest, result = std::move(result)](std::shared_ptr<HttpResponse> answer) {
        auto reply = CommitResponse::create();
        reply->setHttpResponse(*answer);
        // failOnErrorStatus runs before errorInfo is read, so what it sets decides whether the
        // entry is parsed. Only the entry is kept, not neededBlock or uploadId.
        HVApiParams::failOnErrorStatus(*reply);
        if (!reply->errorInfo) {
            if (auto sent = weakRequest.lock(); sent)
                if (auto commit = parseCommit(sent->parseResponseDic))
                    reply->entry = commit->entry;
        }
        self->endCall();
        if (result)
            result(reply);
    });
}

void HVNewSeverApi::putFileWithFileName(const kit::Value& name, const kit::Value& path_type, const kit::Value& from,
    const kit::Value&, const kit::Data& fileContent, const kit::Value& rev, Completion<EntryResponse> resuilt)
{
    auto request = makePutFileRequest(name, path_type, from, fileContent, rev);
    std::weak_ptr<HVHttpClient> weakRequest = request;
    auto self = sharedAs<HVNewSeverApi>();
    beginCall();
    request->sendRequest([self, weakRequest, resuilt = std::move(resuilt)](std::shared_ptr<HttpResponse> answer) {
        // Runs endCall on every way out of the callback, including the early return below.
        struct EndCall {
            HVNewSeverApi& api;
            ~EndCall() { api.endCall(); }
        } end { *self };
        // A session-expired answer ends the call without ever invoking resuilt.
        if (isSessionExpired(*answer))
            return;
        auto reply = EntryResponse::create();
        reply->setHttpResponse(*answer);
        HVApiParams::failOnErrorStatus(*reply);
        if (!reply->errorInfo) {
            if (auto sent = weakRequest.lock())
                reply->entry = getEntry(sent->parseResponseDic);
        }
        if (resuilt)
            resuilt(reply);
    });
}

std::shared_ptr<HVHttpClient> HVNewSeverApi::getFileWithFileName(const kit::Value& path, const kit::Value& rev,
    const kit::Value& from, const kit::Value& path_type, const kit::Value& prefix_neid, std::int64_t fileOffset,
    std::int64_t size, OnOperationJson success, OnOperationError failure)
{
    kit::Dict params;
    // from, prefix_neid, rev and path_type go only with a non-empty rev; otherwise the download
    // has no query parameters at all.
    if (!HVUtil::IsEmpty(rev)) {
        if (!from.isNothing())
            params.set("from", from);
        if (!prefix_neid.isNothing())
            params.set("prefix_neid", prefix_neid);
        params.set("rev", rev);
        // Left out when absent, rather than failing the whole download.
        if (!path_type.isNothing())
            params.set("path_type", path_type);
    }
    // appendedPath keeps the path as given, so "/" requests "/dl_router/nimbrel/".
    auto request = makeRequest(2, appendedPath("/dl_router/nimbrel", path), "GET", kit::Value(std::move(params)));
    request->setRequestHeadersWithfileOffset(fileOffset, size);
    // The body is file bytes, never JSON: decoding it would cost more than the transfer. The
    // bytes are in the operation; the body value stays absent.
    request->downloadProgress(nullptr, [success = std::move(success)](kit::net::Operation& o, const kit::Data&) {
        if (success)
            success(o, kit::Value::absent());
    }, std::move(failure));
    return request;
}

// Fetches a whole file by name with no parameters; after sendRequest, getFileResponse fills the
// reply from the request.
std::shared_ptr<GetFileResponse> HVNewSeverApi::getFileWithFileName(const kit::Value& name)
{
    auto self = sharedAs<HVNewSeverApi>();
    auto request = makeRequest(2, appendedPath("/files/nimbrel/", name), "GET", kit::Value());
    request->sendRequest();
    auto reply = GetFileResponse::create();
    request->getFileResponse(*reply);
    return reply;
}
