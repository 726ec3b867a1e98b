#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/hv_facade_services.h"
#include "api/hv_net_work.h"
#include "kit/foundation/log.h"
#include "kit/foundation/user_defaults.h"
#include "kit/testing/testing.h"

namespace {

// What the facade writes to the log, read back from a log file in the test's home.
class FacadeLog : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        logPath = homePath() + "/address.log";
        ASSERT_TRUE(kit::Log::setLogFile(logPath).ok());
    }
    void TearDown() override
    {
        EXPECT_TRUE(kit::Log::setLogFile("").ok());
        KitTest::TearDown();
    }
    std::string logText() const
    {
        std::ifstream in(logPath);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string logPath;
};

// Plain http to another machine is taken with a warning in the log; plain http on this machine
// and https are taken without one. Credentials in the address never reach the log.
TEST_F(FacadeLog, PlainHttpToAnotherMachineIsWarnedOfInTheLog)
{
    struct Case {
        const char* address;
        bool warned;
    };
    const Case cases[] = {
        { "http://files.example.com", true },
        { "http://10.1.2.3:8080/", true },
        { "HTTP://files.example.net", true },
        { "http://alice:hunter2@files.example.org/", true },
        { "https://files.example.com", false },
        { "http://127.0.0.1:8080", false },
        { "http://127.5.6.7", false },
        { "http://localhost:8080", false },
        { "http://[::1]:8080", false },
    };
    auto facade = HVNetWork::shardstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const std::size_t before = logText().size();
        kit::UserDefaults::standard().setObject("SEVERURL", kit::Value(std::string(c.address)));
        facade->isSetSeverInfo();
        EXPECT_EQ(facade->hostUrl(), kit::Text(c.address));
        const std::string added = logText().substr(before);
        EXPECT_EQ(added.find("plain http") != std::string::npos, c.warned) << added;
        EXPECT_EQ(added.find("hunter2"), std::string::npos);
        // Taking the same address again says nothing more.
        const std::size_t after = logText().size();
        facade->reloadServerInfo();
        EXPECT_EQ(logText().size(), after);
    }
}

// A call to a service nobody registered answers the failure value, never success, and the first
// such call of each service says so in the log; later ones add nothing.
TEST_F(FacadeLog, AServiceNobodyRegisteredFailsAndIsLoggedOnce)
{
    ASSERT_EQ(HVFacadeServices::unregisteredServices(),
        (std::vector<std::string> { "transfer manager", "sign-in table", "transfer list", "task store", "push" }));
    auto count = [this](const std::string& what) {
        const std::string text = logText();
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(HVFacadeServices::countSignInRows(std::string("demo")), std::nullopt);
        EXPECT_FALSE(HVFacadeServices::insertSignIn({ std::string("id"), std::string("demo"), std::string("pw") }));
        EXPECT_FALSE(HVFacadeServices::addFile(HVTransferRequest {}).has_value());
        HVFacadeServices::transData();
        EXPECT_FALSE(HVNetWork::shardstance()->saveUserInfo({ std::string("id"), std::string("demo"), std::string("pw") }));
        EXPECT_EQ(count("No sign-in table is registered"), 1u);
        EXPECT_EQ(count("No transfer manager is registered"), 1u);
        EXPECT_EQ(count("No transfer list is registered"), 1u);
        EXPECT_EQ(count("could not be stored"), round + 1u);
    }
}

}
