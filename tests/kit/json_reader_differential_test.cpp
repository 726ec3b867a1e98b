// The JSON reader against nlohmann's parser, which it replaced both in kit::parseJson and in
// the reading of reply bodies: for every text, the same value (kinds, key order, bits of each
// double) or the same kind of error.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/foundation/json.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/value.h"
#include "kit/net/internal/body_decoding.h"

namespace {

using Json = nlohmann::ordered_json;

struct Outcome {
    bool ok { false };
    int code { 0 };
    kit::Value value;
};

kit::Value fromJson(const Json& json, bool saturate)
{
    switch (json.type()) {
    case Json::value_t::null:
        return kit::Value::null();
    case Json::value_t::boolean:
        return kit::Value(json.get<bool>());
    case Json::value_t::number_integer:
        return kit::Value(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        auto n = json.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(INT64_MAX))
            return kit::Value(static_cast<std::int64_t>(n));
        return saturate ? kit::Value(INT64_MAX) : kit::Value(static_cast<double>(n));
    }
    case Json::value_t::number_float:
        return kit::Value(json.get<double>());
    case Json::value_t::string:
        return kit::Value(json.get<std::string>());
    case Json::value_t::array: {
        kit::Array array;
        for (const auto& item : json)
            array.append(fromJson(item, saturate));
        return kit::Value(std::move(array));
    }
    case Json::value_t::object: {
        std::vector<kit::Dict::Entry> entries;
        for (const auto& [key, item] : json.items())
            entries.emplace_back(key, fromJson(item, saturate));
        return kit::Value(kit::Dict::fromDistinctEntries(std::move(entries)));
    }
    default:
        return {};
    }
}

// What parseJson gave when it drove nlohmann's parser (inputs here nest less than the limit).
// Its parser takes a NUL byte outside a string for the end of the text, which is what the
// reply bodies' reading keeps; parseJson refuses any NUL byte first.
Outcome reference(std::string text, const kit::JsonReadOptions& options)
{
    if (!options.nulEndsText && text.find('\0') != std::string::npos)
        return { false, kit::kJsonMalformed, {} };
    if (!kit::isValidUtf8(text))
        text = kit::replaceInvalidUtf8(text);
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception&) { // a parse error, or a number beyond the double range
        return { false, kit::kJsonMalformed, {} };
    }
    if (!options.allowFragments && !json.is_array() && !json.is_object())
        return { false, kit::kJsonFragment, {} };
    return { true, 0, fromJson(json, options.saturateLargeIntegers) };
}

Outcome actual(const std::string& text, const kit::JsonReadOptions& options)
{
    auto parsed = kit::parseJson(text, options);
    if (!parsed.ok())
        return { false, parsed.error().code, {} };
    return { true, 0, std::move(parsed).value() };
}

// Equal kinds and contents, keys in the same order, doubles to the bit.
bool same(const kit::Value& a, const kit::Value& b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case kit::Value::Kind::Double: {
        double x = *a.number(), y = *b.number();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case kit::Value::Kind::Array: {
        const auto& x = *a.array();
        const auto& y = *b.array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i]))
                return false;
        }
        return true;
    }
    case kit::Value::Kind::Dict: {
        const auto& x = a.dict()->entries();
        const auto& y = b.dict()->entries();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i].first != y[i].first || !same(x[i].second, y[i].second))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

std::string shown(const std::string& text)
{
    std::string out;
    for (unsigned char c : text.substr(0, 120)) {
        if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

const kit::JsonReadOptions kModes[] = {
    {},
    { .allowFragments = true },
    { .nulEndsText = true, .saturateLargeIntegers = true },
};

void expectSameAsReference(const std::string& text)
{
    for (const auto& mode : kModes) {
        Outcome want = reference(text, mode);
        Outcome got = actual(text, mode);
        ASSERT_EQ(got.ok, want.ok) << shown(text) << " fragments " << mode.allowFragments << " body " << mode.nulEndsText;
        if (want.ok) {
            ASSERT_TRUE(same(got.value, want.value)) << shown(text) << " read as " << kit::toJson(got.value).valueOr("?")
                                                     << ", was " << kit::toJson(want.value).valueOr("?");
        } else {
            ASSERT_EQ(got.code, want.code) << shown(text);
        }
        // Reply bodies: their reader gives the value, or absent for any fault or a fragment.
        if (mode.nulEndsText) {
            kit::Value body = kit::net::internal::parseJsonBody(text);
            ASSERT_TRUE(want.ok ? same(body, want.value) : body.isAbsent()) << shown(text);
        }
    }
}

const std::string kTricky[] = {
    // numbers: every form, the edges of the integer ranges, doubles past their range
    "[0, -0, 1, -1, 0.0, -0.0, 1e0, 1E+2, 1e-2, 1.5e308, 2e308, -2e308, 4.9e-324, 2e-324, 1e-400, -1e-400]",
    "[9223372036854775807, 9223372036854775808, -9223372036854775808, -9223372036854775809]",
    "[18446744073709551615, 18446744073709551616, 123456789012345678901234567890, -123456789012345678901234567890]",
    "[0.1, 0.30000000000000004, 2.2250738585072011e-308, 1.7976931348623157e308, 123456789.987654321e-5]",
    "[01]", "[-]", "[-01]", "[1.]", "[.5]", "[1e]", "[1e+]", "[+1]", "[1.5e3.2]", "[0x10]", "[1true]", "[Infinity]",
    "[NaN]", "[-Infinity]", "[00]", "[-a]", "[1,2,]", "[1 ,2 ]",
    // strings: escapes, surrogate pairs and halves, control characters, non-ASCII
    R"(["\"\\\/\b\f\n\r\t", "\u0041\u00e9\u4E2D\uFFFF", "\ud83d\ude00", "\u0000x"])",
    R"(["\ud83d"])", R"(["\ude00"])", R"(["\ud83d\u0041"])", R"(["\ud83dx"])", R"(["\ud83d\"])", R"(["\u12"])",
    R"(["\u12G4"])", R"(["\x41"])", R"(["\'"])", R"(["\)", "[\"a\tb\"]", "[\"\x7F\"]", "[\"a\"", "[\"\xC3\xA9\"]",
    "[\"\xE4\xB8\xAD\xF0\x9F\x98\x80\"]", "[\"\xFF\"]", "[\"\xC3\"]", "[\"\xED\xA0\x80\"]", "[\xC3\xA9]", "\xEF\xBB\xBF[1]",
    "\xEF\xBB[1]", "\xEF\xBF\xBD[1]", " \xEF\xBB\xBF[1]",
    // objects: repeated keys, empty keys, nesting, missing parts
    R"({"a":1,"b":2,"a":3,"":4,"":5})", R"({"a":{"a":{"a":[]}},"b":[{},[]]})", R"({"a"})", R"({"a":})", R"({"a" 1})",
    R"({a:1})", R"({"a":1,})", R"({,})", R"({"a":1 "b":2})", R"({"a":1}})", R"([{"a":1]})", R"({1:2})", "{}", "[]",
    "[[]]", "[{}]", "{\"\":{}}",
    // literals and blanks
    "[true,false,null]", "[tru]", "[nul]", "[True]", "[truefalse]", "[null ]", " \t\r\n[\t1\r,\n2 ] \n", "[1]\x0B",
    "[1]\f", "\x0C[1]",
    // what may follow the top value; fragments
    "[1] [2]", "[1],", "{} x", "1", "-1.5", "\"text\"", "true", "null", "1 2", "\"a\" \"b\"", "", " ",
    // NUL bytes before, inside and after
    std::string("[1]\0garbage", 11), std::string("[1] \0", 5), std::string("\0[1]", 4), std::string("[1\0]", 4),
    std::string("[\"a\0b\"]", 7), std::string("12\0x", 4), std::string("[1,\0]", 5),
};

