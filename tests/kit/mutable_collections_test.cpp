/*
 * Tests kit's mutable array and dictionary. Every Value holding one shares the same content while
 * copy() makes an independent one, equality compares contents, and the collections report class
 * names and description text.
 */
#include <gtest/gtest.h>

#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/value.h"

namespace {

TEST(MutableCollections, HoldersShareOneContent)
{
    auto list = kit::MutableArray::create({ "a" });
    kit::Value first = list;
    kit::Value second = first; // a copy of the value, the same list
    list->append("b");
    auto seen = second.objectAs<kit::MutableArray>();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->count(), 2u);
    EXPECT_EQ(seen->objectAt(1), kit::Value("b"));
    // An index past the end gives an absent value rather than an error.
    EXPECT_TRUE(seen->objectAt(5).isAbsent());

    auto copy = list->copy();
    copy->append("c");
    // The copy is independent, so appending "c" to it leaves the original at 2 elements.
    EXPECT_EQ(list->count(), 2u);

    auto map = kit::MutableDict::create();
    kit::Dict holder { { "shared", map } };
    map->set("k", 1);
    EXPECT_EQ(holder["shared"].objectAs<kit::MutableDict>()->get("k"), kit::Value(1));
    // Setting a key to an empty Value removes it, so the count drops from 1 to 0.
    map->set("k", kit::Value());
    EXPECT_EQ(map->count(), 0u);
}

TEST(MutableCollections, EqualByContentAndNamedAsThePlatformNamesThem)
{
    auto a = kit::MutableArray::create({ 1, "x" });
    auto b = kit::MutableArray::create({ 1.0, "x" });
    auto c = kit::MutableArray::create({ 1 });
    // 1 and 1.0 compare equal, so arrays that differ only in number representation are equal.
    EXPECT_EQ(kit::Value(a), kit::Value(b));
    EXPECT_FALSE(kit::Value(a) == kit::Value(c));
    EXPECT_FALSE(kit::Value(a) == kit::Value(kit::MutableDict::create()));

    auto d = kit::MutableDict::create({ { "p", 1 }, { "q", 2 } });
    auto e = kit::MutableDict::create({ { "q", 2 }, { "p", 1 } });
    EXPECT_TRUE(d->isEqual(*e));
    // Keys come back in insertion order (p, then q), even though e, with the reverse order, is
    // equal to d.
    EXPECT_EQ(d->dict().keys(), (std::vector<std::string> { "p", "q" }));

    EXPECT_EQ(a->className(), "NSMutableArray");
    EXPECT_EQ(d->className(), "NSMutableDictionary");
    EXPECT_EQ(d->description(), "{\n    p = 1;\n    q = 2;\n}");
}

}
