/*
 * Tests the free helpers over kit::Dict and kit::Array, and HVThreadSafeArray. Typed dictionary
 * reads convert the stored value and fall back to the default only when nothing usable is there.
 * The XML reader turns a document into nested dictionaries using "_name" and "_text" keys. The
 * plist helpers convert both ways and check the top-level kind, and the array helpers guard
 * indexes and return new sizes. Two XML tests cover what the parser loads and frees on every path,
 * and one checks that reading time grows linearly with input size.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "core/helpers/array_helpers.h"
#include "core/helpers/dictionary_helpers.h"
#include "core/helpers/hv_thread_safe_array.h"
#include "linear_time.h"

namespace {

// Absent text, used both as a key and as an expected result.
const kit::Text nil = std::nullopt;

TEST(DictionaryHelpers, TypedReadsFallBackToTheDefaultOnlyForMissingValues)
{
    // Text is read as its leading number: "12abc" gives 12 and "3.9" gives 3. Text with no leading
    // number gives 0 and false, not the default. As booleans, "yes" and "true" in any case and
    // non-zero numbers give true. Only a missing key, a null marker, a list, a dictionary or a nil
    // key gives the default.
    kit::Dict dict {
        { "text12abc", "12abc" }, { "text3.9", "3.9" }, { "abc", "abc" }, { "nil", "nil" }, { "null", "null" },
        { "TRUE", "TRUE" }, { "null marker", nullptr }, { "array", kit::Array { 1 } }, { "dict", kit::Dict { { "a", 1 } } },
        { "number", 5.7 }, { "yes", "yes" }, { "True", "True" }, { "one", 1 }, { "no", "no" }, { "false", "false" },
        { "zero", "0" }, { " true", " true" }, { "big", "300" },
    };
    struct Case {
        kit::Text key;
        int intValue; // default 7
        bool boolValue; // default true
    };
    const Case cases[] = {
        { "text12abc", 12, true },
        { "text3.9", 3, true },
        { "abc", 0, false }, // no number: 0, not the default
        { "nil", 0, false },
        { "null", 0, false },
        { "TRUE", 1, true },
        { "number", 5, true },
        { "yes", 1, true },
        { "True", 1, true },
        { "one", 1, true },
        { "no", 0, false },
        { "false", 0, false },
        { "zero", 0, false },
        { " true", 0, false }, // words are compared untrimmed
        { "missing", 7, true },
        { "null marker", 7, true },
        { "array", 7, true },
        { "dict", 7, true },
        { nil, 7, true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.key.value_or("(nil)"));
        EXPECT_EQ(hv_intValueForKey(dict, c.key, 7), c.intValue);
        EXPECT_EQ(hv_boolValueForKey(dict, c.key, true), c.boolValue);
    }
    // 300 does not fit in a char, and 300 minus 256 gives the expected 44, its low byte.
    EXPECT_EQ(hv_charValueForKey(dict, "big", 0), 44);
    EXPECT_DOUBLE_EQ(hv_doubleValueForKey(dict, "text3.9", 0), 3.9);
    EXPECT_FLOAT_EQ(hv_floatValueForKey(dict, "number", 0), 5.7f);
    EXPECT_EQ(hv_longlongValueForKey(dict, "text12abc", -1), 12);
    EXPECT_EQ(hv_unsignedIntegerValueForKey(dict, "missing", 9), 9u);
    EXPECT_EQ(hv_shortValueForKey(dict, "TRUE", 3), 1);
}

TEST(DictionaryHelpers, NumberStringAndObjectReads)
{
    kit::Dict dict { { "null", "null" }, { "n", 1 }, { "b", true }, { "t", "x" }, { "a", kit::Array { 1 } }, { "z", nullptr } };

    EXPECT_TRUE(hv_numberValueForKey(dict, "null", 5).isAbsent()); // the reading's nothing, not the default
    EXPECT_EQ(hv_numberValueForKey(dict, "n", 5), kit::Value(1));
    // A list or a null marker is not a number, so the default 5 comes back as a value.
    EXPECT_EQ(hv_numberValueForKey(dict, "a", 5), kit::Value(5));
    EXPECT_EQ(hv_numberValueForKey(dict, "z", 5), kit::Value(5));

    // Numbers and booleans read as their text, so true gives "1". A list or a null marker gives
    // the default.
    EXPECT_EQ(hv_stringValueForKey(dict, "n", "d"), "1");
    EXPECT_EQ(hv_stringValueForKey(dict, "b", "d"), "1");
    EXPECT_EQ(hv_stringValueForKey(dict, "t", "d"), "x");
    EXPECT_EQ(hv_stringValueForKey(dict, "a", "d"), "d");
    EXPECT_EQ(hv_stringValueForKey(dict, "z", ""), "");
    EXPECT_EQ(hv_stringValueForKey(dict, nil, nil), nil);

    EXPECT_EQ(hv_arrayValueForKey(dict, "a"), kit::Value(kit::Array { 1 }));
    EXPECT_EQ(hv_arrayValueForKey(dict, "t"), kit::Value("x")); // the kind is not checked
    // A null marker reads as absent, since this read has no default.
    EXPECT_TRUE(hv_arrayValueForKey(dict, "z").isAbsent());
    EXPECT_TRUE(hv_dictionaryValueForKey(dict, "missing").isAbsent());
    EXPECT_TRUE(hv_dictionaryValueForKey(dict, nil).isAbsent());
}

TEST(DictionaryHelpers, KeysEntriesAndPops)
{
    kit::Dict dict { { "b", 2 }, { "A", 1 }, { "z", nullptr }, { "c", 3 } };
    EXPECT_TRUE(hv_containsObjectForKey(dict, "z"));
    EXPECT_FALSE(hv_containsObjectForKey(dict, "y"));
    EXPECT_FALSE(hv_containsObjectForKey(dict, nil));

    // Keys sort by byte order, so "A" comes before "b". The values follow that key order, and the
    // null marker is kept as a value.
    EXPECT_EQ(hv_allKeysSorted(dict), (std::vector<std::string> { "A", "b", "c", "z" }));
    EXPECT_EQ(hv_allValuesSortedByKeys(dict), kit::Array({ 1, 2, 3, nullptr }));

    // A missing key is skipped instead of getting a null entry, while a stored null marker is
    // kept.
    kit::Dict entries = hv_entriesForKeys(dict, { "c", "missing", "z" });
    EXPECT_EQ(entries, (kit::Dict { { "c", 3 }, { "z", nullptr } }));

    // Each pop removes what it returns. A missing key or a nil key removes nothing, so only "z"
    // and "c" remain.
    EXPECT_EQ(hv_popObjectForKey(dict, "b"), kit::Value(2));
    EXPECT_TRUE(hv_popObjectForKey(dict, nil).isAbsent());
    EXPECT_EQ(hv_popEntriesForKeys(dict, { "A", "q" }), (kit::Dict { { "A", 1 } }));
    EXPECT_EQ(dict, (kit::Dict { { "z", nullptr }, { "c", 3 } }));
}

TEST(DictionaryHelpers, XmlBecomesNestedDictionaries)
{
    // Attributes and child elements become keys, and an element holding only text becomes that
    // text. An element with attributes or children keeps its text under "_text". A repeated name
    // becomes an array in document order, and only the root records its name under "_name".
    auto dict = hv_dictionaryWithXML("<r><a>x</a><b id=\"1\"/><b>y<c/></b></r>");
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->get("_name"), kit::Value("r"));
    EXPECT_EQ(dict->get("a"), kit::Value("x"));
    const kit::Array* b = dict->get("b").array();
    ASSERT_TRUE(b);
    ASSERT_EQ(b->size(), 2u);
    EXPECT_EQ((*b)[0], kit::Value(kit::Dict { { "id", "1" } }));
    EXPECT_EQ((*b)[1], kit::Value(kit::Dict { { "_text", "y" }, { "c", kit::Dict() } }));

    struct Case {
        const char* name;
        kit::Value xml;
        std::optional<kit::Dict> dict;
    };
    // Text pieces are trimmed, and several pieces form an array. CDATA reads as plain text, and
    // entities are resolved. A repeated child holding only text becomes a string in the array, and
    // an empty one becomes an empty dictionary. Malformed input keeps what was read before the
    // error, while input with no element, or a value that is neither text nor data, gives nullopt.
    const Case cases[] = {
        { "text pieces form an array; the root keeps its text",
            "<r>\n  one <i>1</i> two <![CDATA[<3>]]>\n</r>",
            kit::Dict { { "_name", "r" }, { "_text", kit::Array { "one", "two <3>" } }, { "i", "1" } } },
        { "repeated text children collapse inside the array", "<r><p>1</p><p>2</p><p/></r>",
            kit::Dict { { "_name", "r" }, { "p", kit::Array { "1", "2", kit::Dict() } } } },
        { "an element's text pieces join with a line feed", "<r><p>a<x/>b</p></r>",
            kit::Dict { { "_name", "r" }, { "p", kit::Dict { { "_text", kit::Array { "a", "b" } }, { "x", kit::Dict() } } } } },
        { "entities are read, white space trimmed", "<r> &lt;&amp;&gt; </r>", kit::Dict { { "_name", "r" }, { "_text", "<&>" } } },
        { "data works as text", kit::Value(kit::Data::fromString("<r k=\"v\"/>")), kit::Dict { { "_name", "r" }, { "k", "v" } } },
        { "malformed: what was read before the error", "<r><a>x</a><b>", kit::Dict { { "_name", "r" }, { "a", "x" }, { "b", kit::Dict() } } },
        { "no element", "just text", std::nullopt },
        { "empty", "", std::nullopt },
        { "neither text nor data", kit::Value(5), std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hv_dictionaryWithXML(c.xml), c.dict);
    }
}

TEST(DictionaryHelpers, XmlReaderLoadsNothingFromOutside)
{
    // The file name carries the process id so that runs in parallel do not share the file.
    auto secret = std::filesystem::temp_directory_path() / ("hv_xml_entity_probe_" + std::to_string(::getpid()) + ".txt");
    std::ofstream(secret) << "SECRET";
    // The external entity names the file just written. If the parser loaded it, the marker text
    // would appear in the root's text.
    std::string xml = "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret.string() + "\">]><r>&e;</r>";
    auto dict = hv_dictionaryWithXML(xml);
    std::filesystem::remove(secret);
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->get("_text").textOr().find("SECRET"), std::string::npos);
}

// An entity declaration makes the parser keep a document of its own for the declarations, even
// while it only reports events. Whatever follows, that document is freed (the test build's leak
// checker fails the test otherwise).
TEST(DictionaryHelpers, XmlReaderFreesWhatADocumentDeclaresOnEveryPath)
{
    struct Case {
        const char* name;
        const char* xml;
        std::optional<kit::Dict> dict;
    };
    // Each path keeps what was read before the error. A mismatched end tag drops the text still
    // pending for <a>, and an undeclared entity stops reading just after the root's name.
    const Case cases[] = {
        { "well-formed", "<!DOCTYPE r [<!ENTITY e \"v\">]><r><a>x</a></r>", kit::Dict { { "_name", "r" }, { "a", "x" } } },
        { "unclosed element", "<!DOCTYPE r [<!ENTITY e \"v\">]><r><a>x</a><b>",
            kit::Dict { { "_name", "r" }, { "a", "x" }, { "b", kit::Dict() } } },
        { "mismatched end tag", "<!DOCTYPE r [<!ENTITY e \"v\">]><r><a>x</b></r>",
            kit::Dict { { "_name", "r" }, { "a", kit::Dict() } } }, // its text was still pending
        { "declarations cut short", "<!DOCTYPE r [<!ENTITY e \"v\"><!ENTITY f \"w\"", std::nullopt },
        { "no element after the declarations", "<!DOCTYPE r [<!ENTITY e \"v\">]>", std::nullopt },
        { "an undeclared entity", "<!DOCTYPE r [<!ENTITY e \"v\">]><r>&f;<a>x</a></r>", kit::Dict { { "_name", "r" } } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hv_dictionaryWithXML(c.xml), c.dict);
    }
}

// Many distinct child names (one key each) beside a name repeated many times (one array).
TEST(DictionaryHelpers, LargeXmlReadsInLinearTime)
{
    // The builder makes a document of about the requested size: half of it distinct field names,
    // half of it repeated item elements. The checker reaches into both halves of the parsed
    // result.
    expectLinearTime(
        [](std::size_t size) {
            std::string xml = "<?xml version=\"1.0\"?><root version=\"2\">";
            // The loops test xml.size(), so the document reaches the requested size however many
            // digits the counters add.
            for (int i = 0; xml.size() < size / 2; ++i)
                xml += "<field" + std::to_string(i) + " kind=\"t\">value " + std::to_string(i) + "</field" + std::to_string(i) + ">";
            for (int i = 0; xml.size() < size; ++i)
                xml += "<item><id>" + std::to_string(i) + "</id><name>file.txt</name></item>";
            return xml + "</root>";
        },
        [](const std::string& xml) {
            auto dict = hv_dictionaryWithXML(xml);
            ASSERT_TRUE(dict);
            EXPECT_EQ((*dict)["field1234"]["_text"], kit::Value("value 1234"));
            EXPECT_EQ((*dict)["field1234"]["kind"], kit::Value("t"));
            EXPECT_EQ((*dict)["item"][7]["id"], kit::Value("7"));
        });
}

TEST(CollectionHelpers, PropertyListsRoundTripAndCheckTheirTopLevel)
{
    // The text and binary forms decode back to the same dictionary, and the data reader also
    // accepts bytes in the text form. Each reader refuses a top level of the other kind.
    kit::Dict dict { { "name", "x" }, { "n", 3 }, { "list", kit::Array { true, 1.5 } } };
    auto text = hv_plistString(dict);
    ASSERT_TRUE(text);
    EXPECT_EQ(hv_dictionaryWithPlistString(text), dict);
    auto data = hv_plistData(dict);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->view().starts_with("bplist00")); // the binary form, which other programs expect
    EXPECT_EQ(hv_dictionaryWithPlistData(data), dict);
    EXPECT_EQ(hv_dictionaryWithPlistData(kit::Data::fromString(*text)), dict);
    EXPECT_EQ(hv_arrayWithPlistString(text), std::nullopt);

    kit::Array array { "a", kit::Dict { { "k", 1 } } };
    EXPECT_EQ(hv_arrayWithPlistString(hv_plistString(array)), array);
    EXPECT_TRUE(hv_plistData(array)->view().starts_with("bplist00"));
    EXPECT_EQ(hv_arrayWithPlistData(hv_plistData(array)), array);
    EXPECT_EQ(hv_dictionaryWithPlistData(hv_plistData(array)), std::nullopt);

    EXPECT_EQ(hv_plistString(kit::Dict { { "bad", nullptr } }), nil); // the format cannot hold null
    EXPECT_EQ(hv_dictionaryWithPlistString(nil), std::nullopt);
    EXPECT_EQ(hv_arrayWithPlistData(std::nullopt), std::nullopt);
    // Truncated text gives nullopt rather than a partial result.
    EXPECT_EQ(hv_arrayWithPlistString("<plist"), std::nullopt);
}

// Creation succeeds only for a file whose plist top level is an array. It fails for a file holding
// a dictionary and for a missing file.
TEST(CollectionHelpers, ThreadSafeArrayFromAFileHoldingAnArray)
{
    auto folder = std::filesystem::temp_directory_path();
    std::string pid = std::to_string(::getpid());
    auto listFile = folder / ("hv_tsa_array_" + pid + ".plist");
    auto dictFile = folder / ("hv_tsa_dict_" + pid + ".plist");
    std::ofstream(listFile) << *hv_plistString(kit::Array { "a", 2 });
    std::ofstream(dictFile) << *hv_plistString(kit::Dict { { "a", 2 } });

    auto array = HVThreadSafeArray::createWithContentsOfFile(listFile.string());
    ASSERT_TRUE(array);
    EXPECT_EQ(array->array(), kit::Array({ "a", 2 }));
    EXPECT_FALSE(HVThreadSafeArray::createWithContentsOfFile(dictFile.string()));
    EXPECT_FALSE(HVThreadSafeArray::createWithContentsOfFile((folder / "hv_tsa_missing.plist").string()));
    std::filesystem::remove(listFile);
    std::filesystem::remove(dictFile);
}

TEST(ArrayHelpers, GuardedIndexAndEditing)
{
    kit::Array three { "a", "b", "c" };
    // Reading an index out of range gives absent, including on an empty array.
    EXPECT_TRUE(hv_objectOrNilAtIndex(kit::Array(), 0).isAbsent());
    EXPECT_EQ(hv_objectOrNilAtIndex(three, 2), kit::Value("c"));
    EXPECT_TRUE(hv_objectOrNilAtIndex(three, 3).isAbsent());

    // Pops and removals on an empty array are no-ops.
    kit::Array empty;
    EXPECT_TRUE(hv_popFirstObject(empty).isAbsent());
    EXPECT_TRUE(hv_popLastObject(empty).isAbsent());
    hv_removeFirstObject(empty);
    hv_removeLastObject(empty);
    EXPECT_TRUE(empty.empty());

    kit::Array array { "a", "b" };
    // Each call returns the array's new size. Inserting nullopt or appending an absent value adds
    // nothing, so the size stays at 4.
    EXPECT_EQ(hv_insertObjects(array, kit::Array { "x", "y" }, 1), 4u);
    EXPECT_EQ(array, kit::Array({ "a", "x", "y", "b" }));
    EXPECT_EQ(hv_insertObjects(array, std::nullopt, 0), 4u);
    EXPECT_EQ(hv_appendObject(array, kit::Value()), 4u);
    // Trace: "0" in front gives 5 items, "z" at the end gives 6, and "-" in front gives 7.
    EXPECT_EQ(hv_preappendObject(array, "0"), 5u);
    EXPECT_EQ(hv_appendObjects(array, kit::Array { "z" }), 6u);
    EXPECT_EQ(hv_preappendObjects(array, kit::Array { "-" }), 7u);
    EXPECT_EQ(array, kit::Array({ "-", "0", "a", "x", "y", "b", "z" }));
    EXPECT_EQ(hv_popFirstObject(array), kit::Value("-"));
    EXPECT_EQ(hv_popLastObject(array), kit::Value("z"));
    hv_removeFirstObject(array);
    hv_removeLastObject(array);
    EXPECT_EQ(array, kit::Array({ "a", "x", "y" }));

    kit::Array five { "a", "b", "c", "d", "e" };
    hv_reverse(five);
    EXPECT_EQ(five, kit::Array({ "e", "d", "c", "b", "a" }));

    // The predicate also receives each element's index, so keeping odd indexes from 10 to 13
    // leaves 11 and 13.
    auto odd = hv_filterdArrayUsingPercolator(kit::Array { 10, 11, 12, 13 },
        [](const kit::Value&, std::size_t index) { return index % 2 == 1; });
    EXPECT_EQ(odd, kit::Array({ 11, 13 }));
}

TEST(ArrayHelpers, RandomChoicesCoverEveryElementAndShuffleKeepsThem)
{
    // Each of the 400 rounds draws one element and shuffles a copy. Sorting the copy back must
    // give the original, so a shuffle only reorders the elements.
    kit::Array array { 0, 1, 2, 3 };
    EXPECT_TRUE(hv_randomObject(kit::Array()).isAbsent());
    std::map<std::int64_t, int> drawn;
    std::map<std::int64_t, int> firstAfterShuffle;
    for (int i = 0; i < 400; ++i) {
        ++drawn[hv_randomObject(array).integerOr(-1)];
        kit::Array shuffled = array;
        hv_shuffle(shuffled);
        auto sorted = shuffled.items();
        std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.integerOr() < b.integerOr(); });
        ASSERT_EQ(kit::Array(sorted), array);
        ++firstAfterShuffle[shuffled[0].integerOr(-1)];
    }
    // 400 draws of 4: each value turns up (a miss has odds below 1e-49).
    EXPECT_EQ(drawn.size(), 4u);
    EXPECT_EQ(firstAfterShuffle.size(), 4u);
    // A one-element array has nothing to reorder.
    kit::Array one { "only" };
    hv_shuffle(one);
    EXPECT_EQ(one, kit::Array({ "only" }));
}

}
