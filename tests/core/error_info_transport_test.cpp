/*
 * Checks how a transport error becomes an ErrorInfo with a type, code and message, and that the
 * request layer and the API object give the same result. A server error in the user information is
 * used only when its type is "error". Otherwise the type is "networkeError" and the code is the
 * error's own number as text. The message is then the display description when present, or else
 * the error's own text. A second test pins the cancel and time-out kinds.
 */
#include <gtest/gtest.h>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/records/error_info.h"
#include "kit/net/url_error.h"

namespace {

TEST(TransportErrorInfo, TheUserInformationGivesTheServersErrorOrTheDescription)
{
    struct Case {
        const char* name;
        kit::Dict userInfo;
        const char* type;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        { "no user information", {}, "networkeError", "-1004", "Could not connect to the server." },
        { "a description for display", { { kit::kErrorDescriptionKey, "The server cannot be reached." } },
            "networkeError", "-1004", "The server cannot be reached." },
        { "the server's own error", { { "type", "error" }, { "code", 30 }, { "message", "Invalid session" } }, "error",
            "30", "Invalid session" },
        { "a type that is not an error", { { "type", "warning" }, { "code", 30 } }, "networkeError", "-1004",
            "Could not connect to the server." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = kit::makeError(kit::net::kUrlErrorCannotConnectToHost, "Could not connect to the server.", "kit.net");
        // Only the user information changes between cases, and it alone decides the outcome; the
        // code and text stay the same throughout.
        error.userInfo = c.userInfo;
        // The request layer and the API object read a transport error the same way.
        for (const auto& info : { ErrorInfo::errorInfoWithTransportError(error), HVNewSeverApi::getErrorHttpResponse(error) }) {
            EXPECT_EQ(info->type(), c.type);
            EXPECT_EQ(info->code(), c.code);
            EXPECT_EQ(info->message(), c.message);
        }
    }
}

TEST(TransportErrorInfo, CancelAndTimeOutAreKindsACallerCanTest)
{
    EXPECT_TRUE(kit::net::urlError(kit::net::kUrlErrorCancelled).isCancelled());
    EXPECT_TRUE(kit::net::urlError(kit::net::kUrlErrorTimedOut).isTimedOut());
    EXPECT_FALSE(kit::net::urlError(kit::net::kUrlErrorCannotConnectToHost).isTimedOut());
    EXPECT_EQ(kit::net::urlError(kit::net::kUrlErrorCancelled).code, -999);
}

}
