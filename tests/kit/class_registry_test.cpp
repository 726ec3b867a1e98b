/*
 * Tests for kit::ClassRegistry, a process-wide map from class names to factories that make
 * kit::Object instances. Registrations aren't cleared between tests, so each test uses its own
 * Registry-prefixed names. The tests cover lookup, replacement and removal of a factory, typed
 * creation with createAs, a factory that calls back into the registry, and concurrent registering
 * and creating from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/class_registry.h"
#include "kit/foundation/object.h"

namespace {

// Reports whatever name it was built with, so a test can tell which factory made an object.
class Screen : public kit::Object {
public:
    explicit Screen(std::string name) : m_name(std::move(name)) { }
    std::string className() const override { return m_name; }

private:
    std::string m_name;
};

// A second Object type, used to show that createAs gives null when the created object is not of
// the requested type.
class Other final : public kit::Object { };

TEST(ClassRegistry, CreatesRegisteredClassesByNameAndNothingForUnknownNames)
{
    kit::ClassRegistry::registerClass("RegistryScreen", [] { return std::make_shared<Screen>("RegistryScreen"); });
    EXPECT_TRUE(kit::ClassRegistry::isRegistered("RegistryScreen"));
    EXPECT_FALSE(kit::ClassRegistry::isRegistered("RegistryMissing"));

    auto first = kit::ClassRegistry::create("RegistryScreen");
    auto second = kit::ClassRegistry::create("RegistryScreen");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->className(), "RegistryScreen");
    // Each create runs the factory again, so two calls give two distinct objects.
    EXPECT_NE(first, second);
    EXPECT_EQ(kit::ClassRegistry::create("RegistryMissing"), nullptr);
    EXPECT_TRUE(kit::ClassRegistry::createAs<Screen>("RegistryScreen"));
    EXPECT_EQ(kit::ClassRegistry::createAs<Other>("RegistryScreen"), nullptr);

    // A later registration replaces the factory; an empty one removes the name.
    kit::ClassRegistry::registerClass("RegistryScreen", [] { return std::make_shared<Screen>("Replacement"); });
    EXPECT_EQ(kit::ClassRegistry::create("RegistryScreen")->className(), "Replacement");
    kit::ClassRegistry::registerClass("RegistryScreen", nullptr);
    EXPECT_FALSE(kit::ClassRegistry::isRegistered("RegistryScreen"));
}

// Passes only if create can be called from inside a factory that is itself running under create,
// for example when no non-recursive lock is held while the factory runs.
TEST(ClassRegistry, FactoryMayCreateAnotherRegisteredClass)
{
    kit::ClassRegistry::registerClass("RegistryInner", [] { return std::make_shared<Screen>("RegistryInner"); });
    kit::ClassRegistry::registerClass("RegistryOuter", [] {
        auto inner = kit::ClassRegistry::create("RegistryInner");
        return std::make_shared<Screen>("RegistryOuter+" + (inner ? inner->className() : std::string("none")));
    });
    EXPECT_EQ(kit::ClassRegistry::create("RegistryOuter")->className(), "RegistryOuter+RegistryInner");
}

// Thread t registers its own name, then 200 times creates every name from 0 to t; a name whose
// thread hasn't registered yet gives null and adds nothing to the count.
TEST(ClassRegistry, RegistersAndCreatesFromManyThreadsAtOnce)
{
    std::atomic<int> created { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &created] {
            std::string name = "RegistryThreaded" + std::to_string(t);
            kit::ClassRegistry::registerClass(name, [name] { return std::make_shared<Screen>(name); });
            for (int i = 0; i < 200; ++i) {
                for (int k = 0; k <= t; ++k) {
                    if (auto object = kit::ClassRegistry::create("RegistryThreaded" + std::to_string(k)))
                        created.fetch_add(object->className() == "RegistryThreaded" + std::to_string(k) ? 1 : 0);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Each thread's own name is registered before the thread creates it, so at least 8 × 200
    // creations succeed; if every earlier name were always ready the total would be 200 × (1 + 2 +
    // … + 8) = 7200.
    EXPECT_GE(created.load(), 8 * 200);
    for (int t = 0; t < 8; ++t)
        EXPECT_TRUE(kit::ClassRegistry::isRegistered("RegistryThreaded" + std::to_string(t)));
}

}
