/*
 * Keeps a process-wide map from class name to factory behind a shared mutex. Registration takes
 * the mutex exclusively, while lookups and creation share it. The registry is allocated once and
 * never freed.
 */
#include "kit/foundation/class_registry.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "kit/foundation/thread_annotations.h"

namespace kit {

namespace {

struct Registry {
    SharedMutex mutex;
    std::map<std::string, ClassRegistry::Factory, std::less<>> factories KIT_GUARDED_BY(mutex);
};

Registry& registry()
{
    // Never destroyed: objects may be created while other statics are torn down.
    static Registry* instance = new Registry();
    return *instance;
}

}

void ClassRegistry::registerClass(std::string name, Factory factory)
{
    auto& r = registry();
    Locker lock(r.mutex);
    if (factory)
        r.factories.insert_or_assign(std::move(name), std::move(factory));
    else
        r.factories.erase(name);
}

bool ClassRegistry::isRegistered(std::string_view name)
{
    auto& r = registry();
    SharedLocker lock(r.mutex);
    return r.factories.find(name) != r.factories.end();
}

std::shared_ptr<Object> ClassRegistry::create(std::string_view name)
{
    Factory factory;
    {
        auto& r = registry();
        SharedLocker lock(r.mutex);
        auto it = r.factories.find(name);
        if (it == r.factories.end())
            return nullptr;
        // The factory is copied so that the call below needs no lock and is unaffected if another
        // thread replaces or removes the entry.
        factory = it->second;
    }
    // Outside the lock: a factory may create or register other classes.
    return factory();
}

}
