#include "tasks/tasks_registration.h"

#include <memory>

#include "api/hv_facade_services.h"
#include "tasks/hv_task_store.h"

namespace {

class TaskStoreService final : public HVTaskStoreService {
public:
    void setUserId(const kit::Text& userId) override { HVTaskStore::setUserId(userId); }
};

}

void HVRegisterTasksLayer()
{
    HVFacadeServices::setTaskStore(std::make_shared<TaskStoreService>());
}
