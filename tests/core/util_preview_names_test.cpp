/*
 * Tests HVUtil's user-name completion, its hex formatting and how it builds preview addresses.
 * Completion scans a list that mixes user records with other values and returns the first email
 * that begins with the typed text, with case counted. Preview addresses are built from the
 * configured server host and an Entry's attributes. The path is percent-encoded, missing
 * attributes are written as "(null)", and without a host no address is built. The fixture sets the
 * host through HVConfig before each check.
 */
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "api/records/server_model_records.h"
#include "api/records/server_records.h"
#include "core/settings/hv_config.h"
#include "core/util/hv_util_preview.h"
#include "core/util/hv_util_text.h"
#include "kit/testing/testing.h"

namespace {

// Builds a user record from an empty dictionary and sets only its email, which may be null.
std::shared_ptr<HVUserInfo> user(kit::Text email)
{
    auto info = HVUserInfo::createWithDataDic(kit::Dict());
    info->setEmail(std::move(email));
    return info;
}

TEST(UtilNames, UserNameCompletesToTheFirstMatchingAddressInListOrder)
{
    kit::Array users;
    // A user with no email and a value that is not a user come first, so completion has to pass
    // over both.
    users.append(user(std::nullopt));
    users.append(kit::Value("not a user"));
    users.append(user(std::string("anna@example.com")));
    users.append(user(std::string("ann@example.com")));
    users.append(user(std::string("Bob@example.com")));
    struct Case {
        kit::Text text;
        kit::Text completion;
    };
    const Case cases[] = {
        { std::string("ann"), std::string("anna@example.com") },
        { std::string("ann@"), std::string("ann@example.com") },
        { std::string("anna@example.com"), std::string("anna@example.com") },
        { std::string("bob"), std::nullopt }, // prefixes compare exactly
        { std::string("Bob"), std::string("Bob@example.com") },
        { std::string("annax"), std::nullopt },
        { std::string(""), std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(nil)"));
        EXPECT_EQ(HVUtil::predicteUserName(c.text, users), c.completion);
    }
    // An empty list gives nullopt for any text.
    EXPECT_EQ(HVUtil::predicteUserName(std::string("a"), kit::Array()), std::nullopt);
}

TEST(UtilNames, HexTextHasUpperCaseDigitsAndAtMostNineOfThem)
{
    struct Case {
        std::int64_t number;
        const char* hex;
    };
    // Digits are uppercase, only the lowest nine hex digits are kept, and a negative number is
    // written as a minus sign before its magnitude.
    const Case cases[] = {
        { 0, "0" },
        { 10, "A" },
        { 255, "FF" },
        { 0x123456789, "123456789" },
        { 0xABCDEF012, "ABCDEF012" },
        { 0x1ABCDEF012, "ABCDEF012" }, // the tenth digit is cut
        { -255, "-FF" },
        { INT64_MIN, "-000000000" }, // 0x8000000000000000: its nine lowest digits are zeros
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(HVUtil::ToHex(c.number), c.hex);
    }
}

class UtilPreview : public kit::testing::KitTest {
protected:
    void setHost(std::string host)
    {
        // Stores the server host in the config; an ASSERT_TRUE inside a void helper ends only the
        // helper, not the test.
        ASSERT_TRUE(HVConfig::updateConfigInfo([&](HVConfigInfoModel& model) { model.setServerHost(host); }));
    }

    std::shared_ptr<Entry> photo()
    {
        // The path holds spaces and an ampersand so the tests can check the percent-encoding.
        return Entry::createWithAttributes(kit::Dict {
            { "path", "/Team docs/2024 trip/sea & sky.jpg" },
            { "rev", 7 },
            { "hash", "h1" },
            { "path_type", "ent" },
            { "from", "share" },
            { "prefix_neid", "42" },
        });
    }
};

TEST_F(UtilPreview, DocumentAddressEncodesThePathAndCarriesTheVersion)
{
    setHost("http://files.example.com:8080");
    auto entry = photo();
    // Spaces become %20 and & becomes %26, slashes are left as they are, and the numeric rev is
    // written as 7.
    EXPECT_EQ(HVUtil::previewFile(*entry),
        "http://files.example.com:8080/v2/preview_router?type=doc&root=nimbrel&path=/Team%20docs/2024%20trip/sea%20%26%20sky.jpg"
        "&rev=7&hash=h1&path_type=ent&from=share&prefix_neid=42");
}

TEST_F(UtilPreview, PictureAddressListsTheFolderAndOpensAtTheFile)
{
    setHost("http://files.example.com");
    auto entry = photo();
    // previewImage splits the path: path= carries the parent folder and cur= the file name, and
    // limit, orderby and storageUrl come from the arguments and the host, with sort fixed at asc.
    EXPECT_EQ(HVUtil::previewImage(*entry, std::string("mtime"), 25),
        "http://files.example.com/thumbs.html?path=/Team%20docs/2024%20trip"
        "&path_type=ent&from=share&prefix_neid=42&neid=&offset=0&limit=25&orderby=mtime&storageUrl=http://files.example.com"
        "&cur=sea%20%26%20sky.jpg&sort=asc");
}

TEST_F(UtilPreview, FieldsTheServerLeftOutReadAsNullAndBlanksInFixedPartsAreEscaped)
{
    setHost("http://host name");
    auto entry = Entry::createWithAttributes(kit::Dict { { "path", "/a.doc" } });
    // The blank in the host is escaped as well as any in the path.
    EXPECT_EQ(HVUtil::previewFile(*entry),
        "http://host%20name/v2/preview_router?type=doc&root=nimbrel&path=/a.doc"
        "&rev=(null)&hash=(null)&path_type=(null)&from=(null)&prefix_neid=(null)");
}

TEST_F(UtilPreview, WithoutAServerHostThereIsNoAddress)
{
    setHost("");
    auto entry = photo();
    // An empty host gives nullopt for both kinds of address.
    EXPECT_EQ(HVUtil::previewFile(*entry), std::nullopt);
    EXPECT_EQ(HVUtil::previewImage(*entry, std::string("name"), 1), std::nullopt);
}

}
