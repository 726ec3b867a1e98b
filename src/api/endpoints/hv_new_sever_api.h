#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/records/error_info.h"
#include "api/records/http_response.h"
#include "api/records/server_model_records.h"
#include "api/records/server_records.h"
#include "kit/foundation/object.h"
#include "kit/foundation/result.h"
#include "kit/foundation/value.h"
#include "kit/net/http_types.h"

class HVHttpClient;
namespace kit::net {
class Operation;
}

// The client of the service's HTTP API: one operation per endpoint. A caller makes a fresh
// object for each call, bound to the server URL, the file server URL and the session id of the
// moment; the pending request keeps the object alive until its completion has run. Operations
// are called on the main thread and complete there.
//
// The endpoint operations live in hv_new_sever_api_session.cpp (sign-in, user, configuration,
// the synchronous send and its re-sign-in), hv_new_sever_api_browse.cpp (listings and file
// operations) and hv_new_sever_api_account.cpp; the reply parsers below in
// hv_new_sever_api_parsers.cpp. A parser takes the decoded JSON body of a reply and gives the
// payload of a typed reply; nullptr or nullopt is "nothing". A "non-error object" is a
// dictionary whose "type" is not "error".
class HVNewSeverApi final : public kit::Object {
    struct Passkey {};

public:
    template <class Reply>
    using Completion = std::function<void(std::shared_ptr<Reply>)>;

    // What an operation does when the server says the session has expired.
    enum class SessionTest {
        Stop, // post "kNotificationSessionExpired" and drop the reply: the completion is not called
        GoOn, // post it and still call the completion with the error reply
        None, // no test
    };

    static constexpr const char* kNotificationSessionExpired = "kNotificationSessionExpired";
    static constexpr const char* kInvalidSession = "Invalid session";
    static constexpr const char* kSessionKey = "X-TOLVAR-SESS-ID";

    static std::shared_ptr<HVNewSeverApi> createWithServer(const kit::Text& server, const kit::Text& fileServer);
    static std::shared_ptr<HVNewSeverApi> createWithServer(
        const kit::Text& server, const kit::Text& fileServer, const kit::Text& session);
    explicit HVNewSeverApi(Passkey) { }
    std::string className() const override { return "HVNewSeverApi"; }

    kit::Text host;      // server URL
    kit::Text fileHost;  // the upload region's server
    kit::Text sessionid; // sent in the session cookie; a sign-in on this object replaces it
    // The browse session's listings by path keep a folder path's trailing "/" after the prefix
    // (its root listing is ".../metadata/nimbrel/"); the others drop it.
    bool keepsListingTrailingSlash { false };

    // The user name and password of the last successful sign-in of the process, for the one
    // silent re-sign-in of a synchronous call. Main thread only.
    static kit::Text userNameHostApi();
    static kit::Text passWordHostApi();
    // Forgets the cached credentials (sign-out): no silent re-sign-in follows.
    static void clearCachedCredentials();

    // The statistics beacon of a sign-in; sent only for a signed-in user, never answered.
    // Its address is the user default "STATISTICSURL" when set, else the server's own "/st.gif";
    // the token "S" goes only to the server's own host.
    static void recordAction(const kit::Text& action, const kit::Text& category, const kit::Text& content);

    // --- Sign-in, user and configuration ---------------------------------------------------

    // The ordinary sign-in: synchronous; clears and then captures the "S" cookie, hands the
    // reply to the security manager and reads the display configuration, whatever the outcome.
    std::shared_ptr<SessionResponse> loginWithUserName(
        const kit::Text& userName, const kit::Text& password, bool domainLogin, const kit::Text& domainTimeSid);
    // The same without the security manager and the configuration; `completion` may be empty.
    void loginWithUserName(const kit::Text& userName, const kit::Text& password, bool domainLogin,
        const kit::Text& domainTimeSid, Completion<SessionResponse> completion);
    // The e-mail sign-in: synchronous; reads the display configuration whatever the outcome.
    std::shared_ptr<SessionResponse> loginWithUserName(const kit::Text& userName, const kit::Text& withPassword);
    // The re-sign-in request: asynchronous; `resp` always gets the reply.
    void loginWithUserName(const kit::Text& userName, const kit::Text& withPassword, Completion<SessionResponse> resp);
    // The enterprise sign-in (no version part, no cookie work): synchronous.
    std::shared_ptr<SessionResponse> entLoginWithUserName(const kit::Text& userName, const kit::Text& withPassword);

