/*
 * Builds ErrorInfo records from three sources: an explicit type, code and message, a transport
 * error, and a server error body. errorInfoWithTransportError picks one of the other two builders
 * depending on what the error's user information holds, and the property map serves the generic
 * fill behind createWithDataDic.
 */
#include "api/records/error_info.h"

#include <utility>

#include "kit/foundation/text_values.h"

std::shared_ptr<ErrorInfo> ErrorInfo::errorInfoWithType(kit::Text type, kit::Text code, kit::Text message)
{
    auto error = create();
    error->setType(std::move(type));
    error->setCode(std::move(code));
    error->setMessage(std::move(message));
    return error;
}

std::shared_ptr<ErrorInfo> ErrorInfo::errorInfoWithTransportError(const kit::Error& error)
{
    // The whole user information is then read as the error body, so its state and request_id are
    // kept as well.
    if (const std::string* type = error.userInfo.get("type").text(); type && *type == "error")
        return createWithAttributes(kit::Value(error.userInfo));
    return errorInfoWithType("networkeError", kit::format("%ld", static_cast<long>(error.code)), error.localizedDescription());
}

std::shared_ptr<ErrorInfo> ErrorInfo::createWithAttributes(const kit::Value& attributes)
{
    auto error = create();
    const kit::Dict* dict = attributes.dict();
    // A value that is not a dictionary yields a record whose fields stay as create() left them.
    if (!dict)
        return error;
    error->setType(hv_model::toText((*dict)["type"]));
    error->setState(hv_model::toText((*dict)["state"]));
    error->setMessage(hv_model::toText((*dict)["message"]));
    error->setRequestId(hv_model::toText((*dict)["request_id"]));
    error->setCode(kit::format("%@", (*dict)["code"]));
    return error;
}

std::optional<kit::Dict> ErrorInfo::attributeMapDictionary() const
{
    // Keys are property names and values are JSON keys, so requestId is filled from "request_id".
    return kit::Dict { { "type", "type" }, { "state", "state" }, { "code", "code" }, { "message", "message" },
        { "requestId", "request_id" } };
}

std::string ErrorInfo::description() const
{
    return kit::format("errorInfo : type = %@,code = %@, message = %@", type(), code(), message());
}
