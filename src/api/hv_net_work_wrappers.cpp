/*
 * Implements the network facade's calls on top of a server API object that getNewSeverApi builds
 * afresh from the current server state on every call, so a changed host or session applies to the
 * next request. Most methods hand their arguments and the caller's completion on unchanged. A few
 * fill in fixed listing arguments, turn a metadata reply into a deleted-or-not answer, or wait for
 * a reply before returning (metaDataWithPathSync and the domain queries). Preview addresses are
 * built here as text from stored settings. File transfers are queued through
 * HVFacadeServices::addFile as HVTransferRequest values, with direction 1 for downloads and 0 for
 * uploads.
 */
#include "api/hv_net_work.h"

#include <random>
#include <set>
#include <utility>

#include "api/hv_facade_services.h"
#include "api/hv_web_image.h"
#include "core/interface/hv_unity_file_types.h"
#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_file_list_model.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"

// The facade's forwarding operations: one fresh API object per call, the caller's block
// handed on unchanged.

namespace {

// The content servers of previewFile: the test one serves a client pointed at the test server.
constexpr const char* kTestServerAddress = "http://127.0.0.1:8080";
// Chosen only when the stored server address equals kTestServerAddress exactly; see previewFile.
constexpr const char* kTestContentServer = "http://127.0.0.1:8081";
// Used in every other case, including no stored address or a stored value that is not text.
constexpr const char* kContentServer = "https://content.tolvar.invalid";

// Escapes what may not stand in a URL, keeping its delimiters, so a built address stays one
// address (the path part is encoded on its own beforehand).
std::string escapeForURL(const std::string& text)
{
    // These are kept as they are, besides ASCII letters and digits. '%' is not among them, so an
    // escape already in the text is escaped again: "%20" becomes "%2520".
    static constexpr const char* kKept = "!#$&'()*+,-./:;=?@[]_~";
    static constexpr const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Only ASCII letters and digits count, so each byte of a multi-byte UTF-8 character is
        // escaped on its own.
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || (c != 0 && std::string_view(kKept).find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            // Writes two upper-case hex digits of the byte: a space, 0x20, gives 2 and 0, so
            // "%20"; 0xE4 gives "%E4".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// An absent Text becomes the empty kit::Value rather than a text, so a missing field reaches the
// API as the empty value.
kit::Value textValue(const kit::Text& text)
{
    return text ? kit::Value(*text) : kit::Value();
}

// True when there is no reply, no entry, or an entry whose path is absent or null; otherwise the
// entry's isDeleted flag decides.
bool entryIsGone(const std::shared_ptr<EntryResponse>& reply)
{
    if (!reply || !reply->entry)
        return true;
    const kit::Value& path = reply->entry->path;
    if (path.isAbsent() || path.isNull())
        return true;
    return kit::boolValue(reply->entry->isDeleted);
}

// A reply carrying an error counts as deleted only when its code is "nameentry_not_exist"; any
// other error gives false even though no entry came back. Without an error the entry itself is
// checked, and a null reply counts as deleted.
bool replySaysDeleted(const std::shared_ptr<EntryResponse>& reply)
{
    if (reply && reply->errorInfo)
        return reply->errorInfo->code() == kit::Text("nameentry_not_exist");
    return entryIsGone(reply);
}

// Builds the download request shared by downloadFileWithFileModel and downloadOriginalImage. Both
// path and downloadPath are the record's server path. The record's task id becomes the parent
// transfer, and its hash and directory flag go along; downloadFile leaves all three unset.
HVTransferRequest downloadRequestOf(const HVFileListModel& model)
{
    HVTransferRequest request;
    request.direction = 1;
    request.path = model.filePath();
    request.path_type = model.pathType();
    request.from = model.from();
    request.prefix_neid = model.prefix_neid();
    request.neid = model.neid();
    request.downloadPath = model.filePath();
    request.rev = model.fileVersion();
    request.isDir = model.isDir();
    request.parentTransferId = model.fileTaskId();
    request.fileHash = model.filehash();
    return request;
}

}

// Takes one snapshot of the server state, so the host, file host and session id given to the API
// object come from the same moment.
std::shared_ptr<HVNewSeverApi> HVNetWork::getNewSeverApi() const
{
    const ServerState state = snapshot();
    return HVNewSeverApi::createWithServer(state.hostUrl, state.fileHostUrl, state.sessionid);
}

void HVNetWork::metaDatawithPathType(const kit::Value& pathType, const kit::Value& withPath, bool withIsIncludeDel,
    const kit::Value& strType, const kit::Value& from, const kit::Value& prefix_neid, bool with_seed, bool list,
    std::int64_t limit, const kit::Value& offset, const kit::Value& sortBy, const kit::Value& orderBy,
    Completion<EntryResponse> result)
{
    getNewSeverApi()->metaDatawithPathType(pathType, withPath, withIsIncludeDel, strType, from, prefix_neid, with_seed,
        list, limit, offset, sortBy, orderBy, std::move(result));
}

// This overload takes neid, from, prefix_neid, includeDel and contentType in that order. It hands
// them to the API as neid, includeDel, contentType, from, prefix_neid, so keep both lists in step
// when changing either.
void HVNetWork::metaDatawithPathType(const kit::Value& pathType, const kit::Value& withPath, const kit::Value& neid,
    const kit::Value& from, const kit::Value& prefix_neid, bool includeDel, const kit::Value& contentType,
    bool with_seed, bool list, std::int64_t limit, const kit::Value& offset, const kit::Value& sortBy,
    const kit::Value& orderBy, Completion<EntryResponse> result)
{
    getNewSeverApi()->metaDatawithPathType(pathType, withPath, neid, includeDel, contentType, from, prefix_neid,
        with_seed, list, limit, offset, sortBy, orderBy, std::move(result));
}

void HVNetWork::deltaWithCursor(const kit::Value& cursor, const kit::Value& path_type, const kit::Value& path,
    const kit::Value& from, Completion<DeltaResponse> result)
{
    getNewSeverApi()->deltaWithCursor(cursor, path_type, path, from, std::move(result));
}

void HVNetWork::searchWithPathType(const kit::Value& pathType, const kit::Value& withPath, const kit::Value& from,
    const kit::Value& prefix_neid, const kit::Value& orderBy, const kit::Value& withContent,
    Completion<EntryResponse> result)
{
    getNewSeverApi()->searchWithPathType(pathType, withPath, from, prefix_neid, orderBy, withContent, std::move(result));
}

void HVNetWork::newFolderWithPathType(const kit::Value& pathType, const kit::Value& withPath, const kit::Value& from,
    const kit::Value& prefix_neid, Completion<EntryResponse> result)
{
    getNewSeverApi()->newFolderWithPathType(pathType, withPath, from, prefix_neid, std::move(result));
}

void HVNetWork::batchDeletePathType(const kit::Value& pathTypes, const kit::Value& WithPath, const kit::Value& from,
    const kit::Value& neid, const kit::Value& prefix_neid, bool ignore_share, Completion<BatchResponse> result)
{
    getNewSeverApi()->batchDeletePathType(pathTypes, WithPath, from, neid, prefix_neid, ignore_share, std::move(result));
}

void HVNetWork::deleteFilePathType(const kit::Value& pathType, const kit::Value& withPath, const kit::Value& from,
    const kit::Value& neid, const kit::Value& prefix_neid, bool ignore_share, Completion<EntryResponse> result)
{
    getNewSeverApi()->deleteFilePathType(pathType, withPath, from, neid, prefix_neid, ignore_share, std::move(result));
}

void HVNetWork::batchMoveWithUrlsPathType(const kit::Value& pathTypes, const kit::Value& WithPath,
    const kit::Value& from, const kit::Value& neid, const kit::Value& prefix_neid, const kit::Value& dstPathType,
    const kit::Value& disPath, const kit::Value& disFrom, const kit::Value& disPrefix_neid, const kit::Value& dis_neid,
    bool ignore_share, Completion<BatchResponse> result)
{
    getNewSeverApi()->batchMoveWithUrlsPathType(pathTypes, WithPath, from, neid, prefix_neid, dstPathType, disPath,
        disFrom, disPrefix_neid, dis_neid, ignore_share, std::move(result));
}

void HVNetWork::batchCopyWithSrcPathType(const kit::Value& pathTypes, const kit::Value& WithPath,
    const kit::Value& from, const kit::Value& neid, const kit::Value& prefix_neid, const kit::Value& rev,
    const kit::Value& dstPathType, const kit::Value& disPath, const kit::Value& disFrom,
    const kit::Value& disPrefix_neid, Completion<BatchResponse> result)
{
    getNewSeverApi()->batchCopyWithSrcPathType(pathTypes, WithPath, from, neid, prefix_neid, rev, dstPathType, disPath,
        disFrom, disPrefix_neid, std::move(result));
}

void HVNetWork::moveWithSrcPathType(const kit::Value& srcPathType, const kit::Value& srcPath,
    const kit::Value& srcFrom, const kit::Value& srcNeid, const kit::Value& srcPrefix_neid,
    const kit::Value& dstPathType, const kit::Value& dstPath, const kit::Value& dstFrom,
    const kit::Value& ditPrefix_neid, bool ignore_share, Completion<EntryResponse> result)
{
    getNewSeverApi()->moveWithSrcPathType(srcPathType, srcPath, srcFrom, srcNeid, srcPrefix_neid, dstPathType, dstPath,
        dstFrom, ditPrefix_neid, ignore_share, std::move(result));
}

void HVNetWork::getUserInfoByUserInformationResult(Completion<SessionResponse> result)
{
    getNewSeverApi()->getUserInfoByUserInformationResult(std::move(result));
}

void HVNetWork::getDeliveryInfo(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
    const kit::Value& prefix_neid, Completion<DeliveryResponse> result)
{
    getNewSeverApi()->getDeliveryInfo(path, PathType, from, prefix_neid, std::move(result));
}

void HVNetWork::createDeliveryPathType(const kit::Value& pathType, const kit::Value& path, const kit::Value& from,
    const kit::Value& prefix_neid, const kit::Value& expired, const kit::Value& description, const kit::Value& mode,
    const kit::Value& password, bool isCheckedWatermark, Completion<DeliveryResponse> result)
{
    getNewSeverApi()->createDeliveryPathType(pathType, path, from, prefix_neid, expired, description, mode, password,
        isCheckedWatermark, std::move(result));
}

void HVNetWork::revisionList(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
    const kit::Value& prefix_neid, Completion<RevisionResponse> result)
{
    // The API's extra argument is fixed to the text "1000", and the caller cannot change it.
    getNewSeverApi()->revisionList(path, PathType, from, prefix_neid, kit::Value(std::string("1000")), std::move(result));
}

void HVNetWork::restore(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
    const kit::Value& prefix_neid, const kit::Value& rev, Completion<EntryResponse> result)
{
    // Offline, the completion runs at once with nullptr and no request is made, so callers must
    // accept a null reply.
    if (!isConnectionAvailable()) {
        if (result)
            result(nullptr);
        return;
    }
    getNewSeverApi()->restore(path, PathType, from, prefix_neid, rev, std::move(result));
}

void HVNetWork::batchDeleteDelivery(const kit::Value& codes, std::function<void()> sucess, std::function<void()> fail)
{
    // Offline, neither callback runs, so the caller gets no answer at all.
    if (!isConnectionAvailable())
        return;
    getNewSeverApi()->batchDeleteDelivery(codes,
        [sucess = std::move(sucess), fail = std::move(fail)](std::shared_ptr<HttpResponse> reply) {
            // An empty list of codes sends nothing and gets a reply without status: no answer.
            if (!reply || (!reply->status_code && !reply->errorInfo))
                return;
            // Status 200 calls sucess; any other status value calls fail.
            if (kit::intValue(reply->status_code) == 200) {
                if (sucess)
                    sucess();
            } else if (fail) {
                fail();
            }
        });
}

void HVNetWork::authUpload(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
    const kit::Value& prefix_neid, std::int64_t size, Completion<EntryResponse> result)
{
    getNewSeverApi()->authUpload(path, PathType, from, prefix_neid, size, std::move(result));
}

void HVNetWork::getMovieAdress(const kit::Value& path, const kit::Value& path_type, const kit::Value& neid,
    const kit::Value& rev, std::function<void(const std::string& url)> result)
{
    getNewSeverApi()->getMovieAdress(path, path_type, neid, rev, std::move(result));
}

void HVNetWork::extraMetaDataNeidArray(const kit::Array& neids, std::function<void(const kit::Value&)> result,
    std::function<void(std::shared_ptr<ErrorInfo>)> failure)
{
    getNewSeverApi()->extraMetaDataNeidArray(neids, std::move(result), std::move(failure));
}

void HVNetWork::registerPush(HVNewSeverApi::OnPushReply completion)
{
    getNewSeverApi()->registerPush(std::move(completion));
}

void HVNetWork::unRegisterPush(HVNewSeverApi::OnPushReply completion)
{
    getNewSeverApi()->unRegisterPush(std::move(completion));
}

void HVNetWork::metaFolderwithFileModel(const std::shared_ptr<HVFileListModel>& model, Completion<EntryResponse> result)
{
    // A null model returns without calling result.
    if (!model)
        return;
    // Lists the folder named by the record's fileName with type "dir", up to 10000 entries with no
    // offset, and with include-deleted and with_seed off. "asc" goes in as sortBy and "mtime" as
    // orderBy.
    metaDatawithPathType(textValue(model->pathType()), textValue(model->fileName()), false,
        kit::Value(std::string("dir")), textValue(model->from()), textValue(model->prefix_neid()), false, true, 10000,
        kit::Value(), kit::Value(std::string("asc")), kit::Value(std::string("mtime")), std::move(result));
}

void HVNetWork::metaAllFile(const std::shared_ptr<HVFileListModel>& model, Completion<EntryResponse> result)
{
    if (!model)
        return;
    // Makes the same request as metaFolderwithFileModel, except that the type is the empty text
    // instead of "dir".
    metaDatawithPathType(textValue(model->pathType()), textValue(model->fileName()), false,
        kit::Value(std::string()), textValue(model->from()), textValue(model->prefix_neid()), false, true, 10000,
        kit::Value(), kit::Value(std::string("asc")), kit::Value(std::string("mtime")), std::move(result));
}

std::shared_ptr<EntryResponse> HVNetWork::metaDataWithPathSync(
    const kit::Value& pathType, const kit::Value& withPath, const kit::Value& from, const kit::Value& prefix_neid)
{
    auto api = getNewSeverApi();
    // The reply slot is shared with the completion, so a reply that arrives after the wait has
    // given up still writes into live memory.
    auto stored = std::make_shared<std::shared_ptr<EntryResponse>>();
    // Sends limit 1 with list on and an empty type and offset; the order arguments are as in
    // metaFolderwithFileModel.
    api->metaDatawithPathType(pathType, withPath, false, kit::Value(std::string()), from, prefix_neid, false, true, 1,
        kit::Value(std::string()), kit::Value(std::string("asc")), kit::Value(std::string("mtime")),
        [stored](std::shared_ptr<EntryResponse> reply) { *stored = std::move(reply); });
    // Bounded by the request's time-out: a reply dropped on an expired session ends the wait.
    api->waitForCompletion([stored] { return *stored != nullptr; });
    // Returns nullptr when no reply came before the wait ended.
    return *stored;
}

void HVNetWork::isFileDeleted(const kit::Value& path, const kit::Value& pathType, const kit::Value& from,
    const kit::Value& prefix_neid, std::function<void(bool deleted, std::shared_ptr<EntryResponse> reply)> result)
{
    // Makes the same request as metaDataWithPathSync, but answers through the callback instead of
    // waiting.
    getNewSeverApi()->metaDatawithPathType(pathType, path, false, kit::Value(std::string()), from, prefix_neid, false,
        true, 1, kit::Value(std::string()), kit::Value(std::string("asc")), kit::Value(std::string("mtime")),
        [result = std::move(result)](std::shared_ptr<EntryResponse> reply) {
            // The callback gets the verdict and the raw reply. Unlike the blocking overload, a
            // null reply reaches replySaysDeleted here and is reported as deleted.
            if (result)
                result(replySaysDeleted(reply), reply);
        });
}

bool HVNetWork::isFileDeleted(
    const kit::Value& path, const kit::Value& pathType, const kit::Value& from, const kit::Value& prefix_neid)
{
    // A failed request is not proof of deletion: only the server's "no such entry" is.
    auto reply = metaDataWithPathSync(pathType, path, from, prefix_neid);
    if (!reply)
        return false;
    return replySaysDeleted(reply);
}

kit::Text HVNetWork::previewImage(const kit::Text& path, const kit::Text& path_type, const kit::Text& from,
    const kit::Text& prefix_neid, const kit::Text&, const kit::Text& hash, const kit::Text& rev, const kit::Text& width,
    const kit::Text& height)
{
    kit::Text base;
    // A stored server address wins when it is present and not null, whatever its kind, and
    // describe turns it into text; otherwise the default server address's host is used.
    const kit::Value stored = kit::UserDefaults::standard().object("SEVERURL");
    if (!stored.isAbsent() && !stored.isNull())
        base = kit::describe(stored);
    else
        base = HVUnity::getHost(std::string(kHVDefaultServerAddress));
    const kit::Text encodedPath = HVUtil::stringByURLEncodingStringParameter(path);
    auto facade = shardstance();
    // Gives the facade an empty token when it has none yet, so the token read below and by later
    // readers is set.
    if (!facade->csrfString())
        facade->setCsrfString(std::string());
    const kit::Text token = facade->csrfString();
    // A missing argument goes out empty: the server reads "(null)" as a value.
    auto arg = [](const kit::Text& text) { return kit::Value(text.value_or("")); };
    std::string url;
    // Pictures get width and height in the address; every other type gets the doc form without
    // them. The unnamed fifth argument is not used.
    if (HVUnity::isImageType(path)) {
        url = kit::format("%@/v2/preview_router?type=pic&root=nimbrel&path_type=%@&from=%@&prefix_neid=%@&rev=%@&hash=%@"
                          "&width=%@&height=%@&S=%@",
            textValue(base), arg(path_type), arg(from), arg(prefix_neid), arg(rev), arg(hash), arg(width), arg(height),
            arg(token));
    } else {
        url = kit::format("%@/v2/preview_router?type=doc&root=nimbrel&path_type=%@&from=%@&prefix_neid=%@&rev=%@&hash=%@&S=%@",
            textValue(base), arg(path_type), arg(from), arg(prefix_neid), arg(rev), arg(hash), arg(token));
    }
    // The path is URL-encoded on its own and appended after escaping, so its escapes are not
    // escaped a second time; a "%2F" would otherwise become "%252F".
    return escapeForURL(url) + "&path=" + encodedPath.value_or("");
}

kit::Text HVNetWork::previewFile(const kit::Text& path, const kit::Text& hash)
{
    const kit::Value stored = kit::UserDefaults::standard().object("SEVERURL");
    const std::string* server = stored.text();
    // Only a stored text equal to kTestServerAddress picks the test content server.
    const std::string contentServer = server && *server == kTestServerAddress ? kTestContentServer : kContentServer;
    const std::string name = path.value_or("");
    const auto slash = name.rfind('/');
    const auto dot = name.rfind('.');
    std::string extension;
    // The extension is the text after the last dot, taken only when that dot comes after the last
    // slash, and lower-cased in ASCII. "/a.b/Report.PDF" gives "pdf", while "/a.b/README" gives
    // none because its only dot lies in a folder name.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        for (char c : name.substr(dot + 1))
            extension += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    static const std::set<std::string> kOffice { "doc", "docx", "xls", "xlsx", "ppt", "pptx", "pdf" };
    static const std::set<std::string> kImages { "png", "jpg", "jpeg", "gif" };
    std::string url;
    // An office extension gets the document viewer address and an image extension gets a thumbnail
    // of fixed size 320 × 568. Anything else leaves url empty, so the result is an empty text, not
    // nullopt.
    if (kOffice.count(extension)) {
        // Each thread has its own generator, seeded once, so calls from several threads share no
        // generator state.
        static thread_local std::mt19937 random { std::random_device {}() };
        // Appends a number from 0 to 99 after the trailing "&", so two calls for the same file
        // usually give different addresses.
        const int salt = std::uniform_int_distribution<int>(0, 99)(random);
        url = kit::format("%@/v1/wopi/nimbrel%@?rev=%@&", kit::Value(contentServer), textValue(path), textValue(hash))
            + std::to_string(salt);
    } else if (kImages.count(extension)) {
        url = kit::format("%@/thumb/files/nimbrel%@?&w=320&h=568&hash=%@",
            kit::Value(contentServer), textValue(path), textValue(hash));
    }
    // Here the path goes into the format raw, so escapeForURL escapes it along with the rest, and
    // a '%' already in the path becomes "%25".
    return escapeForURL(url);
}

void HVNetWork::downloadImageWith(const kit::Text& url, kit::net::Operation::OnProgress progress,
    std::function<void(kit::net::Operation&, const kit::Value& body)> success,
    std::function<void(kit::net::Operation&, const kit::Error&)> failure)
{
    // An absent url becomes the empty address.
    kit::net::Request request(url.value_or(""));
    // The request carries the same cookie text as the image cache's downloads.
    HVWebImage::addSessionCookie(request);
    auto operation = kit::net::Operation::create(std::move(request));
    if (progress)
        operation->setOnDownloadProgress(std::move(progress));
    operation->setCompletion(
        [success = std::move(success)](kit::net::Operation& done) {
            if (success) {
                const kit::Value& json = done.responseJson();
                // A body that parses as JSON is passed as the parsed value; otherwise the raw
                // bytes are passed wrapped as a value.
                success(done, json.isAbsent() ? kit::Value(done.responseData()) : json);
            }
        },
        [failure = std::move(failure)](kit::net::Operation& done, const kit::Error& error) {
            if (failure)
                failure(done, error);
        });
    operation->start();
}

kit::Text HVNetWork::uploadFile(const kit::Text& localFile, const kit::Text& remotePath, const kit::Text& remotePathType,
    const kit::Text& remoteFrom, const kit::Text& prefix_neid, const kit::Text& andRevision)
{
    HVTransferRequest request;
    // Direction 0 marks an upload. Only the fields set here go with it: no neid, hash or parent
    // transfer.
    request.direction = 0;
    request.path = remotePath;
    request.path_type = remotePathType;
    request.from = remoteFrom;
    request.prefix_neid = prefix_neid;
    request.localPath = localFile;
    request.rev = andRevision;
    // Returns whatever the transfer queue gives back for the request.
    return HVFacadeServices::addFile(request);
}

kit::Text HVNetWork::downloadFileWithFileModel(const std::shared_ptr<HVFileListModel>& model)
{
    // A null model queues nothing and gives nullopt.
    if (!model)
        return std::nullopt;
    return HVFacadeServices::addFile(downloadRequestOf(*model));
}

kit::Text HVNetWork::downloadOriginalImage(const std::shared_ptr<HVFileListModel>& model)
{
    if (!model)
        return std::nullopt;
    HVTransferRequest request = downloadRequestOf(*model);
    // Builds the same request as a plain download of the record, with the original-image flag and
    // the record's original image number added.
    request.isOriginalImage = true;
    request.originalImageNum = model->originalImageNum();
    return HVFacadeServices::addFile(request);
}

kit::Text HVNetWork::downloadFile(const kit::Text& path, const kit::Text& WithLocalPath, const kit::Text& remotePathType,
    const kit::Text& remoteFrom, const kit::Text& prefix_neid, const kit::Text& revision, std::int64_t,
    const kit::Text& neid)
{
    // The size argument is ignored; isDir, fileHash and parentTransferId keep their default
    // values.
    HVTransferRequest request;
    request.direction = 1;
    request.path = path;
    request.path_type = remotePathType;
    request.from = remoteFrom;
    request.prefix_neid = prefix_neid;
    request.neid = neid;
    request.downloadPath = WithLocalPath;
    request.rev = revision;
    return HVFacadeServices::addFile(request);
}

bool HVNetWork::getDomainLoginEnabled()
{
    // Waits for the domain config reply; no reply and an error reply both give false.
    auto reply = getNewSeverApi()->syncRequestDomainConfig();
    return reply && !reply->errorInfo && reply->isDomainLoginEnabled();
}

std::optional<std::vector<std::shared_ptr<HVDomain>>> HVNetWork::getDomainList()
{
    auto reply = getNewSeverApi()->syncRequestDomainList();
    // nullopt marks a failed request, which callers can tell apart from an empty list sent by the
    // server.
    if (!reply || reply->errorInfo)
        return std::nullopt;
    return reply->domainList;
}
