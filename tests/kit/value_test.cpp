#include <gtest/gtest.h>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

namespace {

TEST(Value, AbsentAndNullAreDifferentKinds)
{
    kit::Value absent;
    kit::Value null = nullptr;
    EXPECT_TRUE(absent.isAbsent());
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(absent == null);
    EXPECT_TRUE(kit::Value(static_cast<const char*>(nullptr)).isAbsent());
    EXPECT_TRUE(kit::Value(kit::Text()).isAbsent());
}

TEST(Value, ConstructorsPickTheExpectedKind)
{
    EXPECT_TRUE(kit::Value("x").isText());
    EXPECT_TRUE(kit::Value(std::string_view("x")).isText());
    EXPECT_TRUE(kit::Value(true).isBool());
    EXPECT_TRUE(kit::Value(3).isInteger());
    EXPECT_TRUE(kit::Value(3u).isInteger());
    EXPECT_TRUE(kit::Value(3LL).isInteger());
    EXPECT_TRUE(kit::Value(3.5).isDouble());
    EXPECT_EQ(kit::Value(18446744073709551615ULL).integerOr(), INT64_MAX);
}

TEST(Value, NumbersCompareByValueAcrossKinds)
{
    EXPECT_EQ(kit::Value(true), kit::Value(1));
    EXPECT_EQ(kit::Value(2), kit::Value(2.0));
    EXPECT_FALSE(kit::Value(1) == kit::Value("1"));
}

TEST(Dict, KeepsInsertionOrderAndPlaceOnOverwrite)
{
    kit::Dict dict { { "b", 1 }, { "a", 2 } };
    dict.set("c", 3);
    dict.set("b", 4);
    EXPECT_EQ(dict.keys(), (std::vector<std::string> { "b", "a", "c" }));
    EXPECT_EQ(dict["b"], kit::Value(4));
    dict.set("a", kit::Value());
    EXPECT_EQ(dict.keys(), (std::vector<std::string> { "b", "c" }));
    EXPECT_TRUE(dict["missing"].isAbsent());
}

TEST(Dict, EqualityIgnoresOrder)
{
    kit::Dict a { { "x", 1 }, { "y", "two" } };
    kit::Dict b { { "y", "two" }, { "x", 1 } };
    EXPECT_EQ(a, b);
    b.set("x", 2);
    EXPECT_FALSE(a == b);
}

TEST(Value, NestedReadsReachIntoCollections)
{
    kit::Value v = kit::Dict { { "list", kit::Array { "a", kit::Dict { { "k", 7 } } } } };
    EXPECT_EQ(v["list"][0], kit::Value("a"));
    EXPECT_EQ(v["list"][1]["k"].integerOr(), 7);
    EXPECT_TRUE(v["list"][5].isAbsent());
    EXPECT_TRUE(v["nope"]["deeper"].isAbsent());
}

class Greeter final : public kit::Object {
public:
    std::string className() const override { return "Greeter"; }
    const kit::SelectorTable& selectors() const override
    {
        static const kit::SelectorTable table(&kit::Object::selectors(), {
            { "greet:", kit::SelectorTable::method(&Greeter::greet) },
        });
        return table;
    }
    kit::Value greet(const kit::Value& name) { return "hello " + name.textOr(); }
};

TEST(Object, PerformsSelectorsFromItsTable)
{
    auto greeter = std::make_shared<Greeter>();
    EXPECT_TRUE(greeter->respondsTo("greet:"));
    EXPECT_FALSE(greeter->respondsTo("wave"));
    EXPECT_EQ(greeter->perform("greet:", "ann"), kit::Value("hello ann"));
    EXPECT_TRUE(greeter->perform("wave").isAbsent());
    kit::Value held = greeter;
    EXPECT_EQ(held.objectAs<Greeter>(), greeter);
}

}