    // Synchronous, with one re-sign-in on an expired session.
    std::shared_ptr<SessionResponse> getUserInfoByUserName();
    void getUserInfoByUserInformationResult(Completion<SessionResponse> completion);
    // Sent once, without a session test.
    void modifyPasswordWithUser(const kit::Text& userName, const kit::Text& password, const kit::Text& oldPassword,
        Completion<SessionResponse> result);
    // Synchronous; fills HVStyleModel from the server's display configuration.
    void getPersonStyle();

    // Sends `request` and waits for it, fills `response`, then checkSession().
    void sendRequest(const std::shared_ptr<HVHttpClient>& request, HttpResponse& response);
    // On an "Invalid session" error: one silent re-sign-in with the cached credentials, then the
    // same request once more with the new session cookie, whose reply refills `response`. The
    // new session id reaches this object, the facade and the signed-in user model.
    void checkSession(HttpResponse& response, const std::shared_ptr<HVHttpClient>& request);
    // A reply whose status is not "200" and whose error code is "Invalid session": posts
    // kNotificationSessionExpired (object: its own name) and answers true.
    static bool isSessionExpired(const HttpResponse& reply);

    // Turns the run loop until `answered` holds or no call of this object is in flight any
    // more (a call whose reply was dropped on an expired session ends too), bounded by the
    // request time-out and a margin. For callers that wait for an asynchronous operation with
    // a completion; the progress and redirect operations are not counted.
    bool waitForCompletion(const std::function<bool()>& answered);
    int callsInFlight() const { return m_callsInFlight; }
    // Runs `ended` on the main queue once no call of this object is in flight: after the last
    // one's completion has run, or after its reply was dropped on an expired session (at once
    // when none is in flight). Main thread; for a waiter off the main thread whose answer may
    // never come.
    void whenNoCallInFlight(std::function<void()> ended);

    // --- Listings and file operations --------------------------------------------------------
    // Identifiers (neid, prefix_neid, from) may be texts or numbers; absent values take the
    // operation's default. Lists are arrays parallel to the path list; absent: not given.

    void metaDatawithPathType(const kit::Value& pathType, const kit::Value& withPath, bool withIsIncludeDel,
        const kit::Value& strType, const kit::Value& from, const kit::Value& prefix_neid, bool with_seed, bool list,
        std::int64_t limit, const kit::Value& offset, const kit::Value& sortBy, const kit::Value& orderBy,
        Completion<EntryResponse> result);
    void metaDatawithPathType(const kit::Value& pathType, const kit::Value& withPath, const kit::Value& neid,
        bool isIncludeDel, const kit::Value& strType, const kit::Value& from, const kit::Value& prefix_neid,
        bool with_seed, bool list, std::int64_t limit, const kit::Value& offset, const kit::Value& sortBy,
        const kit::Value& orderBy, Completion<EntryResponse> result);
    void deltaWithCursor(const kit::Value& cursor, const kit::Value& path_type, const kit::Value& path,
        const kit::Value& from, Completion<DeltaResponse> result);
    void searchWithPathType(const kit::Value& pathType, const kit::Value& withPath, const kit::Value& from,
        const kit::Value& prefix_neid, const kit::Value& orderBy, const kit::Value& withContent,
        Completion<EntryResponse> result);
    void newFolderWithPathType(const kit::Value& pathType, const kit::Value& withPath, const kit::Value& from,
        const kit::Value& prefix_neid, Completion<EntryResponse> result);
    void batchDeletePathType(const kit::Value& pathTypes, const kit::Value& WithPath, const kit::Value& from,
        const kit::Value& neid, const kit::Value& prefix_neid, bool ignore_share, Completion<BatchResponse> result);
    void deleteFilePathType(const kit::Value& pathType, const kit::Value& withPath, const kit::Value& from,
        const kit::Value& neid, const kit::Value& prefix_neid, bool ignore_share, Completion<EntryResponse> result);
    void batchMoveWithUrlsPathType(const kit::Value& pathTypes, const kit::Value& WithPath, const kit::Value& from,
        const kit::Value& neid, const kit::Value& prefix_neid, const kit::Value& dstPathType, const kit::Value& disPath,
        const kit::Value& disFrom, const kit::Value& disPrefix_neid, const kit::Value& dis_neid, bool ignore_share,
        Completion<BatchResponse> result);
    void batchCopyWithSrcPathType(const kit::Value& pathTypes, const kit::Value& WithPath, const kit::Value& from,
        const kit::Value& neid, const kit::Value& prefix_neid, const kit::Value& rev, const kit::Value& dstPathType,
        const kit::Value& disPath, const kit::Value& disFrom, const kit::Value& disPrefix_neid,
        Completion<BatchResponse> result);
    void moveWithSrcPathType(const kit::Value& srcPathType, const kit::Value& srcPath, const kit::Value& srcFrom,
        const kit::Value& srcNeid, const kit::Value& srcPrefix_neid, const kit::Value& dstPathType,
        const kit::Value& dstPath, const kit::Value& dstFrom, const kit::Value& ditPrefix_neid, bool ignore_share,
        Completion<EntryResponse> result);
    void unDeleteFolderPathType(const kit::Value& pathType, const kit::Value& path, const kit::Value& from,
        const kit::Value& prefix_neid, Completion<EntryResponse> result);
    void batchPurgeWithPathType(const kit::Value& pathTypes, const kit::Value& WithPath, const kit::Value& from,
        const kit::Value& prefix_neid, Completion<BatchResponse> result);
    void getFolderInfo(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
        const kit::Value& prefix_neid, Completion<FolderInfoResponse> result);

