/*
 * Holds the services that the layers above register for the network facade, in one registry
 * guarded by a mutex. The set functions replace one slot each through store. Each facade call
 * reads its slot through load, which copies the pointer under the lock and then calls the service
 * outside it. A missing service makes the call return its failure value and is logged once per
 * service. unregisteredServices reports the empty slots by the same names the log uses.
 */
#include "api/hv_facade_services.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "kit/foundation/log.h"

namespace {

// There is one slot per service, and a null slot means nothing is registered for it.
struct Registry {
    std::mutex mutex; // guards every field below
    std::shared_ptr<HVTransferManagerService> transferManager;
    std::shared_ptr<HVSignInTableService> signInTable;
    std::shared_ptr<HVTransferListService> transferList;
    std::shared_ptr<HVTaskStoreService> taskStore;
    std::shared_ptr<HVRemoteNotiService> remoteNoti;
};

// Whether a call already found the service missing, so that the log says it once.
struct MissingNotice {
    // This text goes into the log line and is also the name that unregisteredServices reports.
    const char* name;
    // Because of exchange(true), only the first caller to find the slot empty logs, even when
    // threads race. The flag is never reset, so a service removed later is not logged again.
    std::atomic<bool> logged { false };
};
MissingNotice g_transferManagerMissing { "transfer manager" };
MissingNotice g_signInTableMissing { "sign-in table" };
MissingNotice g_transferListMissing { "transfer list" };
MissingNotice g_taskStoreMissing { "task store" };
MissingNotice g_remoteNotiMissing { "push" };

Registry& registry()
{
    static Registry* instance = new Registry; // never destroyed: reached until exit
    return *instance;
}

// The pointer to member picks the slot. Passing nullptr empties the slot, and from then on load
// reports the service as missing.
template <class T>
void store(std::shared_ptr<T> Registry::*field, std::shared_ptr<T> service)
{
    Registry& r = registry();
    std::scoped_lock lock(r.mutex);
    r.*field = std::move(service);
}

// The call runs outside the lock: a service may register another one while it runs.
template <class T>
std::shared_ptr<T> load(std::shared_ptr<T> Registry::*field, MissingNotice& notice)
{
    // The copy keeps the service alive for the whole call, even if another thread replaces or
    // removes it during the call.
    std::shared_ptr<T> service;
    {
        Registry& r = registry();
        std::scoped_lock lock(r.mutex);
        service = r.*field;
    }
    // For example, with no transfer manager, the first addFile logs "No transfer manager is
    // registered…", and later calls fail without logging.
    if (!service && !notice.logged.exchange(true))
        kit::Log::error(std::string("No ") + notice.name + " is registered with the network facade; its calls fail");
    return service;
}

}

namespace HVFacadeServices {

void setTransferManager(std::shared_ptr<HVTransferManagerService> service) { store(&Registry::transferManager, std::move(service)); }
void setSignInTable(std::shared_ptr<HVSignInTableService> service) { store(&Registry::signInTable, std::move(service)); }
void setTransferList(std::shared_ptr<HVTransferListService> service) { store(&Registry::transferList, std::move(service)); }
void setTaskStore(std::shared_ptr<HVTaskStoreService> service) { store(&Registry::taskStore, std::move(service)); }
void setRemoteNoti(std::shared_ptr<HVRemoteNotiService> service) { store(&Registry::remoteNoti, std::move(service)); }

std::vector<std::string> unregisteredServices()
{
    Registry& r = registry();
    std::scoped_lock lock(r.mutex);
    std::vector<std::string> names;
    // Each slot's presence is paired with its notice, so the names match the log's wording. The
    // result follows this table's order.
    const std::pair<bool, const MissingNotice*> services[] = {
        { r.transferManager != nullptr, &g_transferManagerMissing },
        { r.signInTable != nullptr, &g_signInTableMissing },
        { r.transferList != nullptr, &g_transferListMissing },
        { r.taskStore != nullptr, &g_taskStoreMissing },
        { r.remoteNoti != nullptr, &g_remoteNotiMissing },
    };
    for (const auto& [registered, notice] : services) {
        if (!registered)
            names.emplace_back(notice->name);
    }
    return names;
}

void setNetworkParam(const std::shared_ptr<NetworkParam>& param)
{
    if (auto service = load(&Registry::transferManager, g_transferManagerMissing))
        service->setNetworkParam(param);
}

kit::Text addFile(const HVTransferRequest& request)
{
    if (auto service = load(&Registry::transferManager, g_transferManagerMissing))
        return service->addFile(request);
    // A missing transfer manager gives an empty kit::Text, the same value the service uses for a
    // refused transfer.
    return std::nullopt;
}

std::optional<std::size_t> countSignInRows(const kit::Text& name)
{
    if (auto service = load(&Registry::signInTable, g_signInTableMissing))
        return service->countRowsNamed(name);
    return std::nullopt;
}

bool insertSignIn(const HVSignInRecord& record)
{
    auto service = load(&Registry::signInTable, g_signInTableMissing);
    // When the slot is empty, && stops before the call and the result is false. Otherwise the
    // result is the service's own answer.
    return service && service->insertData(record);
}

bool updateSignIn(const HVSignInRecord& record)
{
    auto service = load(&Registry::signInTable, g_signInTableMissing);
    return service && service->updateData(record);
}

bool blankSignInPassword(const kit::Text& name)
{
    auto service = load(&Registry::signInTable, g_signInTableMissing);
    return service && service->blankPassword(name);
}

void transData()
{
    if (auto service = load(&Registry::transferList, g_transferListMissing))
        service->transData();
}

void setTaskStoreUserId(const kit::Text& userId)
{
    if (auto service = load(&Registry::taskStore, g_taskStoreMissing))
        service->setUserId(userId);
}

// Defines a forwarding function with no arguments for a push operation. All of these functions use
// the push slot and its notice.
#define HV_REMOTE_NOTI_CALL(name)                                                                                      \
    void name()                                                                                                        \
    {                                                                                                                  \
        if (auto service = load(&Registry::remoteNoti, g_remoteNotiMissing))                                                                \
            service->name();                                                                                           \
    }

// For example, this expands to void startXG(), which calls startXG() on the registered push
// service when there is one.
HV_REMOTE_NOTI_CALL(startXG)
HV_REMOTE_NOTI_CALL(setAccont)
HV_REMOTE_NOTI_CALL(registeDevice)
HV_REMOTE_NOTI_CALL(unReregisteDevice)

#undef HV_REMOTE_NOTI_CALL

}
