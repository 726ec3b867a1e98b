/*
 * Tests the net layer's body and status helpers: decodeText reading reply bytes by the charset in
 * the content-type header, parseJsonBody building Values from JSON bodies, the codes and messages
 * of status and transport errors, and the reachability status read from route-table text. Each
 * test walks a table of cases under SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "kit/net/http_types.h"
#include "kit/net/internal/body_decoding.h"
#include "kit/net/reachability.h"
#include "kit/net/url_error.h"
#include "linear_time.h"

namespace {

using kit::net::internal::decodeText;
using kit::net::internal::parseJsonBody;

TEST(NetBodyText, CharsetOfTheReplyDecidesHowBytesRead)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* contentType;
        kit::Text expected;
    };
    // A missing or unknown charset falls back to UTF-8, and the parameter name and value match in
    // any case and may be quoted. Bytes the charset cannot read give nullopt rather than
    // replacement text, while an empty body gives empty text.
    const Case cases[] = {
        { "no charset reads UTF-8", "caf\xC3\xA9", "text/plain", "caf\xC3\xA9" },
        { "no content type reads UTF-8", "\xE4\xB8\xAD", nullptr, "\xE4\xB8\xAD" },
        { "GB18030", "\xD6\xD0\xCE\xC4", "text/html; charset=GB18030", "\xE4\xB8\xAD\xE6\x96\x87" },
        { "quoted, any case", "\xD6\xD0", "text/plain; Charset=\"gbk\"", "\xE4\xB8\xAD" },
        { "Latin-1", "caf\xE9", "text/plain;charset=ISO-8859-1", "caf\xC3\xA9" },
        { "invalid UTF-8 is no text", "ab\xC3(", "application/json; charset=utf-8", std::nullopt },
        { "overlong UTF-8 is no text", "\xC0\xAF", nullptr, std::nullopt },
        { "surrogate in UTF-8 is no text", "\xED\xA0\x80", nullptr, std::nullopt },
        { "bytes GB18030 does not define", "\x81", "text/plain; charset=gb18030", std::nullopt },
        { "unknown charset reads UTF-8", "ok", "text/plain; charset=x-nonesuch", "ok" },
        { "empty body is empty text", "", "text/plain; charset=gb18030", "" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::net::Response response;
        // With no content type, the response carries no header at all, so textEncodingName sees
        // nothing.
        if (c.contentType)
            response.headers.add("content-type", c.contentType);
        EXPECT_EQ(decodeText(c.bytes, response.textEncodingName()), c.expected);
    }
}

TEST(NetBodyJson, ObjectsAndArraysParseWithNullsKept)
{
    auto object = parseJsonBody(R"({"type":"error","code":402,"state":null,"list":[1,2.5,"x",true,null],"z":{}})");
    ASSERT_TRUE(object.isDict());
    // Keys keep their order in the document, and null members and elements are kept as null values
    // rather than dropped.
    EXPECT_EQ(object.dict()->keys(), (std::vector<std::string> { "type", "code", "state", "list", "z" }));
    EXPECT_TRUE(object["state"].isNull());
    EXPECT_EQ(object["code"], kit::Value(402));
    EXPECT_EQ(object["list"][1], kit::Value(2.5));
    EXPECT_TRUE(object["list"][4].isNull());
    EXPECT_TRUE(object["z"].isDict());

    auto array = parseJsonBody(" [ {\"a\": \"\\u4e2d\"} ] ");
    ASSERT_TRUE(array.isArray());
    EXPECT_EQ(array[0]["a"], kit::Value("\xE4\xB8\xAD"));

    struct Case {
        const char* name;
        std::string body;
    };
    // Only an object or array at the top level parses. Anything else, including a body nested
    // 100000 levels deep, gives an absent value.
    const Case none[] = {
        { "empty", "" },
        { "not JSON", "<html>500</html>" },
        { "a bare string", "\"text\"" },
        { "a bare number", "42" },
        { "cut short", "{\"a\": [1, 2" },
        { "trailing garbage", "{} x" },
        { "nesting too deep", std::string(100000, '[') + std::string(100000, ']') },
    };
    for (auto& c : none) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(parseJsonBody(c.body).isAbsent());
    }
}

TEST(NetBodyJson, BytesThatAreNotUtf8ReadAsReplacementCharacters)
{
    // Bad bytes in both strings and keys each become a replacement character, while valid UTF-8 in
    // the same body is kept.
    auto object = parseJsonBody("{\"name\":\"caf\xE9\",\"k\xFF\":[\"\xC3\"],\"ok\":\"\xE4\xB8\xAD\"}");
    ASSERT_TRUE(object.isDict());
    EXPECT_EQ(object["name"], kit::Value("caf\xEF\xBF\xBD"));
    EXPECT_EQ(object["k\xEF\xBF\xBD"][0], kit::Value("\xEF\xBF\xBD"));
    EXPECT_EQ(object["ok"], kit::Value("\xE4\xB8\xAD"));
}

// One object of many keys, and an array of small objects.
TEST(NetBodyJson, LargeBodiesDecodeInLinearTime)
{
    // Each expectLinearTime call gets a builder that makes a body of at least the requested size
    // and a check that parses it.
    expectLinearTime(
        [](std::size_t size) {
            std::string wide = "{";
            for (int i = 0; wide.size() < size; ++i)
                wide += (i ? ",\"key-" : "\"key-") + std::to_string(i) + "\":" + std::to_string(i);
            return wide + "}";
        },
        [](const std::string& body) {
            auto object = parseJsonBody(body);
            ASSERT_TRUE(object.isDict());
            EXPECT_EQ(object["key-12345"], kit::Value(12345));
        });
    expectLinearTime(
        [](std::size_t size) {
            std::string rows = "[";
            for (int i = 0; rows.size() < size; ++i)
                rows += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"file.txt\",\"size\":12}";
            return rows + "]";
        },
        [](const std::string& body) {
            auto array = parseJsonBody(body);
            ASSERT_TRUE(array.isArray());
            EXPECT_EQ(array[1000]["id"], kit::Value(1000));
        });
}

TEST(NetErrors, StatusFailuresAndTransportErrorsCarryThePlatformCodes)
{
    struct Case {
        kit::Error error;
        int code;
        const char* message;
    };
    // Every status failure shares code -1011, with a message naming the reason and status; 599
    // falls back to a generic "server error" reason.
    const Case cases[] = {
        { kit::net::statusError(404), -1011, "Request failed: not found (404)" },
        { kit::net::statusError(500), -1011, "Request failed: internal server error (500)" },
        { kit::net::statusError(416), -1011, "Request failed: requested range not satisfiable (416)" },
        { kit::net::statusError(599), -1011, "Request failed: server error (599)" },
        { kit::net::urlError(kit::net::kUrlErrorCancelled), -999, "cancelled" },
        { kit::net::urlError(kit::net::kUrlErrorTimedOut), -1001, "The request timed out." },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.error.code, c.code);
        EXPECT_EQ(c.error.message, c.message);
    }
}

TEST(NetReachability, DefaultRouteThroughARealInterfaceMeansReachable)
{
    // The IPv4 table is tab-separated text under this header; the IPv6 table is space-separated
    // with the interface name last.
    const char* header4 = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* name;
        std::string ipv4;
        std::string ipv6;
        int status;
    };
    // Only the two cases with a working default route through eth0 expect 2. Local-only,
    // loopback-only, down and unreachable routes, and empty tables, all expect 0.
    const Case cases[] = {
        { "default route on eth0", std::string(header4) + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
              + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", "", 2 },
        { "only a local network", std::string(header4) + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", "", 0 },
        { "default route on loopback only", std::string(header4) + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "", 0 },
        { "default route that is down", std::string(header4) + "eth0\t00000000\t0100A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "", 0 },
        { "IPv6 default route", std::string(header4),
            "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 00000400 00000001 00000000 00450003     eth0\n", 2 },
        { "IPv6 unreachable default on lo", std::string(header4),
            "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n", 0 },
        { "no tables", "", "", 0 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kit::net::Reachability::statusFromRouteTables(c.ipv4, c.ipv6), c.status);
    }
}

}
