#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_facade_services.h"
#include "api/records/http_response.h"
#include "api/records/server_records.h"
#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/net/operation.h"
#include "kit/ui/alert_view.h"

class HVFileListModel;

// The one object through which screens and handlers reach the server: the server settings and
// the state of the current session. Requests read the session fields from other threads when
// they are built, so those fields are read and written under one lock, and snapshot() gives
// them as one consistent set.
class HVNetWork final : public kit::Object, public kit::ui::AlertViewDelegate {
    struct Passkey {};

public:
    struct ServerState {
        kit::Text hostUrl;
        kit::Text fileHostUrl;
        kit::Text sessionid;
        kit::Text csrfString;
    };

    // The facade, made on the first call.
    static std::shared_ptr<HVNetWork> shardstance();
    // The facade when it has been made; nullptr before.
    static std::shared_ptr<HVNetWork> getUserSession();

    explicit HVNetWork(Passkey) { }
    std::string className() const override { return "HVNetWork"; }

    // Loads the server address: the user default "SEVERURL" when it is a non-empty text, else
    // the settings bundle's default server address, else kHVDefaultServerAddress. The session
    // id is not loaded: a process has none before its first sign-in.
    void isSetSeverInfo();
    // Takes the user default "SEVERURL" when it is a non-empty text; otherwise nothing changes.
    void reloadServerInfo();
    // Whether the network is reachable; when it is not, a "Network Error" toast shows in the
    // key window. Main thread.
    bool isConnectionAvailable() const;
    // The signed-in user model's admin bit.
    bool isAdmin() const;
    kit::Text getLoginError() const;
    void setLoginError(kit::Text message);

    ServerState snapshot() const;

    // --- Sign-in and sign-out (hv_net_work_sign_in.cpp) -----------------------------------------
    // Each sign-in runs to its end before it answers; a refused one stores nothing. What is
    // kept at rest is sealed, and the stored sign-in gets a fresh id, never the session id.

    // The plain sign-in, with or without a directory domain. `savePassword` is not used.
    bool loginWithUserName(const kit::Text& userName, const kit::Text& password, bool domainLogin,
        const kit::Text& domainTimeSid, bool autoLogin, bool savePassword);
    // The enterprise sign-in through the authentication service of "SEVERFILEURL".
    bool entLoginWithUsername(const kit::Text& userName, const kit::Text& withPassword, bool isAutoLogin,
        bool isSavePassword);
    // The e-mail sign-in: a name with one "@" is sent as "email:" and the name.
    bool loginWithUsername(const kit::Text& userName, const kit::Text& withPassword, bool isAutoLogin,
        bool isSavePassword);
    // Signs in again with the stored name and password; nothing without a network or without both.
    void autoLogin();
    // Inserts the record, or updates the row of its name.
    // Stores the sign-in under its name (one row per name); false, and an error in the log, when
    // it could not be stored.
    bool saveUserInfo(const HVSignInRecord& record);
    // Ends the signed-in state on this device: push unregistration, notifications and the
    // cached credentials. No request closes the session at the server; the facade keeps its
    // fields until the next sign-in.
    void logout();
    void registerPushToServerAndXG();
    void unRegisterPushToServerAndXG();
    bool alertViewClickedButtonAtIndex(kit::ui::AlertView& alertView, long long buttonIndex) override;

    // --- Operation wrappers (hv_net_work_wrappers.cpp) -----------------------------------------
    // Each makes a fresh API object on the facade's server, file server and session id and
    // forwards the call; the reply reaches the caller's block unchanged, on the main queue.

    template <class Reply>
    using Completion = HVNewSeverApi::Completion<Reply>;

    std::shared_ptr<HVNewSeverApi> getNewSeverApi() const;

