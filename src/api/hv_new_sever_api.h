#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "api/error_info.h"
#include "api/http_response.h"
#include "api/server_model_records.h"
#include "api/server_records.h"
#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

// The API object of the server. This file holds its reply parsers: each takes the decoded JSON
// body of a reply and gives the payload of a typed reply; nullptr or nullopt is "nothing". A
// "non-error object" is a dictionary whose "type" is not "error".
class HVNewSeverApi {
public:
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
};
