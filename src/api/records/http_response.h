#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/records/error_info.h"
#include "api/records/server_records.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/net/http_types.h"

class HVUserInfo;
class Folder_Info;
class AccountInfo;

// The typed reply of a server call. Callers test errorInfo first and read a payload only when
// there is none.
class HttpResponse : public kit::Object {
public:
    static std::shared_ptr<HttpResponse> create() { return std::make_shared<HttpResponse>(); }
    // A plain HttpResponse (whatever subclass asks) with the fields setHttpResponse() copies.
    static std::shared_ptr<HttpResponse> responseWithHttpResponse(const HttpResponse& reply);
    static kit::Dict attributeMapDictionary();

    std::string className() const override { return "HttpResponse"; }

    // Copies the body text, the status code and the error; the HTTP response stays as it was.
    void setHttpResponse(const HttpResponse& reply);
    // The same, taking the body text over from a reply nobody reads afterwards (a listing's
    // text is megabytes).
    void setHttpResponse(HttpResponse&& reply);

    std::optional<kit::net::Response> URLResponse; // status line and headers, cookies included
    kit::Text response;                             // the body as text
    kit::Text status_code;                          // "200"; nil when there was no HTTP response
    std::shared_ptr<ErrorInfo> errorInfo;           // set when the call failed
};

class SessionResponse final : public HttpResponse {
public:
    static std::shared_ptr<SessionResponse> create() { return std::make_shared<SessionResponse>(); }
    std::string className() const override { return "SessionResponse"; }
    std::shared_ptr<HVUserInfo> userInfo;
};

class EntryResponse final : public HttpResponse {
public:
    // Starts with an empty Entry, which a failed call keeps.
    static std::shared_ptr<EntryResponse> create();
    std::string className() const override { return "EntryResponse"; }
    std::shared_ptr<Entry> entry;
};

class ShareResponse final : public HttpResponse {
public:
    static std::shared_ptr<ShareResponse> create() { return std::make_shared<ShareResponse>(); }
    std::string className() const override { return "ShareResponse"; }
    std::shared_ptr<ShareEntry> entry;
};

class RevisionResponse final : public HttpResponse {
public:
    // Starts with an empty list.
    static std::shared_ptr<RevisionResponse> create();
    std::string className() const override { return "RevisionResponse"; }
    std::optional<std::vector<std::shared_ptr<Revision>>> revisions;
};

class FolderInfoResponse final : public HttpResponse {
public:
    static std::shared_ptr<FolderInfoResponse> create() { return std::make_shared<FolderInfoResponse>(); }
    static kit::Dict attributeMapDictionary();
    std::string className() const override { return "FolderInfoResponse"; }
    std::shared_ptr<Folder_Info> folderInfo;
};

class BatchResponse final : public HttpResponse {
public:
    static std::shared_ptr<BatchResponse> create() { return std::make_shared<BatchResponse>(); }
    std::string className() const override { return "BatchResponse"; }
    std::optional<std::vector<std::shared_ptr<ErrorInfo>>> errorInfos;
};

class DeliveryResponse final : public HttpResponse {
public:
    static std::shared_ptr<DeliveryResponse> create() { return std::make_shared<DeliveryResponse>(); }
    std::string className() const override { return "DeliveryResponse"; }
    std::optional<std::vector<std::shared_ptr<Delivery>>> deliveries;
};

class AccountInfoResponse final : public HttpResponse {
public:
    static std::shared_ptr<AccountInfoResponse> create() { return std::make_shared<AccountInfoResponse>(); }
    std::string className() const override { return "AccountInfoResponse"; }
    std::shared_ptr<AccountInfo> accountInfo;
};

class DeltaResponse final : public HttpResponse {
public:
    static std::shared_ptr<DeltaResponse> create() { return std::make_shared<DeltaResponse>(); }
    std::string className() const override { return "DeltaResponse"; }
    std::shared_ptr<Entries> entrys;
    kit::Value count;
    kit::Value cursor;
    kit::Value hasMore;
    kit::Value isReset;
};

class CommitResponse final : public HttpResponse {
public:
    static std::shared_ptr<CommitResponse> create() { return std::make_shared<CommitResponse>(); }
    std::string className() const override { return "CommitResponse"; }
    std::optional<kit::Array> neededBlock;
    kit::Value uploadId;
    std::shared_ptr<Entry> entry;
};

class RegionResponse final : public HttpResponse {
public:
    static std::shared_ptr<RegionResponse> create() { return std::make_shared<RegionResponse>(); }
    std::string className() const override { return "RegionResponse"; }
    // From the region reply's object; serverPath is protocol followed directly by domain.
    void setRegion(const kit::Value& region);

    kit::Value serverPath;
    kit::Value domain;
    kit::Value regionId;
    kit::Value name;
    kit::Value protocol;
    kit::Value weight;
};

class UploadResponse final : public HttpResponse {
public:
    static std::shared_ptr<UploadResponse> create() { return std::make_shared<UploadResponse>(); }
    std::string className() const override { return "UploadResponse"; }
};

class GetFileResponse final : public HttpResponse {
public:
    static std::shared_ptr<GetFileResponse> create() { return std::make_shared<GetFileResponse>(); }
    std::string className() const override { return "GetFileResponse"; }
    std::optional<kit::Data> data;
};

class UserEmailResponse final : public HttpResponse {
public:
    static std::shared_ptr<UserEmailResponse> create() { return std::make_shared<UserEmailResponse>(); }
    std::string className() const override { return "UserEmailResponse"; }
    std::optional<kit::Array> userEmailArr;
};

class VersionResponse final : public HttpResponse {
public:
    static std::shared_ptr<VersionResponse> create() { return std::make_shared<VersionResponse>(); }
    std::string className() const override { return "VersionResponse"; }
    std::shared_ptr<Version> version;
};

class HVDomainConfigResponse final : public HttpResponse {
public:
    static std::shared_ptr<HVDomainConfigResponse> create() { return std::make_shared<HVDomainConfigResponse>(); }
    // Reads "domain_login_enable" from the body of a reply without error.
    static std::shared_ptr<HVDomainConfigResponse> responseWithHttpResponse(const HttpResponse& reply);
    std::string className() const override { return "HVDomainConfigResponse"; }
    bool isDomainLoginEnabled() const { return domainLoginEnabled; }

    bool domainLoginEnabled { false };
};

class HVDomainListResponse final : public HttpResponse {
public:
    static std::shared_ptr<HVDomainListResponse> create() { return std::make_shared<HVDomainListResponse>(); }
    // The domains of the body's JSON array, for a reply without error.
    static std::shared_ptr<HVDomainListResponse> responseWithHttpResponse(const HttpResponse& reply);
    std::string className() const override { return "HVDomainListResponse"; }

    std::optional<std::vector<std::shared_ptr<HVDomain>>> domainList;
};
