#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/models/hv_login_model.h"
#include "engine/hv_transfer_manager.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"

// What the benchmarks of many small files share.

// The scratch folder the script names in `variable`, or /tmp.
inline std::string scratchFolder(const char* variable)
{
    const char* dir = std::getenv(variable);
    return dir ? dir : "/tmp";
}

// "/<letter>000042.bin": the name of the file numbered `index`.
inline std::string numberedFileName(char letter, int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "/%c%06d.bin", letter, index);
    return name;
}

// A fake server inside the process with one signed-in user, the program's home under
// `scratch`, and the transfer managers pointed at the server.
struct SignedInEngine {
    fake::FakeServer server;
    std::string session;
    std::shared_ptr<NetworkParam> param;

    explicit SignedInEngine(const std::string& scratch)
    {
        kit::AppHome::setRoot(scratch + "/home");
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        server.start();
        auto userId = server.state().addAccount(fake::Account { 0, "bench", "bench" }).userId;
        session = server.state().openSession(userId);
        HVLoginModel::shardStance()->setUserName(std::string("bench"));
        param = NetworkParam::createWithServer(server.baseUrl(), server.baseUrl(), session);
        HVTransferManager::setNetworkParam(param);
    }
};