    void metaDatawithPathType(const kit::Value& pathType, const kit::Value& withPath, bool withIsIncludeDel,
        const kit::Value& strType, const kit::Value& from, const kit::Value& prefix_neid, bool with_seed, bool list,
        std::int64_t limit, const kit::Value& offset, const kit::Value& sortBy, const kit::Value& orderBy,
        Completion<EntryResponse> result);
    // The listing by path and neid, with the include-deleted flag and content type after the
    // identifiers.
    void metaDatawithPathType(const kit::Value& pathType, const kit::Value& withPath, const kit::Value& neid,
        const kit::Value& from, const kit::Value& prefix_neid, bool includeDel, const kit::Value& contentType,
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
    void getUserInfoByUserInformationResult(Completion<SessionResponse> result);
    void getDeliveryInfo(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
        const kit::Value& prefix_neid, Completion<DeliveryResponse> result);
    void createDeliveryPathType(const kit::Value& pathType, const kit::Value& path, const kit::Value& from,
        const kit::Value& prefix_neid, const kit::Value& expired, const kit::Value& description,
        const kit::Value& mode, const kit::Value& password, bool isCheckedWatermark,
        Completion<DeliveryResponse> result);
    // At most 1000 versions.
    void revisionList(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
        const kit::Value& prefix_neid, Completion<RevisionResponse> result);
    // Without a network: "Network Error" shows and the block gets nil.
    void restore(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
        const kit::Value& prefix_neid, const kit::Value& rev, Completion<EntryResponse> result);
    // Without a network: "Network Error" shows and neither block runs. Otherwise success on a
    // status of 200, fail on anything else.
    void batchDeleteDelivery(const kit::Value& codes, std::function<void()> sucess, std::function<void()> fail);
    void authUpload(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
        const kit::Value& prefix_neid, std::int64_t size, Completion<EntryResponse> result);
    void getMovieAdress(const kit::Value& path, const kit::Value& path_type, const kit::Value& neid,
        const kit::Value& rev, std::function<void(const std::string& url)> result);
    void extraMetaDataNeidArray(const kit::Array& neids, std::function<void(const kit::Value&)> result,
        std::function<void(std::shared_ptr<ErrorInfo>)> failure);
    void registerPush(HVNewSeverApi::OnPushReply completion);
    void unRegisterPush(HVNewSeverApi::OnPushReply completion);

    // Sub-folders (content type "dir") and all entries of a record's folder, 10000 at most,
    // sorted "asc" by "mtime".
    void metaFolderwithFileModel(const std::shared_ptr<HVFileListModel>& model, Completion<EntryResponse> result);
    void metaAllFile(const std::shared_ptr<HVFileListModel>& model, Completion<EntryResponse> result);
    // One-entry listing; turns the run loop until the reply is in (bounded).
    std::shared_ptr<EntryResponse> metaDataWithPathSync(
        const kit::Value& pathType, const kit::Value& withPath, const kit::Value& from, const kit::Value& prefix_neid);
    // Deleted: the error code "nameentry_not_exist", or an entry without path or marked
    // deleted. Any other error counts as not deleted, in both forms.
    void isFileDeleted(const kit::Value& path, const kit::Value& pathType, const kit::Value& from,
        const kit::Value& prefix_neid, std::function<void(bool deleted, std::shared_ptr<EntryResponse> reply)> result);
    bool isFileDeleted(
        const kit::Value& path, const kit::Value& pathType, const kit::Value& from, const kit::Value& prefix_neid);

    // The address of the server-made preview of a file (no request is sent). The neid is not used.
    static kit::Text previewImage(const kit::Text& path, const kit::Text& path_type, const kit::Text& from,
        const kit::Text& prefix_neid, const kit::Text& neid, const kit::Text& hash, const kit::Text& rev, const kit::Text& width,
        const kit::Text& height);
    // The content server's address of an office document or an image; "" for other kinds.
    static kit::Text previewFile(const kit::Text& path, const kit::Text& hash);
    // One image download with the session cookie; the peer is verified as for every request.
    void downloadImageWith(const kit::Text& url, kit::net::Operation::OnProgress progress,
        std::function<void(kit::net::Operation&, const kit::Value& body)> success,
        std::function<void(kit::net::Operation&, const kit::Error&)> failure);

    // Transfer queueing: the new task's id, or nil when the transfer managers refused it or
    // are not there.
    kit::Text uploadFile(const kit::Text& localFile, const kit::Text& remotePath, const kit::Text& remotePathType,
        const kit::Text& remoteFrom, const kit::Text& prefix_neid, const kit::Text& andRevision);
    kit::Text downloadFileWithFileModel(const std::shared_ptr<HVFileListModel>& model);
    kit::Text downloadOriginalImage(const std::shared_ptr<HVFileListModel>& model);
    kit::Text downloadFile(const kit::Text& path, const kit::Text& WithLocalPath, const kit::Text& remotePathType,
        const kit::Text& remoteFrom, const kit::Text& prefix_neid, const kit::Text& revision, std::int64_t userOperType,
        const kit::Text& neid);

    // Directory domains; both block without turning the run loop. NO and nil on any failure.
    bool getDomainLoginEnabled();
    std::optional<std::vector<std::shared_ptr<HVDomain>>> getDomainList();

    kit::Text hostUrl() const;
    kit::Text fileHostUrl() const;
    kit::Text sessionid() const;
    kit::Text csrfString() const;
    kit::Text userid() const;
    kit::Text userName() const;
    void setHostUrl(kit::Text value);
    void setFileHostUrl(kit::Text value);
    void setSessionid(kit::Text value);
    void setCsrfString(kit::Text value);
    void setUserid(kit::Text value);
    void setUserName(kit::Text value);

    // Stored properties without behaviour, used on the main thread only.
    std::shared_ptr<NetworkParam> netParam;
    kit::Value parseResponseDic;
    std::shared_ptr<kit::MutableArray> browseHistory;
    std::int64_t currentBrowseIndex { 0 };
    kit::Value browsePathParameter;

private:
    bool refuseSignIn(const std::shared_ptr<SessionResponse>& reply);
    // Asks for the upload region and hands the parameters to the transfer managers; a failed
    // lookup is logged and asked again, a few times, while the session is still current.
    void requestRegion(const std::shared_ptr<HVNewSeverApi>& api, const kit::Text& session, int attempts);

    mutable std::mutex m_mutex; // guards every m_ field below
    ServerState m_state;
    kit::Text m_userid;
    kit::Text m_userName;
    kit::Text m_loginError;
};

// Where the client goes when neither the user nor the settings name a server.
inline constexpr const char* kHVDefaultServerAddress = "http://127.0.0.1:8080";
