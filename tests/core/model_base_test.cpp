/*
 * Checks the two model base classes and the helpers they share. Each test model lists its
 * properties for HV_MODEL_PROPERTIES and names, through attributeMapDictionary, the dictionary key
 * each property is filled from. HVBaseModelObject turns numbers and booleans into text, null into
 * nothing, and clears mapped properties whose key is missing. BaseModel passes values through
 * unchanged and uses the dictionary keys directly when it has no map. Later tests cover archiving
 * under property names, description text, by-key access, setter naming and cleanString.
 */
#include <gtest/gtest.h>

#include "kit/foundation/text_values.h"
#include "core/models/base_model.h"
#include "core/models/hv_base_model_object.h"
#include "kit/foundation/class_registry.h"

namespace {

// Each entry gives a property's kind, its getter name and its setter name.
#define SERVER_RECORD_PROPERTIES(X)                                                                                    \
    X(Text, name, setName)                                                                                             \
    X(Text, requestId, setRequestId)                                                                                   \
    X(Text, _id, set_id)                                                                                               \
    X(Bool, isDir, setIsDir)                                                                                           \
    X(Value, content, setContent)

// A model whose map sends each property name to the key the server dictionary uses, such as "_id"
// to "id".
class ServerRecord : public HVBaseModelObject {
public:
    std::string className() const override { return "ServerRecord"; }
    HV_MODEL_PROPERTIES(ServerRecord, HVBaseModelObject, SERVER_RECORD_PROPERTIES)

    std::optional<kit::Dict> attributeMapDictionary() const override
    {
        // "loginTime" has no property: it is skipped everywhere.
        return kit::Dict { { "name", "name" }, { "requestId", "request_id" }, { "_id", "id" }, { "loginTime", "logintime" },
            { "isDir", "isdir" }, { "content", "content" } };
    }
};

// A ComputedText property keeps its stored value in m_label, but its getter is written by hand
// below.
#define FILE_RECORD_PROPERTIES(X)                                                                                      \
    X(Value, name, setName)                                                                                            \
    X(Value, size, setSize)                                                                                            \
    X(ComputedText, label, setLabel)

class FileRecord : public BaseModel {
public:
    std::string className() const override { return "FileRecord"; }
    HV_MODEL_PROPERTIES(FileRecord, BaseModel, FILE_RECORD_PROPERTIES)
    std::optional<kit::Dict> map;
    // An absent map makes filling use the dictionary's own keys, while an empty map matches no
    // property at all.
    std::optional<kit::Dict> attributeMapDictionary() const override { return map; }
};

kit::Text FileRecord::label() const
{
    // The stored text is returned with a "label: " prefix, and an absent value stays absent.
    return m_label ? kit::Text("label: " + *m_label) : std::nullopt;
}

// One property plus custom text, which description appends after the properties.
class OneEntry : public HVBaseModelObject {
public:
    std::string className() const override { return "OneEntry"; }
#define ONE_ENTRY_PROPERTIES(X) X(Text, code, setCode)
    HV_MODEL_PROPERTIES(OneEntry, HVBaseModelObject, ONE_ENTRY_PROPERTIES)
    kit::Text custom;
    std::optional<kit::Dict> attributeMapDictionary() const override { return kit::Dict { { "code", "code" } }; }
    kit::Text customDescription() const override { return custom; }
};

TEST(HVBaseModelObject, FillTurnsNumbersIntoTextNullIntoNothingAndClearsMissingKeys)
{
    // Trace: 0 becomes "0", true becomes "1" and null leaves _id absent. "logintime" fills
    // nothing, and "1" sets the flag.
    auto record = HVModelCore::createWithDataDic<ServerRecord>(kit::Dict {
        { "name", 0 }, { "request_id", true }, { "id", kit::Value::null() }, { "logintime", "2026" }, { "isdir", "1" },
        { "content", kit::Array { "a" } } });
    EXPECT_EQ(record->name(), "0");
    EXPECT_EQ(record->requestId(), "1");
    EXPECT_EQ(record->_id(), std::nullopt);
    EXPECT_TRUE(record->isDir());
    EXPECT_EQ(record->content(), kit::Value(kit::Array { "a" })); // other values pass unchanged

    // Only "name" is given, so every other mapped property is cleared: the texts become absent,
    // the flag false and the value absent.
    record->setAttributes(kit::Dict { { "name", 2.5 } });
    EXPECT_EQ(record->name(), "2.5");
    EXPECT_EQ(record->requestId(), std::nullopt);
    EXPECT_FALSE(record->isDir());
    EXPECT_TRUE(record->content().isAbsent());
}

TEST(HVBaseModelObject, FillFromAnythingButADictionaryChangesNothing)
{
    // An array holding a dictionary, a string and an absent value are all ignored, so the earlier
    // name survives.
    for (const kit::Value& input : { kit::Value(kit::Array { kit::Dict { { "name", "x" } } }), kit::Value("name"), kit::Value() }) {
        SCOPED_TRACE(kit::describe(input));
        auto record = std::make_shared<ServerRecord>();
        record->setName(std::string("kept"));
        record->setAttributes(input);
        EXPECT_EQ(record->name(), "kept");
    }
}

TEST(BaseModel, FillPassesValuesUnconvertedAndWithoutAMapUsesTheDictionaryKeys)
{
    auto record = std::make_shared<FileRecord>();
    // Values keep their kind, so 12 stays an integer, and "unknown" matches no property.
    record->setAttributes(kit::Dict { { "name", "a.txt" }, { "size", 12 }, { "unknown", "x" } });
    EXPECT_EQ(record->name(), kit::Value("a.txt"));
    EXPECT_TRUE(record->size().isInteger());

    record->map = kit::Dict { { "name", "file_name" }, { "size", "bytes" } };
    // Null is stored as null here rather than being cleared.
    record->setAttributes(kit::Dict { { "file_name", kit::Value::null() }, { "bytes", 3 } });
    EXPECT_TRUE(record->name().isNull());
    EXPECT_EQ(record->size(), kit::Value(3));

    record->map = kit::Dict {}; // an empty map fills nothing
    record->setAttributes(kit::Dict { { "name", "b" } });
    EXPECT_TRUE(record->name().isNull());
}

TEST(HVModelCore, SetterNamesUpperCaseTheFirstCharacterOnly)
{
    struct Case {
        const char* name;
        const char* setter;
    };
    // Only the first character is upper-cased, a trailing colon is added, and a leading underscore
    // stays as is.
    for (const auto& c : { Case { "requestId", "setRequestId:" }, Case { "dir_num", "setDir_num:" }, Case { "_id", "set_id:" } }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HVModelCore::getSetterSelWithAttibuteName(c.name), c.setter);
    }
}

