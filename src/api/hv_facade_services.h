#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/records/server_records.h"
#include "kit/foundation/value.h"

// What the network facade asks of the layers above it: the transfer managers, the sign-in
// table, the transfer list, the task store and the application delegate's push registration.
// Those layers register their object at start-up; until one is registered, a call answers
// its failure value (nil, NO, nothing done), never success.

// A transfer request as the facade fills it; the transfer layer turns it into its own task
// request. Directions: 0 upload, 1 download to the offline folder, 2 preview, 3 file of a folder.
struct HVTransferRequest {
    int direction { 0 };
    kit::Text path;
    kit::Text path_type;
    kit::Text from;
    kit::Text prefix_neid;
    kit::Text neid;
    kit::Text localPath;
    kit::Text downloadPath;
    kit::Text rev;
    kit::Text fileHash;
    kit::Text parentTransferId;
    bool isDir { false };
    bool isOriginalImage { false };
    kit::Value originalImageNum;
};

class HVTransferManagerService {
public:
    virtual ~HVTransferManagerService() = default;
    // Hands the parameters to the managers of every direction.
    virtual void setNetworkParam(const std::shared_ptr<NetworkParam>& param) = 0;
    // Queues the transfer; the new task's id, or nil when it was refused.
    virtual kit::Text addFile(const HVTransferRequest& request) = 0;
};

// One stored sign-in. The password is the one typed: the table seals what it keeps.
struct HVSignInRecord {
    kit::Text userId;
    kit::Text name;
    kit::Text password;
};

class HVSignInTableService {
public:
    virtual ~HVSignInTableService() = default;
    // The number of rows stored under the name; nullopt when the table does not open.
    virtual std::optional<std::size_t> countRowsNamed(const kit::Text& name) = 0;
    virtual bool insertData(const HVSignInRecord& record) = 0;
    virtual bool updateData(const HVSignInRecord& record) = 0;
    // Forgets the password stored under the name; the row stays.
    virtual bool blankPassword(const kit::Text& name) = 0;
};

class HVTransferListService {
public:
    virtual ~HVTransferListService() = default;
    // Rebuilds the transfer list's rows; main thread.
    virtual void transData() = 0;
};

class HVTaskStoreService {
public:
    virtual ~HVTaskStoreService() = default;
    virtual void setUserId(const kit::Text& userId) = 0;
};

// The application delegate's push operations.
class HVRemoteNotiService {
public:
    virtual ~HVRemoteNotiService() = default;
    virtual void startXG() = 0;
    virtual void setAccont() = 0;
    virtual void registeDevice() = 0;
    virtual void unReregisteDevice() = 0;
};

// The registry. Registration replaces; nullptr removes. Main thread.
namespace HVFacadeServices {

void setTransferManager(std::shared_ptr<HVTransferManagerService> service);
void setSignInTable(std::shared_ptr<HVSignInTableService> service);
void setTransferList(std::shared_ptr<HVTransferListService> service);
void setTaskStore(std::shared_ptr<HVTaskStoreService> service);
void setRemoteNoti(std::shared_ptr<HVRemoteNotiService> service);

// The names of the services nobody has registered ("transfer manager", "sign-in table",
// "transfer list", "task store", "push"); empty in the running program once every layer is.
std::vector<std::string> unregisteredServices();

// The calls the facade makes; each answers the failure value when nothing is registered, and
// the first such call of each service is logged (a service missing at run time is a fault).
void setNetworkParam(const std::shared_ptr<NetworkParam>& param);
kit::Text addFile(const HVTransferRequest& request);
std::optional<std::size_t> countSignInRows(const kit::Text& name);
bool insertSignIn(const HVSignInRecord& record);
bool updateSignIn(const HVSignInRecord& record);
bool blankSignInPassword(const kit::Text& name);
void transData();
void setTaskStoreUserId(const kit::Text& userId);
void startXG();
void setAccont();
void registeDevice();
void unReregisteDevice();

}