    // The listing-by-neid request as the transfer engine sends it itself (no sort parameters).
    kit::net::Request getmetaDataRequest(const kit::Value& pathType, const kit::Value& withPath,
        bool withIsIncludeDel, const kit::Value& strType, const kit::Value& from, const kit::Value& prefix_neid,
        const kit::Value& neid, bool with_seed, bool list, std::int64_t limit, const kit::Value& offset) const;
    // Path items of the batch bodies: with neid (identifiers as text), and without neid (values
    // unchanged). A list shorter than the path list gives the default for the missing items.
    static kit::Array dictofWithPathType(const kit::Value& pathTypes, const kit::Value& WithPath,
        const kit::Value& from, const kit::Value& neid, const kit::Value& prefix_neid, const kit::Value& rev);
    static kit::Array dictofWithPathType(const kit::Value& pathTypes, const kit::Value& WithPath,
        const kit::Value& from, const kit::Value& prefix_neid, const kit::Value& rev);

    // --- Share links and versions (hv_new_sever_api_share.cpp) -------------------------------

    void createDeliveryPathType(const kit::Value& pathType, const kit::Value& path, const kit::Value& from,
        const kit::Value& prefix_neid, const kit::Value& expired, const kit::Value& description,
        const kit::Value& mode, const kit::Value& password, bool isCheckedWatermark,
        Completion<DeliveryResponse> result);
    void getDeliveryInfo(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
        const kit::Value& prefix_neid, Completion<DeliveryResponse> result);
    void deleteDeliveryPathType(const kit::Value& pathType, const kit::Value& path, const kit::Value& from,
        const kit::Value& prefix_neid, Completion<DeliveryResponse> result);
    // One "codes[]" parameter with the codes joined by ","; one silent re-sign-in on an expired
    // session. An empty list sends nothing and answers at once with a reply that has neither
    // status nor error, so that callers can finish.
    void batchDeleteDelivery(const kit::Value& codes, Completion<HttpResponse> result);
    void sendMailWithPathName(const kit::Value& name, bool isfolder, const kit::Value& link, const kit::Value& email,
        const kit::Value& message, Completion<HttpResponse> result);
    // The synchronous variant, at "//mail/sendlink" (no version part); an absent value leaves
    // out its own parameter only.
    std::shared_ptr<HttpResponse> sendMailWithPathName(const kit::Value& name, bool isfolder, const kit::Value& link,
        const kit::Value& email, const kit::Value& message);
    void revisionList(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
        const kit::Value& prefix_neid, const kit::Value& limit, Completion<RevisionResponse> result);
    void restore(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
        const kit::Value& prefix_neid, const kit::Value& rev, Completion<EntryResponse> result);

    // --- Transfers (hv_new_sever_api_transfer.cpp) -------------------------------------------
    // Builders return the request unsent, as the transfer engine sends it itself.

    using OnProgress = std::function<void(std::int64_t bytes, std::int64_t totalBytes, std::int64_t totalBytesExpected)>;
    using OnOperationJson = std::function<void(kit::net::Operation& operation, const kit::Value& body)>;
    using OnOperationError = std::function<void(kit::net::Operation& operation, const kit::Error& error)>;