TEST(JsonReaderDifferential, TrickyTextsReadAsNlohmannsParserReadThem)
{
    for (const auto& text : kTricky)
        expectSameAsReference(text);
}

// Each character that ends or breaks a run of plain characters, at every place of a long
// string: the reader passes over plain characters several at a time.
TEST(JsonReaderDifferential, SpecialCharactersAtEveryPlaceOfALongStringReadAsNlohmannsParserReadThem)
{
    const std::string specials[] = { "\"", "\\", "\\n", "\\u00e9", "\x01", "\x1F", " ", "\x7F", "\xC3\xA9", "\xFF",
        std::string(1, '\0'), "\"]", "\x80" };
    const std::string plain = "abcdefghijklmnopqrstuvwx";
    for (const auto& special : specials) {
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            std::string text = "[\"" + plain.substr(0, at) + special + plain.substr(at) + "\"]";
            expectSameAsReference(text);
            if (HasFatalFailure())
                return;
        }
    }
}

// Random edits of valid texts, each read both ways: the edits land on every kind of token
// boundary, which a hand-made table misses.
TEST(JsonReaderDifferential, EditedTextsReadAsNlohmannsParserReadThem)
{
    const std::string seeds[] = {
        R"({"path":"/a/b c.txt","bytes":1024,"is_dir":false,"hash":null,"rev":"12ab","content":[{"x":-1.5e3},[1,2,"\u00e9"]]})",
        R"([{"a":"\ud83d\ude00\n"},{"b":[true,false,null,0,-0,18446744073709551615]},{"c":{"d":{"e":[]}}}])",
        R"({"k":"v","k":"w","n":[1e400,-9223372036854775809,0.1]})",
    };
    const std::string pieces[] = { "{", "}", "[", "]", ",", ":", "\"", "\\", "\\u", "\\ud800", "0", "-", ".", "e",
        "1", "9", "t", "n", "f", " ", "\n", std::string(1, '\0'), "\xFF", "\xC3", "\xEF\xBB\xBF", "\x01", "\x7F" };
    std::mt19937 random(20261214);
    for (int round = 0; round < 20000; ++round) {
        std::string text = seeds[random() % std::size(seeds)];
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
            switch (random() % 3) {
            case 0:
                text.insert(at, pieces[random() % std::size(pieces)]);
                break;
            case 1:
                if (at < text.size())
                    text.erase(at, 1 + random() % 3);
                break;
            default:
                if (at < text.size())
                    text[at] = pieces[random() % std::size(pieces)][0];
                break;
            }
        }
        expectSameAsReference(text);
        if (HasFatalFailure())
            return;
    }
}

// The depth limit is the reader's own: 512 levels read, 513 are refused as too deep, before
// whatever follows them is looked at.
TEST(JsonReaderDifferential, NestingUpToTheLimitReadsAndBeyondIsTooDeep)
{
    auto nested = [](int depth, const std::string& inner) {
        return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
    };
    auto deepest = kit::parseJson(nested(kit::kJsonMaxDepth, "1"));
    ASSERT_TRUE(deepest.ok());
    expectSameAsReference(nested(kit::kJsonMaxDepth, "1"));

    const std::string refused[] = { nested(kit::kJsonMaxDepth + 1, "1"), nested(kit::kJsonMaxDepth + 1, "x"),
        std::string(kit::kJsonMaxDepth, '[') + "{\"a\":" };
    for (const auto& text : refused) {
        auto parsed = kit::parseJson(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().code, kit::kJsonTooDeep);
    }
    // A fault before the limit is reached is the fault.
    auto early = kit::parseJson("[x" + std::string(600, '['));
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().code, kit::kJsonMalformed);
}

}
