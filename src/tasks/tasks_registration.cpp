#include "tasks/tasks_registration.h"

#include <memory>

#include "api/hv_facade_services.h"
#include "api/hv_net_work.h"
#include "api/records/server_records.h"
#include "tasks/hv_task_manager.h"
#include "tasks/hv_task_store.h"
#include "tasks/hv_user_session.h"

namespace {

// Each sign-in files the user's tasks under their id and gives the browse session a task
// manager of its own, on the facade's servers and the new session, holding the user's stored
// tasks. A manager left from an earlier sign-in stops its tasks first, so that two managers
// never move the same files.
class TaskStoreService final : public HVTaskStoreService {
public:
    void setUserId(const kit::Text& userId) override
    {
        HVTaskStore::setUserId(userId);
        auto session = HVUserSession::shareUserSession();
        if (auto previous = session->taskManager())
            previous->stopAllTasks();
        auto facade = HVNetWork::shardstance();
        auto manager = HVTaskManager::createWithNetworkParam(
            NetworkParam::createWithServer(facade->hostUrl(), facade->fileHostUrl(), facade->sessionid()));
        manager->loadTask(userId);
        session->setTaskManager(manager);
    }
};

}

void HVRegisterTasksLayer()
{
    HVFacadeServices::setTaskStore(std::make_shared<TaskStoreService>());
}
