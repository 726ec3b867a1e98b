/*
 * Copies and specialises server replies. It holds the base record's copy helpers, factories that
 * start a payload empty, the region record's address, and the two domain replies. The domain
 * readers call setHttpResponse before anything else, so a failed reply still carries its body
 * text, status and error. They decode the body only when errorInfo is unset.
 */
#include "api/records/http_response.h"

#include "core/helpers/array_helpers.h"
#include "core/helpers/string_helpers.h"
#include "kit/foundation/json.h"

std::shared_ptr<HttpResponse> HttpResponse::responseWithHttpResponse(const HttpResponse& reply)
{
    auto copy = HttpResponse::create();
    copy->setHttpResponse(reply);
    return copy;
}

kit::Dict HttpResponse::attributeMapDictionary()
{
    return { { "response", "response" }, { "status_code", "status_code" } };
}

void HttpResponse::setHttpResponse(const HttpResponse& reply)
{
    // URLResponse is not copied, so a fresh copy made by responseWithHttpResponse has none.
    response = reply.response;
    status_code = reply.status_code;
    errorInfo = reply.errorInfo;
}

void HttpResponse::setHttpResponse(HttpResponse&& reply)
{
    response = std::move(reply.response);
    status_code = reply.status_code;
    errorInfo = reply.errorInfo;
}

std::shared_ptr<EntryResponse> EntryResponse::create()
{
    auto reply = std::make_shared<EntryResponse>();
    reply->entry = Entry::create();
    return reply;
}

std::shared_ptr<RevisionResponse> RevisionResponse::create()
{
    auto reply = std::make_shared<RevisionResponse>();
    reply->revisions.emplace();
    return reply;
}

kit::Dict FolderInfoResponse::attributeMapDictionary()
{
    return { { "folderNum", "folderNum" }, { "fileNum", "fileNum" }, { "size", "size" }, { "modified", "modified" },
        { "owner", "owner" } };
}

void RegionResponse::setRegion(const kit::Value& region)
{
    domain = region["domain"];
    regionId = region["id"];
    name = region["name"];
    protocol = region["protocol"];
    weight = region["weight"];
    // Without a domain there is no address to make: the file server stays unset rather than
    // becoming the protocol alone.
    const std::string* protocolText = protocol.text();
    const std::string* domainText = domain.text();
    if (protocolText && domainText)
        serverPath = *protocolText + *domainText;
    else
        serverPath = kit::Value();
}

std::shared_ptr<HVDomainConfigResponse> HVDomainConfigResponse::responseWithHttpResponse(const HttpResponse& reply)
{
    auto result = create();
    result->setHttpResponse(reply);
    if (reply.errorInfo)
        return result;
    kit::Value body = hv_jsonObject(reply.response);
    // A top-level array is read through its first element only; when that element is not a
    // dictionary the flag stays false.
    kit::Value taken = body.isArray() ? hv_objectOrNilAtIndex(*body.array(), 0) : body;
    const kit::Dict* dict = taken.dict();
    // Only a setting named "domain_login_enable" is read; any other name leaves domainLoginEnabled
    // at its default of false.
    if (dict && (*dict)["name"] == kit::Value("domain_login_enable")) {
        const kit::Value& value = (*dict)["value"];
        // A number answers by its truth, as text answers by its reading.
        if (const std::string* text = value.text())
            result->domainLoginEnabled = hv_boolValue(*text);
        else if (value.isNumber())
            result->domainLoginEnabled = value.doubleOr(0) != 0;
    }
    return result;
}

std::shared_ptr<HVDomainListResponse> HVDomainListResponse::responseWithHttpResponse(const HttpResponse& reply)
{
    auto result = create();
    result->setHttpResponse(reply);
    if (reply.errorInfo)
        return result;
    // A missing body is parsed as the empty text. When parsing fails, or the result is not an
    // array, domainList stays unset rather than becoming an empty list.
    auto parsed = kit::parseJson(reply.response.value_or(""));
    if (parsed && parsed.value().isArray())
        result->domainList = HVDomain::listWithAttributes(parsed.value());
    return result;
}