    kit::net::Request getRegionGetRequest() const;
    kit::net::Request getdownloadFileRequest(const kit::Value& path, const kit::Value& rev, const kit::Value& from,
        const kit::Value& path_type, const kit::Value& prefix_neid, const kit::Value& neid, std::int64_t fileOffset,
        std::int64_t size) const;
    kit::net::Request getQueryHashRequest(const kit::Value& hashes, const kit::Text& serverPath) const;
    // nullopt when the upload id, the hash or the bytes are absent.
    std::optional<kit::net::Request> getUploadDataRequest(const kit::Value& uploadId, const kit::Value& hash,
        const std::optional<kit::Data>& chunkData, const kit::Text& serverPath) const;
    kit::net::Request getCommitReuest(const kit::Value& path, const kit::Value& path_type, const kit::Value& from,
        const kit::Value& prefix_neid, std::int64_t fileSize, bool isOverwrite, const kit::Value& parent_rev,
        const kit::Value& hashArr, const kit::Text& serverPath) const;
    kit::net::Request getPutFileRequest(const kit::Value& name, const kit::Value& path_type, const kit::Value& from,
        const kit::Value& prefix_neid, const kit::Data& fileContent, const kit::Value& rev) const;

    void regionGet(Completion<RegionResponse> completion);
    void regionGetHost(const kit::Text& server, Completion<RegionResponse> completion);
    void authUpload(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
        const kit::Value& prefix_neid, std::int64_t size, Completion<EntryResponse> result);
    // A non-empty "region" in an upload authorisation's body posts "KRegionAddressChanged"
    // with {"region": value}.
    static void checkRegionAddress(const kit::Value& body);
    // Synchronous; nil on any failure. Blocks the calling thread (any thread) without turning
    // its run loop; bounded by the request time-out.
    std::shared_ptr<Folder_Info> getFolder(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
        const kit::Value& prefix_neid, const kit::Value& neid);
    std::shared_ptr<CommitResponse> queryHash(const kit::Value& hashes, const kit::Text& serverPath);
    void queryHash(const kit::Value& hashes, const kit::Text& serverPath, Completion<CommitResponse> resuilt);
    std::shared_ptr<HVHttpClient> uploadWithUploadId(const kit::Value& uploadId, const kit::Value& hash,
        const std::optional<kit::Data>& chunkData, const kit::Text& serverPath, OnProgress progress,
        OnOperationJson success, OnOperationError failure);
    // Sends every item of the commit, absent ones as the empty text.
    void commitWithFileName(const kit::Value& path, const kit::Value& path_type, const kit::Value& from,
        const kit::Value& prefix_neid, std::int64_t fileSize, bool isOverwrite, const kit::Value& parent_rev,
        const kit::Value& hashArr, const kit::Text& serverPath, Completion<CommitResponse> result);
    void putFileWithFileName(const kit::Value& name, const kit::Value& path_type, const kit::Value& from,
        const kit::Value& prefix_neid, const kit::Data& fileContent, const kit::Value& rev,
        Completion<EntryResponse> resuilt);
    std::shared_ptr<HVHttpClient> getFileWithFileName(const kit::Value& path, const kit::Value& rev,
        const kit::Value& from, const kit::Value& path_type, const kit::Value& prefix_neid, std::int64_t fileOffset,
        std::int64_t size, OnOperationJson success, OnOperationError failure);
    std::shared_ptr<GetFileResponse> getFileWithFileName(const kit::Value& name);

    // --- Account, push, configuration (hv_new_sever_api_account.cpp) --------------------------

    // "json" = "[" + neids joined with "," + "]"; result gets the decoded body as it came.
    void extraMetaDataNeidArray(const kit::Array& neids, std::function<void(const kit::Value&)> result,
        std::function<void(std::shared_ptr<ErrorInfo>)> failure);
    void getAccountInforesult(Completion<AccountInfoResponse> completion);

