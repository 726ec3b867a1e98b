/*
 * A test double that implements the five facade service interfaces in one object and records what
 * the facade asked of it. Every method except countRowsNamed appends its own name to calls and
 * keeps its argument, so a test can check both the order of calls and their content. The sign-in
 * methods work on the in-memory rows vector, so inserts, updates and blanked passwords are visible
 * to later counts. registerAll installs one shared instance in every HVFacadeServices slot, and
 * unregisterAll clears each slot again.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/hv_facade_services.h"

namespace facade_test {

// Stands in for the transfer managers, the transfer list, the task store, the sign-in table
// and the application delegate, and records what the facade asked of them.
struct RecordingServices final : HVTransferManagerService,
                                 HVTransferListService,
                                 HVTaskStoreService,
                                 HVSignInTableService,
                                 HVRemoteNotiService {
    // Only mutating or queueing calls are recorded here; countRowsNamed only reads rows and leaves
    // no trace.
    std::vector<std::string> calls; // in order
    std::vector<HVTransferRequest> transfers;
    std::vector<std::shared_ptr<NetworkParam>> params;
    std::vector<HVSignInRecord> rows; // the table
    std::vector<kit::Text> taskStoreUserIds;

    void setNetworkParam(const std::shared_ptr<NetworkParam>& param) override
    {
        calls.push_back("setNetworkParam");
        params.push_back(param);
    }
    kit::Text addFile(const HVTransferRequest& request) override
    {
        calls.push_back("addFile");
        transfers.push_back(request);
        // The id is numbered from the size after the push, so the first queued transfer answers
        // "task-1" and the fourth answers "task-4".
        return "task-" + std::to_string(transfers.size());
    }
    void transData() override { calls.push_back("transData"); }
    void setUserId(const kit::Text& userId) override
    {
        calls.push_back("setUserId");
        taskStoreUserIds.push_back(userId);
    }
    // An empty table gives 0, not nullopt, which keeps a registered table apart from the nullopt
    // the facade reports when no table is registered.
    std::optional<std::size_t> countRowsNamed(const kit::Text& name) override
    {
        std::size_t count = 0;
        for (auto& row : rows)
            count += row.name == name;
        return count;
    }
    bool insertData(const HVSignInRecord& record) override
    {
        calls.push_back("insertData");
        // Names are not checked for duplicates, so inserting the same name twice leaves two rows
        // and countRowsNamed then answers 2.
        rows.push_back(record);
        return true;
    }
    bool updateData(const HVSignInRecord& record) override
    {
        calls.push_back("updateData");
        // Every row with the name is replaced, not just the first; with no match the table stays
        // unchanged and the call still answers true.
        for (auto& row : rows) {
            if (row.name == record.name)
                row = record;
        }
        return true;
    }
    bool blankPassword(const kit::Text& name) override
    {
        calls.push_back("blankPassword");
        for (auto& row : rows) {
            if (row.name == name)
                row.password = std::string();
        }
        return true;
    }
    void startXG() override { calls.push_back("startXG"); }
    void setAccont() override { calls.push_back("setAccont"); }
    void registeDevice() override { calls.push_back("registeDevice"); }
    void unReregisteDevice() override { calls.push_back("unReregisteDevice"); }

    static std::shared_ptr<RecordingServices> registerAll()
    {
        // One object fills all five slots, so the returned pointer sees every call, whichever
        // service the facade went through.
        auto services = std::make_shared<RecordingServices>();
        HVFacadeServices::setTransferManager(services);
        HVFacadeServices::setTransferList(services);
        HVFacadeServices::setTaskStore(services);
        HVFacadeServices::setSignInTable(services);
        HVFacadeServices::setRemoteNoti(services);
        return services;
    }
    static void unregisterAll()
    {
        HVFacadeServices::setTransferManager(nullptr);
        HVFacadeServices::setTransferList(nullptr);
        HVFacadeServices::setTaskStore(nullptr);
        HVFacadeServices::setSignInTable(nullptr);
        HVFacadeServices::setRemoteNoti(nullptr);
    }
};

}
