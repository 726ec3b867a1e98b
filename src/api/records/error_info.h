#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/models/hv_base_model_object.h"
#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

// The error of a server call: a transport failure (type "networkeError"), an error body from
// the server, or a reply without a readable body (type "error", code "1001"). Codes compare as
// texts.
#define HV_ERROR_INFO_PROPERTIES(X)                                                                                    \
    X(Text, type, setType)                                                                                             \
    X(Text, state, setState)                                                                                           \
    X(Text, code, setCode)                                                                                             \
    X(Text, message, setMessage)                                                                                       \
    X(Text, requestId, setRequestId)

class ErrorInfo final : public HVBaseModelObject {
public:
    static std::shared_ptr<ErrorInfo> create() { return std::make_shared<ErrorInfo>(); }
    static std::shared_ptr<ErrorInfo> errorInfoWithType(kit::Text type, kit::Text code, kit::Text message);
    // The error of an exchange that got no reply: the server's own error when the transport
    // error's user information carries one ("type" is "error"), else type "networkeError" with
    // the code in decimal and the error's description.
    static std::shared_ptr<ErrorInfo> errorInfoWithTransportError(const kit::Error& error);
    // From a server error body: "code" written as "%@" (a number gives its decimal text, a
    // missing code "(null)"); the other fields as text. No fields for a value that is not a
    // dictionary.
    static std::shared_ptr<ErrorInfo> createWithAttributes(const kit::Value& attributes);
    // Through the property map: numbers become text, null and missing keys leave a field nil.
    static std::shared_ptr<ErrorInfo> createWithDataDic(const kit::Value& dataDic)
    {
        return HVModelCore::createWithDataDic<ErrorInfo>(dataDic);
    }

    std::string className() const override { return "ErrorInfo"; }
    std::optional<kit::Dict> attributeMapDictionary() const override;
    // "errorInfo : type = %@,code = %@, message = %@"
    std::string description() const override;

    HV_MODEL_PROPERTIES(ErrorInfo, HVBaseModelObject, HV_ERROR_INFO_PROPERTIES)
};