    using OnPushReply = std::function<void(const std::optional<kit::net::Response>& response)>;
    void registerPush(OnPushReply completion);
    void unRegisterPush(OnPushReply completion);
    kit::Dict paramsForRegisterPush() const;
    // Where the push device token comes from; the application registers it at start-up.
    // Until then there is no token and "imei" is not sent.
    static void setDeviceTokenSource(std::function<kit::Text()> source);
    // Both block their caller without turning its run loop.
    std::shared_ptr<HVDomainConfigResponse> syncRequestDomainConfig();
    std::shared_ptr<HVDomainListResponse> syncRequestDomainList();
    // Every redirect's target reaches `result`; the session cookie does not follow a redirect
    // to another host.
    void getMovieAdress(const kit::Value& path, const kit::Value& path_type, const kit::Value& neid,
        const kit::Value& rev, std::function<void(const std::string& url)> result);
    std::shared_ptr<VersionResponse> versionUpdateWithHost(const kit::Text& server, const kit::Text& url);
    void downloadTolvarnetApp(const kit::Text& server, const kit::Text& url, OnProgress progress,
        std::function<void(kit::net::Operation&, const kit::Data&)> success, OnOperationError failure);

    // --- Reply parsers --------------------------------------------------------------------------

    static bool isNonErrorObject(const kit::Value& body);

    static std::shared_ptr<HVUserInfo> getUserInfo(const kit::Value& body);
    static std::shared_ptr<HVUserInfo> getDelta(const kit::Value& body) { return getUserInfo(body); }
    static std::shared_ptr<Folder_Info> folderInfo(const kit::Value& body);
    static std::shared_ptr<AccountInfo> parseAccountInfo(const kit::Value& body);
    static std::shared_ptr<Entry> getEntry(const kit::Value& body);
    static std::shared_ptr<ShareEntry> getShareEntry(const kit::Value& body);
    // An entry holding nothing but the hits under "search_result".
    static std::shared_ptr<Entry> getEntryFromSearchResult(const kit::Value& body);
    static std::shared_ptr<ErrorInfo> getErrorInfo(const kit::Value& body);
    // One error per element of "failed"; an empty list for any other shape.
    static std::vector<std::shared_ptr<ErrorInfo>> getErrorInfoArr(const kit::Value& body);
    // One share link for an object, one per element for an array.
    static std::optional<std::vector<std::shared_ptr<Delivery>>> getDelivery(const kit::Value& body);
    // One version per element of an array; an empty list otherwise.
    static std::vector<std::shared_ptr<Revision>> getRevisions(const kit::Value& body);
    static std::shared_ptr<DeltaResponse> getDeltaResponse(const kit::Value& body);
    // The block-hash query's reply, whatever its "type".
    static std::shared_ptr<CommitResponse> parseCommit(const kit::Value& body);
    static std::shared_ptr<CommitResponse> getCommitResponse(const kit::Value& body);
    // The elements of "result"; an empty list otherwise.
    static kit::Array getEmailArray(const kit::Value& body);
    // The version property list of a file reply, read from memory.
    static std::shared_ptr<VersionResponse> getVersionResponse(const GetFileResponse& reply);
    // The error of a transport failure.
    static std::shared_ptr<ErrorInfo> getErrorHttpResponse(const kit::Error& error);

private:
    // The common steps of an endpoint: one request at version 2 with this object's session,
    // the session test, the typed reply and its parser (run only when there is no error), the
    // completion. `writes` marks operations that change the server: for them a failure status
    // without an error body becomes an error too. `listing` marks a folder listing, whose body
    // is read with its child records made as they are read (HVHttpClient::readsListing).
    template <class Reply>
    void call(const std::string& method, const std::string& path, kit::Dict params, SessionTest test, bool writes,
        std::function<void(Reply&, const kit::Value& body)> parse, Completion<Reply> completion, bool listing = false);
    std::shared_ptr<HVHttpClient> makeRequest(
        int version, const std::string& path, const std::string& method, const kit::Value& params) const;
    std::shared_ptr<HVHttpClient> makeRequestOn(const kit::Text& server, int version, const std::string& path,
        const std::string& method, const kit::Value& params) const;
    // The whole-file upload: a write, so on a fresh connection.
    std::shared_ptr<HVHttpClient> makePutFileRequest(const kit::Value& name, const kit::Value& path_type,
        const kit::Value& from, const kit::Data& fileContent, const kit::Value& rev) const;
    // Steps shared by the sign-ins after their reply is in: user record, session id, cached
    // credentials and, for the "/user/login" family, the "S" cookie.
    void afterSignIn(SessionResponse& reply, const kit::Value& body, const kit::Text& userName,
        const kit::Text& password, bool captureToken);
    void sendPush(const std::string& path, OnPushReply completion);
    void beginCall() { ++m_callsInFlight; }
    void endCall();

    int m_callsInFlight { 0 }; // main thread only
    std::vector<std::function<void()>> m_whenNoCallInFlight; // main thread only
};
