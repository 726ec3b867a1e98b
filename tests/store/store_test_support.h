#pragma once

#include <string>

#include "core/models/hv_login_model.h"
#include "kit/foundation/bundle.h"
#include "kit/testing/testing.h"
#include "store/database_queue.h"
#include "store/hv_db_operation_base.h"
#include "store/sqlite_database.h"
#include "store/store_context.h"

// Each test starts as a fresh process would: its own home, no table operation made yet, the
// shared connection closed, and "alice" signed in.
class StoreTest : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR); // the password scrambling key
        HVDBOperationBase::resetSharedStateForTesting();
        signIn("alice");
    }

    void TearDown() override
    {
        store::DatabaseQueue::shared().close();
        KitTest::TearDown();
    }

    static void signIn(const kit::Text& name) { HVLoginModel::shardStance()->setUserName(name); }

    // As after the end of the process: the shared connection and every table operation go,
    // the files stay.
    static void restartProcess() { HVDBOperationBase::resetSharedStateForTesting(); }

    static std::string databasePath() { return store::context::databaseFilePath(); }

    // A connection of the test's own, to look at the file behind the tables' back.
    static std::unique_ptr<store::Database> openDirectly()
    {
        auto database = store::Database::open(databasePath());
        EXPECT_TRUE(database.ok());
        return database ? std::move(database.value()) : nullptr;
    }
};
