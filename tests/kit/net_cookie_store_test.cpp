/*
 * Tests the shared cookie store. It checks which stored cookies a URL gets under the domain, path
 * and Secure rules, and how Max-Age and Expires age and delete cookies against a manual clock. It
 * also checks the order and replacement of cookies set again, the refusal of fields with control
 * characters, and the case- and space-insensitive reading of attributes. setCookies builds a
 * reply's headers with one Set-Cookie line each, and namesFor joins the names cookiesForUrl
 * returns with commas, in its order. The fixture empties the shared store before and after every
 * test because all tests write to the same instance.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/foundation/clock.h"
#include "kit/net/cookie_store.h"
#include "kit/testing/testing.h"

namespace {

using kit::net::Cookie;
using kit::net::CookieStore;
using kit::net::Headers;

Headers setCookies(std::initializer_list<const char*> lines)
{
    Headers headers;
    // A header other than Set-Cookie is mixed in, so the parser must pick out only the cookie
    // lines.
    headers.add("Content-Type", "text/plain");
    for (auto* line : lines)
        headers.add("Set-Cookie", line);
    return headers;
}

std::string namesFor(const CookieStore& store, const std::string& url)
{
    std::string names;
    for (auto& cookie : store.cookiesForUrl(url))
        names += (names.empty() ? "" : ",") + cookie.name;
    return names;
}

class CookieStoreTest : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        CookieStore::shared().removeAll();
    }
    void TearDown() override
    {
        CookieStore::shared().removeAll();
        KitTest::TearDown();
    }
};

TEST_F(CookieStoreTest, DomainAndPathRulesDecideWhichUrlsGetACookie)
{
    auto& store = CookieStore::shared();
    store.setCookiesFromHeaders(setCookies({
                                    "host=1",                           // host only, default path /docs
                                    "wide=2; Domain=.example.com; Path=/", // the domain and its subdomains
                                    "root=3; Path=/",                   // host only, whole site
                                    "deep=4; Path=/docs/x",             // below /docs/x only
                                    "secret=5; Path=/; Secure",         // https only
                                    "foreign=6; Domain=other.com",      // refused: not this host's domain
                                    "tld=7; Domain=com",                // refused: a bare top-level name
                                    "noequals",                         // refused: no name=value
                                }),
        "http://www.example.com/docs/page.html");

    struct Case {
        const char* url;
        const char* names;
    };
    // /docsx does not match /docs because a path must end at a boundary. api.example.com and
    // example.com get only the domain cookie, badexample.com gets nothing despite its suffix, and
    // only https gets secret.
    const Case cases[] = {
        { "http://www.example.com/docs/page.html", "host,wide,root" },
        { "http://www.example.com/docs", "host,wide,root" },
        { "http://www.example.com/docsx", "wide,root" },
        { "http://www.example.com/docs/x/y", "host,wide,root,deep" },
        { "https://www.example.com/docs/x", "host,wide,root,deep,secret" },
        { "http://api.example.com/docs/a", "wide" },
        { "http://example.com/", "wide" },
        { "http://badexample.com/docs/a", "" },
        { "http://other.com/", "" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(namesFor(store, c.url), c.names);
    }
}

TEST_F(CookieStoreTest, AnAddressHostTakesOnlyItsOwnAddressAsDomain)
{
    auto& store = CookieStore::shared();
    // For an address host, a Domain equal to the address is kept and a Domain that is only its
    // suffix is refused. The port plays no part in matching: 8080 sets and 9999 reads.
    store.setCookiesFromHeaders(setCookies({ "a=1; Path=/", "b=2; Domain=127.0.0.1; Path=/", "c=3; Domain=0.1; Path=/" }),
        "http://127.0.0.1:8080/v2/user/login");
    EXPECT_EQ(namesFor(store, "http://127.0.0.1:9999/v2/x"), "a,b");
    EXPECT_EQ(store.cookies().size(), 2u);
}

TEST_F(CookieStoreTest, ExpiryRulesDeleteAndAgeCookies)
{
    // A manual clock makes Max-Age and the advances below exact.
    useManualClock(kit::Date::fromSeconds(1'700'000'000)); // 2023-11-14
    auto& store = CookieStore::shared();
    const char* url = "http://127.0.0.1/";
    // maxAgeWins has a past Expires but a Max-Age of 3600, and Max-Age decides, so it is stored.
    store.setCookiesFromHeaders(setCookies({ "gone=1", "past=1", "short=1; Max-Age=60",
                                    "maxAgeWins=1; Max-Age=3600; Expires=Wed, 01 Jan 2020 00:00:00 GMT",
                                    "future=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT", "session=1" }),
        url);
    ASSERT_EQ(namesFor(store, url), "gone,past,short,maxAgeWins,future,session");

    // A reply that sets a cookie already expired deletes the stored one.
    store.setCookiesFromHeaders(setCookies({ "gone=x; Max-Age=0", "past=x; Expires=Thu, 01 Jan 1970 00:00:01 GMT" }), url);
    EXPECT_EQ(namesFor(store, url), "short,maxAgeWins,future,session");

    // 61 seconds passes short's 60-second Max-Age; 3600 more makes 3661, which passes maxAgeWins's
    // 3600.
    kit::Clock::advance(61);
    EXPECT_EQ(namesFor(store, url), "maxAgeWins,future,session");
    kit::Clock::advance(3600);
    // future is decades away and session has no expiry, so both remain.
    EXPECT_EQ(namesFor(store, url), "future,session");
}

TEST_F(CookieStoreTest, StoreKeepsTheOrderOfLastSettingAndDeletesByName)
{
    auto& store = CookieStore::shared();
    const char* url = "http://127.0.0.1/v2/user/login";
    store.setCookiesFromHeaders(setCookies({ "S=one; Path=/", "X-TOLVAR-SESS-ID=abc; Path=/", "language=en; Path=/" }), url);
    // Set again: the new value, now listed last.
    store.setCookiesFromHeaders(setCookies({ "S=two; Path=/" }), url);
    // The same name under another path is another cookie.
    store.setCookiesFromHeaders(setCookies({ "S=three; Path=/v2" }), url);

    std::vector<std::string> seen;
    for (auto& cookie : store.cookiesForUrl("http://127.0.0.1/v2/x"))
        seen.push_back(cookie.name + "=" + cookie.value);
    // S=two moved to the end after language when set again, and S=three under /v2 is a separate
    // cookie listed after it.
    EXPECT_EQ(seen, (std::vector<std::string> { "X-TOLVAR-SESS-ID=abc", "language=en", "S=two", "S=three" }));
    // Values are joined with "; ". The root URL does not match Path=/v2, so S=three is absent.
    EXPECT_EQ(CookieStore::headerValue(store.cookiesForUrl("http://127.0.0.1/")), "X-TOLVAR-SESS-ID=abc; language=en; S=two");

    // Deleting by name removes the cookies under both paths, so 2 are deleted.
    EXPECT_EQ(store.deleteCookiesNamed("S"), 2u);
    EXPECT_EQ(namesFor(store, "http://127.0.0.1/v2/x"), "X-TOLVAR-SESS-ID,language");
}

TEST_F(CookieStoreTest, FieldsWithAControlCharacterAreRefusedWholeSoNoCookieCanSplitARequestHead)
{
    const std::string url = "http://example.com/v2/x";
    // Each field holds one control character (CR, LF, NUL, another C0 control, DEL or tab)
    // somewhere in its name, value or attributes.
    const std::string fields[] = {
        "sid=abc\r\nX-Injected: 1",
        "sid=abc\rX-Injected: 1",
        "sid=abc\nX-Injected: 1",
        "sid\r=abc",
        "sid=abc; Path=/\r\nX-Injected: 1",
        std::string("sid=ab\0c", 8),
        "sid=abc\x01",
        "sid=a\x1b[31mbc",
        "sid=abc; Path=/\x7f",
        "sid=a\tbc",
        "sid\x1f=abc",
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(testing::PrintToString(field));
        Headers headers;
        headers.add("Set-Cookie", field);
        // Parsing alone yields no cookie, and storing leaves nothing for the URL.
        EXPECT_TRUE(CookieStore::cookiesFromHeaders(headers, url).empty());
        CookieStore::shared().setCookiesFromHeaders(headers, url);
        EXPECT_EQ(namesFor(CookieStore::shared(), url), "");
    }
    // Its neighbours in the same reply are still taken.
    auto headers = setCookies({ "bad=1\r\nX: y", "good=2" });
    CookieStore::shared().setCookiesFromHeaders(headers, url);
    EXPECT_EQ(namesFor(CookieStore::shared(), url), "good");
}

TEST(CookieParsing, AttributesAreReadWithoutRegardToCaseOrSpacing)
{
    // Spaces around the name and value are trimmed, and attribute names match in any case. The
    // Domain value is stored in lower case and makes the cookie not host-only; with no Expires or
    // Max-Age, expiresDate stays empty.
    auto cookies = CookieStore::cookiesFromHeaders(
        setCookies({ " last_login_info = %7B%22city%22%3A%22x%22%7D ;PATH=/v2; httponly;SECURE; domain=Example.COM" }),
        "https://www.example.com/v2/user/login");
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "last_login_info");
    EXPECT_EQ(cookies[0].value, "%7B%22city%22%3A%22x%22%7D");
    EXPECT_EQ(cookies[0].path, "/v2");
    EXPECT_EQ(cookies[0].domain, "example.com");
    EXPECT_FALSE(cookies[0].hostOnly);
    EXPECT_TRUE(cookies[0].secure);
    EXPECT_TRUE(cookies[0].httpOnly);
    EXPECT_FALSE(cookies[0].expiresDate.has_value());
}

}
