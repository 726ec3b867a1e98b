#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/object.h"
#include "kit/foundation/result.h"
#include "kit/foundation/value.h"
#include "kit/net/operation.h"

class HVFileListModel;

// The favourites client: the user's bookmarks (list, create, update, delete), a listing for
// them, and the failed-transfer report. Requests go to the base URL fixed when the shared
// instance is made, with a 15-second time-out, peers verified like every request, and the
// process's cookie store; "S" is the facade's token. Replies come back on the main queue as
// they came: success with the decoded JSON body, failure with the error (a status outside
// 2xx is a failure).
class NetworkTools final : public kit::Object {
    struct Passkey {};

public:
    using Success = std::function<void(kit::net::Operation& task, const kit::Value& body)>;
    using Failure = std::function<void(kit::net::Operation* task, const kit::Error& error)>;

    static constexpr double kTimeout = 15;

    static std::shared_ptr<NetworkTools> shareNetworkTools();
    // A client of its own on the current base URL (the transfer lists' reports use one).
    static std::shared_ptr<NetworkTools> create();
    // The user default "SEVERURL" when it is a non-empty text, else the default server address.
    static std::string getBaseUrl();

    explicit NetworkTools(Passkey) { }
    std::string className() const override { return "NetworkTools"; }
    // The current server address: a change of server takes effect with the next request.
    std::string baseUrl() const { return getBaseUrl(); }

    kit::Text networkHost; // kept for callers; nothing reads it

    // "n" = the map's "page" (else 50), "p" = its "index" (else 0).
    void getBookMarkList(const kit::Dict& paging, Success success, Failure failure);
    void getBookMarkListsuccess(Success success, Failure failure);
    void getMetadataPath(const kit::Text& path, const kit::Value& pathType, const kit::Value& from,
        const kit::Value& neid, bool includeDeleted, const kit::Value& limit, const kit::Value& offset, bool withSeed,
        bool list, const kit::Value& contentType, const kit::Value& orderby, const kit::Value& sort,
        const kit::Value& prefixNeid, Success success, Failure failure);
    // Without a signed-in user id, a neid or a snapshot the request is not sent: failure gets
    // an error of the domain "NetworkTools" instead.
    void creatBookmark(const kit::Dict& snapshot, const std::shared_ptr<HVFileListModel>& filemodel, Success success,
        Failure failure);
    // Reads the file's metadata, then makes it a favourite; the completion gets the new id, or
    // nil and the error (domain "fileModel is nil", code -1, without a record).
    void createBookMarkWithFileModel(const std::shared_ptr<HVFileListModel>& fileModel,
        std::function<void(const kit::Value& bookmarkId, const std::optional<kit::Error>& error)> completion);
    void createBookMarkWithNeid(const kit::Value& neid, Success success, Failure failure);
    void deleteBookmark(const kit::Value& bookmarkId, Success success, Failure failure);
    void updateWithBookmarkId(const kit::Value& bookmarkId, const kit::Dict& snapshot, const kit::Value& neid,
        Success success, Failure failure);
    // Sends the report, with the signed-in user's "uid" and "aid", to the statistics address.
    // Nothing is reported back.
    void recordTransfer(const kit::Dict& report);

private:
    void send(const std::string& method, const std::string& path, const kit::Dict& params, Success success,
        Failure failure);
    void sendSnapshot(const std::string& path, kit::Dict item, const kit::Value& neid, Success success, Failure failure);

};

// The statistics address: the user default "STATISTICSURL" when set, else the server's own
// "/st.gif". nil when neither is known.
kit::Text HVStatisticsBeaconAddress();
// Whether two addresses share scheme, host and port: the server's token and cookie go to
// the server's own host only.
bool HVSameOrigin(const std::string& first, const std::string& second);