TEST(HVModelCore, ArchiveRestoresEveryMappedPropertyUnderItsPropertyName)
{
    // The registered factory is what lets unarchiving rebuild the nested ServerRecord inside
    // content.
    kit::ClassRegistry::registerClass("ServerRecord", [] { return std::make_shared<ServerRecord>(); });
    auto child = std::make_shared<ServerRecord>();
    child->setName(std::string("child"));
    auto record = std::make_shared<ServerRecord>();
    record->setName(std::string("parent"));
    record->set_id(std::string("7"));
    record->setIsDir(true);
    record->setContent(kit::Array { kit::Value(child), "text", kit::Value::null() });

    kit::Dict coder;
    record->encodeWithCoder(coder);
    // Keys follow the map's order under the property names. The absent requestId and the unbacked
    // loginTime are not written.
    EXPECT_EQ(coder.keys(), (std::vector<std::string> { "name", "_id", "isDir", "content" }));

    auto data = record->getArchivedData();
    ASSERT_TRUE(data);
    auto restored = HVModelCore::unarchive<ServerRecord>(*data);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->name(), "parent");
    EXPECT_EQ(restored->_id(), "7");
    EXPECT_EQ(restored->requestId(), std::nullopt);
    EXPECT_TRUE(restored->isDir());
    const kit::Array& content = restored->content().arrayOrEmpty();
    // The restored content keeps the child record and "text" but loses the null.
    ASSERT_EQ(content.size(), 2u); // the null marker cannot be archived
    auto restoredChild = content[0].objectAs<ServerRecord>();
    ASSERT_TRUE(restoredChild);
    EXPECT_EQ(restoredChild->name(), "child");
    EXPECT_EQ(content[1], kit::Value("text"));

    auto empty = std::make_shared<ServerRecord>();
    kit::Dict emptyCoder;
    empty->encodeWithCoder(emptyCoder);
    EXPECT_EQ(emptyCoder.keys(), (std::vector<std::string> { "isDir" })); // a flag always has a value
    auto restoredEmpty = HVModelCore::unarchive<ServerRecord>(*empty->getArchivedData());
    ASSERT_TRUE(restoredEmpty);
    EXPECT_EQ(restoredEmpty->name(), std::nullopt);
    // Data that is not a property list unarchives to nothing.
    EXPECT_FALSE(HVModelCore::unarchive<ServerRecord>(kit::Data::fromString("not a plist")));
}

TEST(HVBaseModelObject, DescriptionListsThePropertiesInMapOrder)
{
    auto record = std::make_shared<OneEntry>();
    // The format is the class name followed by "[name=value]" entries, and an absent value shows
    // as nil.
    EXPECT_EQ(record->description(), "OneEntry:{ [code=nil] }");
    record->setCode(std::string("E1"));
    EXPECT_EQ(record->description(), "OneEntry:{ [code=E1] }");
    record->custom = "more";
    // Non-empty custom text follows a comma after the brace, while empty text adds nothing.
    EXPECT_EQ(record->description(), "OneEntry:{ [code=E1] ,more}");
    record->custom = "";
    EXPECT_EQ(record->description(), "OneEntry:{ [code=E1] }");
}

TEST(HVModelCore, ByKeyAccessGoesThroughThePropertyAndAComputedGetter)
{
    auto record = std::make_shared<FileRecord>();
    // Setting by key goes through setLabel, and reading by key goes through the computed getter,
    // hence the prefix. An unknown key fails and reads back absent.
    EXPECT_TRUE(record->setValueForKey(kit::Value("x"), "label"));
    EXPECT_EQ(record->valueForKey("label"), kit::Value("label: x"));
    EXPECT_FALSE(record->setValueForKey(kit::Value("x"), "missing"));
    EXPECT_TRUE(record->valueForKey("missing").isAbsent());
}

TEST(BaseModel, CleanStringDropsLineBreaks)
{
    // Every \r and \n is removed wherever it appears, and absent input gives empty text.
    EXPECT_EQ(BaseModel::cleanString(std::string("a\r\nb\nc\r")), "abc");
    EXPECT_EQ(BaseModel::cleanString(std::nullopt), "");
}

}
