/*
 * Exercises the JSON reader and writer through parseJson and toJson, each of which returns a
 * result whose ok() must be checked before value() or error() is read. The tests pin down round
 * trips that keep object key order and value kinds (true and false apart from 1 and 0, 64-bit
 * integers apart from doubles), replacement of invalid UTF-8, the error codes and "json" domain of
 * refused text, and how fragments and repeated keys are handled. They also cover the reading
 * options that hand array elements and object members to callbacks while the text is read, and the
 * kinds of value the writer refuses.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/foundation/json.h"
#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

namespace {

TEST(Json, RoundTripKeepsKeyOrderAndKinds)
{
    // The text has no blanks, so compact output can be compared with it byte for byte. The keys
    // are out of alphabetical order, so a writer that sorted them would fail. The last number is
    // the lowest 64-bit integer, which the reader must still keep as an integer.
    const char* text = R"({"zeta":1,"alpha":true,"mid":false,"n":null,"d":2.5,"s":"x\"y\n","list":[1,"1",true,{"b":0,"a":[]}],"big":-9223372036854775808})";
    auto parsed = kit::parseJson(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    const kit::Value& value = parsed.value();

    // keys() lists the keys in the order they were read, not sorted.
    EXPECT_EQ(value.dict()->keys(), (std::vector<std::string> { "zeta", "alpha", "mid", "n", "d", "s", "list", "big" }));
    EXPECT_TRUE(value["zeta"].isInteger());
    EXPECT_TRUE(value["alpha"].isBool());
    EXPECT_TRUE(value["mid"].isBool());
    EXPECT_TRUE(value["n"].isNull());
    EXPECT_TRUE(value["d"].isDouble());
    // The escaped quote and newline are decoded into the stored text.
    EXPECT_EQ(value["s"], kit::Value("x\"y\n"));
    EXPECT_TRUE(value["list"][1].isText());
    EXPECT_TRUE(value["list"][2].isBool());
    EXPECT_EQ(value["list"][3].dict()->keys(), (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ(value["big"].integerOr(), INT64_MIN);

    auto written = kit::toJson(value);
    ASSERT_TRUE(written.ok()) << written.error().message;
    // Writing the value back must reproduce the input exactly, including the escapes in "s" and
    // the form of the lowest integer.
    EXPECT_EQ(written.value(), text);

    // The second argument asks for indented output: two spaces per level and " : " between each
    // key and its value, as the search below expects.
    auto pretty = kit::toJson(value, true);
    ASSERT_TRUE(pretty.ok());
    EXPECT_NE(pretty.value().find("{\n  \"zeta\" : 1,\n  \"alpha\" : true,"), std::string::npos);
    auto reread = kit::parseJson(pretty.value());
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(reread.value(), value);
    // Key order is checked on its own as well, so both content and order survive the indented
    // form.
    EXPECT_EQ(reread.value().dict()->keys(), value.dict()->keys());
}

TEST(Json, TrueAndFalseStayApartFromOneAndZero)
{
    // Each literal must pick its own kind when it becomes a Value: true stays a bool and 1 stays
    // an integer.
    kit::Value value = kit::Dict { { "flag", true }, { "one", 1 }, { "off", false }, { "zero", 0 }, { "half", 0.5 } };
    auto written = kit::toJson(value);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value(), R"({"flag":true,"one":1,"off":false,"zero":0,"half":0.5})");
    auto parsed = kit::parseJson(written.value());
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(parsed.value()["flag"].isBool());
    EXPECT_TRUE(parsed.value()["one"].isInteger());
    EXPECT_TRUE(parsed.value()["off"].isBool());
    EXPECT_TRUE(parsed.value()["zero"].isInteger());
}

TEST(Json, NumbersBeyondSixtyFourBitsBecomeDoubles)
{
    // 9223372036854775807 is the largest signed 64-bit value and stays an integer.
    // 18446744073709551615 is beyond it and becomes a double. 1e2 has an exponent, so it is a
    // double even though its value is whole.
    auto parsed = kit::parseJson("[9223372036854775807, 18446744073709551615, 1e2, -0.0]");
    ASSERT_TRUE(parsed.ok());
    auto& list = parsed.value();
    EXPECT_TRUE(list[0].isInteger());
    EXPECT_EQ(list[0].integerOr(), INT64_MAX);
    EXPECT_TRUE(list[1].isDouble());
    EXPECT_DOUBLE_EQ(list[1].doubleOr(), 18446744073709551615.0);
    EXPECT_TRUE(list[2].isDouble());
    // A double of 100 equals the integer Value 100, so equality compares numbers across the two
    // kinds.
    EXPECT_EQ(list[2], kit::Value(100));
}

TEST(Json, InvalidUtf8IsReplacedNotRefused)
{
    // The literal is split after \xFE because "\xFEb" would make b part of the hex escape. The two
    // bytes \xFF and \xFE are not valid UTF-8; the later multi-byte sequence is valid.
    std::string text = "{\"name\":\"a\xFF\xFE" "b\",\"ok\":\"\xE4\xB8\xAD\"}";
    auto parsed = kit::parseJson(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    // Each of the two bad bytes becomes its own three-byte replacement sequence, so one bad byte
    // gives one replacement.
    EXPECT_EQ(parsed.value()["name"], kit::Value("a\xEF\xBF\xBD\xEF\xBF\xBD" "b"));
    EXPECT_EQ(parsed.value()["ok"], kit::Value("\xE4\xB8\xAD"));

    // The writer repairs text too: \xC3 starts a sequence that the string ends before it is
    // complete.
    auto written = kit::toJson(kit::Value(kit::Array { std::string("x\xC3") }));
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value(), "[\"x\xEF\xBF\xBD\"]");
}

TEST(Json, MalformedTextIsRefusedWithAnError)
{
    struct Case {
        std::string text;
        int code;
    };
    // Every case must fail with the code given. Texts holding a NUL byte are built with an
    // explicit length, because a std::string made from a plain C string would stop at the NUL. The
    // 100000 open brackets are refused with their own depth code, not as malformed.
    const Case cases[] = {
        { "", kit::kJsonMalformed },
        { "   ", kit::kJsonMalformed },
        { "{", kit::kJsonMalformed },
        { "{\"a\":1,}", kit::kJsonMalformed },
        { "[1 2]", kit::kJsonMalformed },
        { "{'a':1}", kit::kJsonMalformed },
        { "[1] trailing", kit::kJsonMalformed },
        { "[\"raw\ncontrol\"]", kit::kJsonMalformed },
        { "[tru]", kit::kJsonMalformed },
        // A NUL byte ends nothing: neither after a value nor inside a string.
        { std::string("[123]\0garbage", 13), kit::kJsonMalformed },
        { std::string("{\"a\":\"x\0y\"}", 11), kit::kJsonMalformed },
        { std::string("\0[1]", 4), kit::kJsonMalformed },
        { "\"bare\"", kit::kJsonFragment },
        { "12", kit::kJsonFragment },
        { std::string(100000, '['), kit::kJsonTooDeep },
    };
    for (auto& c : cases) {
        // Only the first 20 characters are traced, so the 100000-character case does not flood the
        // failure output.
        SCOPED_TRACE(c.text.substr(0, 20));
        auto parsed = kit::parseJson(c.text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().code, c.code);
        // Every refusal, whatever its code, reports the "json" domain.
        EXPECT_EQ(parsed.error().domain, "json");
    }
}

TEST(Json, FragmentsParseOnlyWhenAllowed)
{
    // A fragment followed by a NUL byte and more text is not the fragment alone.
    auto cut = kit::parseJson(std::string("123\0garbage", 11), { .allowFragments = true });
    // The length 11 includes the NUL byte, so the reader sees "garbage" after the fragment and
    // refuses the whole text.
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().code, kit::kJsonMalformed);

    // With allowFragments set, a bare string, number, null or bool is accepted as the whole
    // document, and blanks around it are skipped.
    kit::JsonReadOptions fragments { .allowFragments = true };
    EXPECT_EQ(kit::parseJson("\"bare\"", fragments).value(), kit::Value("bare"));
    EXPECT_EQ(kit::parseJson(" 12 ", fragments).value(), kit::Value(12));
    EXPECT_TRUE(kit::parseJson("null", fragments).value().isNull());
    EXPECT_TRUE(kit::parseJson("true", fragments).value().isBool());
    // With default options, a bare literal is refused.
    EXPECT_FALSE(kit::parseJson("true").ok());
}

TEST(Json, RepeatedKeyKeepsItsPlaceAndTakesTheLastValue)
{
    auto parsed = kit::parseJson(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().dict()->keys(), (std::vector<std::string> { "a", "b" }));
    // The repeated "a" keeps its first position but takes its last value, 3.
    EXPECT_EQ(parsed.value()["a"], kit::Value(3));

    // Objects large enough to be indexed while read, with short keys (kept inside their
    // strings) and long ones, repeated after the object has grown several times.
    for (const std::string prefix : { "k", "a key long enough to live apart from its string " }) {
        SCOPED_TRACE(prefix);
        std::string text = "{";
        std::vector<std::string> keys;
        // Each prefix gets 300 keys, enough to make the object grow several times while it is
        // read.
        for (int i = 0; i < 300; ++i) {
            keys.push_back(prefix + std::to_string(i));
            text += "\"" + keys.back() + "\":" + std::to_string(i) + ",";
        }
        // The repeats come after all 300 keys and hit an early, a middle and a late key. The loop
        // leaves a trailing comma, so these repeats follow it directly and the last of them closes
        // the object.
        text += "\"" + prefix + "5\":-5,\"" + prefix + "250\":-250,\"" + prefix + "0\":-1}";
        auto large = kit::parseJson(text);
        ASSERT_TRUE(large.ok());
        // The key list is still the 300 keys in their first order, with no entries added for the
        // repeats.
        EXPECT_EQ(large.value().dict()->keys(), keys);
        EXPECT_EQ(large.value()[prefix + "5"], kit::Value(-5));
        EXPECT_EQ(large.value()[prefix + "250"], kit::Value(-250));
        EXPECT_EQ(large.value()[prefix + "0"], kit::Value(-1));
        // A key that was never repeated keeps its first value.
        EXPECT_EQ(large.value()[prefix + "299"], kit::Value(299));
    }

    // Objects side by side at one depth each start with no keys of the one before.
    auto siblings = kit::parseJson(R"([{"a":1,"a":2},{"b":1,"a":5,"b":7},{"c":{"a":0,"a":9}},[]])");
    ASSERT_TRUE(siblings.ok());
    EXPECT_EQ(siblings.value()[0].dict()->keys(), (std::vector<std::string> { "a" }));
    EXPECT_EQ(siblings.value()[0]["a"], kit::Value(2));
    EXPECT_EQ(siblings.value()[1].dict()->keys(), (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ(siblings.value()[1]["b"], kit::Value(7));
    EXPECT_EQ(siblings.value()[2].dict()->keys(), (std::vector<std::string> { "c" }));
    // The inner object removes its own repeated "a" independently of the outer objects.
    EXPECT_EQ(siblings.value()[2]["c"].dict()->keys(), (std::vector<std::string> { "a" }));
    EXPECT_EQ(siblings.value()[2]["c"]["a"], kit::Value(9));
    // The empty array at the end must not be touched by the key handling of the objects before it.
    EXPECT_TRUE(siblings.value()[3].array()->empty());
}

TEST(Json, ElementsOfTheChosenTopArrayAreHandedOverAsTheyAreRead)
{
    int handed = 0;
    kit::JsonReadOptions options;
    // Elements are handed over only from the array stored under this key in the top-level object.
    options.elementsOf = "content";
    // The callback's return value takes the element's place in the array.
    options.element = [&handed](kit::Value&& element) {
        ++handed;
        // Each element is replaced by its compact JSON followed by " seen".
        return kit::Value(kit::toJson(element, false).valueOr("?") + " seen");
    };
    auto parsed = kit::parseJson(
        R"({"other":[1],"content":[1,{"content":[2]},[3]],"nested":{"content":[4]},"content":["last"]})", options);
    ASSERT_TRUE(parsed.ok());
    // Only the top object's arrays under the key; the last one is the key's value.
    EXPECT_EQ(handed, 4);
    // The repeated "content" key keeps its first position and holds the replaced elements of its
    // last array.
    EXPECT_EQ(kit::toJson(parsed.value()).valueOr("?"),
        R"({"other":[1],"content":["\"last\" seen"],"nested":{"content":[4]}})");

    handed = 0;
    // A top-level array is not an object, so no key can select it and nothing is handed over.
    auto array = kit::parseJson(R"([{"content":[1]}])", options);
    ASSERT_TRUE(array.ok());
    EXPECT_EQ(handed, 0);
}

// Objects among those elements come member by member as they are read when asked, without a
// list of them: every member in text order, a repeated key again with its later value, an
// escaped key decoded (also when its value holds escaped keys of its own), nested objects and
// other elements whole; the object's place takes what its end answers.
TEST(Json, ObjectElementsAreHandedOverMemberByMember)
{
    std::vector<std::string> seen;
    kit::JsonReadOptions options;
    options.elementsOf = "content";
    // Elements that are not objects, and objects nested deeper, reach this callback whole.
    // Returning the element unchanged keeps it in place.
    options.element = [&seen](kit::Value&& element) {
        seen.push_back("element " + kit::toJson(element, false).valueOr("?"));
        return std::move(element);
    };
    int members = 0;
    // Resetting the counter at each object start lets the end callback report the members of that
    // object only.
    options.objectStart = [&seen, &members] {
        members = 0;
        seen.push_back("start");
    };
    options.objectMember = [&seen, &members](std::string_view key, kit::Value&& value) {
        ++members;
        seen.push_back(std::string(key) + "=" + kit::toJson(value, false).valueOr("?"));
        kit::Value taken = std::move(value); // the value is the callee's to take
    };
    // The number returned here replaces the object in the array.
    options.objectEnd = [&seen, &members] {
        seen.push_back("end");
        return kit::Value(members);
    };
    auto parsed = kit::parseJson(R"({"content":[{"a":1,"b":"a text longer than fifteen","a":{"c":[{"d":2}]}},)"
                                 R"(3,{},["x",{"e":1}],{"b\u0062":{"\u0063":true},"content":{"f":[]}}],"other":[{"f":1}]})",
        options);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(seen,
        (std::vector<std::string> { "start", "a=1", R"(b="a text longer than fifteen")", R"(a={"c":[{"d":2}]})", "end",
            "element 3", "start", "end", R"(element ["x",{"e":1}])", "start", R"(bb={"c":true})", R"(content={"f":[]})",
            "end" }));
    EXPECT_EQ(kit::toJson(parsed.value()).valueOr("?"), R"({"content":[3,3,0,["x",{"e":1}],2],"other":[{"f":1}]})");

    // A fault inside an element ends the reading as any fault does.
    seen.clear();
    // The value after "b" is missing, so reading stops there. No "end" is recorded and the result
    // is a failure.
    EXPECT_FALSE(kit::parseJson(R"({"content":[{"a":1,"b":}]})", options).ok());
    EXPECT_EQ(seen, (std::vector<std::string> { "start", "a=1" }));
}

// A listing keeps tens of thousands of read texts: each is kept at its size, not in a buffer
// grown for more.
TEST(Json, ReadTextsTakeNoMoreRoomThanTheirLength)
{
    // Both texts are longer than a short string's inline room, so they are kept in their own
    // allocation.
    auto parsed = kit::parseJson(R"({"path":"/big/report 00001.txt","k":["0123456789abcdef0123456789abcdef"]})");
    ASSERT_TRUE(parsed.ok());
    const std::string* path = parsed.value()["path"].text();
    const std::string* hash = parsed.value()["k"][0].text();
    ASSERT_TRUE(path && hash);
    // Capacity equal to size means no spare room was left over from a growing buffer.
    EXPECT_EQ(path->capacity(), path->size());
    EXPECT_EQ(hash->capacity(), hash->size());
}

// A custom Object subclass, a kind the writer has no JSON form for.
class Opaque final : public kit::Object {
public:
    std::string className() const override { return "Opaque"; }
};

TEST(Json, SharedCollectionsWriteAsContentAndOtherKindsAreRefused)
{
    // Shared mutable collections, one nested in the other, are written as their content, like
    // plain arrays and dictionaries.
    auto items = kit::MutableArray::create({ 1, "two" });
    auto map = kit::MutableDict::create({ { "items", items } });
    auto written = kit::toJson(kit::Value(map));
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value(), R"({"items":[1,"two"]})");

    EXPECT_EQ(kit::toJson(kit::Value("a\u0001/\\")).value(), "\"a\\u0001/\\\\\"");

    // The writer must refuse each of these values, including a default-constructed Value (even
    // inside an array), a date nested in a dictionary, and an infinite double.
    const kit::Value refused[] = {
        kit::Value(),
        kit::Value(kit::Data::fromString("x")),
        kit::Value(kit::Date::fromSeconds(1)),
        kit::Value(kit::Rect(0, 0, 1, 1)),
        kit::Value(kit::IndexPath { 0, 1 }),
        kit::Value(std::make_shared<Opaque>()),
        kit::Value(kit::Array { kit::Value() }),
        kit::Value(kit::Dict { { "when", kit::Date::fromSeconds(1) } }),
        kit::Value(1.0 / 0.0),
    };
    for (auto& value : refused) {
        // The kind is traced as a number so a failure shows which value was accepted.
        SCOPED_TRACE(static_cast<int>(value.kind()));
        auto result = kit::toJson(value);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, kit::kJsonNotSerialisable);
    }

    // The array is appended to itself, so writing it has no end; the writer must return a failure
    // rather than output.
    auto cycle = kit::MutableArray::create();
    cycle->append(cycle);
    auto result = kit::toJson(kit::Value(cycle));
    EXPECT_FALSE(result.ok());
    // Emptying the array drops its reference to itself, so it can be released when the test ends.
    cycle->removeAll();
}

}
