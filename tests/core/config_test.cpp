/*
 * Exercises HVConfig, which keeps settings in an XML file under the home directory and hands out
 * HVConfigInfoModel copies of them. The fixture reads and writes that file directly, so tests can
 * plant any body and inspect what a save produced. The tests cover the first read copying the
 * bundled default file, lenient parsing, element order and escaping on save, and read-modify-write
 * through updateConfigInfo from two threads. They also cover corrupt or missing files and failed
 * or partial writes, which must leave the earlier file unchanged. The last test checks
 * GNProxySetting, which keeps proxy values in user defaults.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/settings/hv_config.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/user_defaults.h"
#include "kit/foundation/file_system.h"
#include "kit/testing/faulty_file_system.h"
#include "kit/testing/testing.h"

namespace {

namespace fs = std::filesystem;

// Each test starts with no config file (the first test asserts this), so whatever is on disk was
// made by that test.
class ConfigTest : public kit::testing::KitTest {
protected:
    void writeConfig(const std::string& body)
    {
        // In a new home the parent folder may not exist yet, and ofstream does not create folders.
        fs::create_directories(fs::path(HVConfig::configFilePath()).parent_path());
        // Writes the body verbatim over any existing file, so a case can plant malformed or
        // partial XML.
        std::ofstream(HVConfig::configFilePath()) << body;
    }
    std::string readConfig()
    {
        std::ifstream file(HVConfig::configFilePath());
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }
};

TEST_F(ConfigTest, FirstReadCopiesTheBundleFileAndItsValuesComeBack)
{
    ASSERT_FALSE(fs::exists(HVConfig::configFilePath()));
    // With no file present, the read first copies the bundled default into place and then parses
    // it. The expected values below are the values of that bundled file.
    auto model = HVConfig::getInfoFromXMLConfig();
    ASSERT_TRUE(model);
    EXPECT_TRUE(fs::exists(HVConfig::configFilePath()));
    EXPECT_EQ(HVConfig::configFilePath(), homePath() + "/Documents/tolvar/tolvarNet/TolvarConfig.xml");
    EXPECT_EQ(model->lang(), "2");
    EXPECT_FALSE(model->isWriteLogAll());
    EXPECT_EQ(model->serverHost(), "http://127.0.0.1:8080");
    EXPECT_EQ(model->enterprise_login_url(), "oauth/login?response_type=code&client=tablet");
    EXPECT_EQ(model->blockSize(), 131072);
    EXPECT_EQ(model->listOrderBy(), "name");
    EXPECT_TRUE(model->sortAsc());
    EXPECT_EQ(model->autoLoginUserId(), ""); // an empty element reads as empty text

    // No cache: each read is an independent copy of what the file holds.
    model->setLang(std::string("1"));
    EXPECT_EQ(HVConfig::getInfoFromXMLConfig()->lang(), "2");
}

TEST_F(ConfigTest, ReadingAcceptsAnyOrderIgnoresUnknownNamesAndLetsTheLastWin)
{
    struct Case {
        const char* name;
        const char* body;
        std::function<void(const HVConfigInfoModel&)> check;
    };
    // Missing elements stay nil for text and 0 or false for numbers and flags. Numbers take only
    // their leading digits, so "7abc" is 7 and "x12" is 0. "true" and " 0001" read as true and
    // "no" as false. Unknown elements and comments are skipped, and a repeated element keeps its
    // last value.
    const Case cases[] = {
        { "only the language", "<TolvarData><language>2</language></TolvarData>",
            [](const HVConfigInfoModel& m) {
                EXPECT_EQ(m.lang(), "2");
                EXPECT_EQ(m.serverHost(), std::nullopt);
                EXPECT_EQ(m.threadCount(), 0);
                EXPECT_FALSE(m.sortAsc());
            } },
        { "leading digits", "<TolvarData><thread_count>7abc</thread_count><block_size>x12</block_size></TolvarData>",
            [](const HVConfigInfoModel& m) {
                EXPECT_EQ(m.threadCount(), 7);
                EXPECT_EQ(m.blockSize(), 0);
            } },
        { "booleans", "<TolvarData><sortAsc>true</sortAsc><enabledWifi>no</enabledWifi><write_log> 0001</write_log></TolvarData>",
            [](const HVConfigInfoModel& m) {
                EXPECT_TRUE(m.sortAsc());
                EXPECT_FALSE(m.enabledWifi());
                EXPECT_TRUE(m.isWriteLog());
            } },
        { "repeated and unknown",
            "<TolvarData><other>x</other><listOrderBy>name</listOrderBy><!-- c --><listOrderBy>mtime</listOrderBy></TolvarData>",
            [](const HVConfigInfoModel& m) { EXPECT_EQ(m.listOrderBy(), "mtime"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the whole file, so nothing carries over from the case before it.
        writeConfig(c.body);
        auto model = HVConfig::getInfoFromXMLConfig();
        ASSERT_TRUE(model);
        c.check(*model);
    }
}

TEST_F(ConfigTest, SavingWritesEverySettingInItsOrderAndReadsBackTheSame)
{
    // The defaults are what the read-back checks below rely on: thread count 5, delta time 300000,
    // user experience 1 and enabledWifi on.
    HVConfigInfoModel model;
    model.setDefaultConfigInfo();
    model.setLang(std::string("1"));
    model.setSyncPath(std::string("a&b<c"));
    model.setProxyPassword(std::string("proxy-secret"));
    model.setSortAsc(false);
    ASSERT_TRUE(HVConfig::saveConfigInfo(model));

    std::string text = readConfig();
    // Each search starts at the previous match, so any element out of order fails. Matching
    // "<name" also finds the self-closing form.
    const char* order[] = { "auto_login_user", "server_host", "updata_url", "enterprise_login_url", "auto_run", "show_status",
        "thread_count", "block_size", "proxy_type", "proxy_server", "proxy_port", "proxy_user", "proxy_password",
        "user_experience", "write_log", "write_log_all", "auto_send_log", "sync_path", "delta_time", "language",
        "auto_start_task", "exit_alarm", "not_show_auto_start_task_hint", "not_show_exit_remind_unfinished_task",
        "proxyProtocolType", "fileCount", "listOrderBy", "sortAsc", "enabledWifi" };
    std::size_t at = 0;
    for (const char* element : order) {
        SCOPED_TRACE(element);
        std::size_t found = text.find(std::string("<") + element, at);
        ASSERT_NE(found, std::string::npos);
        at = found;
    }
    // auto_run is saved as the literal text "(null)" and reads back as that text, not as nil.
    // Booleans are written as 0 or 1.
    EXPECT_NE(text.find("<auto_run>(null)</auto_run>"), std::string::npos);
    EXPECT_NE(text.find("<sortAsc>0</sortAsc>"), std::string::npos);
    EXPECT_NE(text.find("<user_experience>1</user_experience>"), std::string::npos);
    EXPECT_NE(text.find("\n  <"), std::string::npos); // indented
    // The password does not appear as plain text in the file, yet it reads back unchanged, so it
    // is transformed on save and undone on read.
    EXPECT_EQ(text.find("proxy-secret"), std::string::npos);

    auto back = HVConfig::getInfoFromXMLConfig();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->isAutoRun(), "(null)");
    EXPECT_EQ(back->lang(), "1");
    // The & and < in the value are escaped on write and restored on read.
    EXPECT_EQ(back->syncPath(), "a&b<c");
    EXPECT_EQ(back->proxyPassword(), "proxy-secret");
    // An empty element reads back as empty text, not nil.
    EXPECT_EQ(back->proxyUser(), "");
    EXPECT_EQ(back->threadCount(), 5);
    EXPECT_EQ(back->deltaTime(), 300000);
    EXPECT_FALSE(back->sortAsc());
    EXPECT_TRUE(back->enabledWifi());

    // A nil password is written as a self-closing element rather than being left out.
    model.setProxyPassword(std::nullopt);
    ASSERT_TRUE(HVConfig::saveConfigInfo(model));
    EXPECT_NE(readConfig().find("<proxy_password/>"), std::string::npos);
}

// Each updateConfigInfo call reads the file, applies the change and saves it. The totals below
// hold only if calls from the two threads never interleave between reading and saving, because
// otherwise one thread's save would drop the other's change.
TEST_F(ConfigTest, WritersOnTwoThreadsLoseNoChange)
{
    ASSERT_TRUE(HVConfig::getInfoFromXMLConfig());
    constexpr int kRounds = 25;
    auto writer = [](auto change) {
        for (int i = 0; i < kRounds; ++i)
            EXPECT_TRUE(HVConfig::updateConfigInfo(change));
    };
    std::thread first(writer, [](HVConfigInfoModel& m) { m.setThreadCount(m.threadCount() + 1); });
    std::thread second(writer, [](HVConfigInfoModel& m) { m.setFileCount(m.fileCount() + 1); });
    first.join();
    second.join();
    auto model = HVConfig::getInfoFromXMLConfig();
    ASSERT_TRUE(model);
    // The starting values come from the bundled file: 5 threads and 1 file. Each is raised once
    // per round, giving 30 and 26.
    EXPECT_EQ(model->threadCount(), 5 + kRounds);
    EXPECT_EQ(model->fileCount(), 1 + kRounds);
}

TEST_F(ConfigTest, CorruptFileGivesEmptySettingsAndSaysSo)
{
    // Without its closing tag the document cannot be parsed. The read still returns a model, with
    // its fields nil, and reports the failure on stderr.
    writeConfig("<TolvarData><language>2</language>");
    ::testing::internal::CaptureStderr();
    auto model = HVConfig::getInfoFromXMLConfig();
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->lang(), std::nullopt);
    EXPECT_EQ(model->listOrderBy(), std::nullopt);
    EXPECT_NE(log.find("is not readable XML"), std::string::npos) << log;
}

TEST_F(ConfigTest, MissingFileWithoutABundleCopyGivesNil)
{
    // With resources pointed at the home folder, there is no default file to copy, so the read
    // returns null. The path is reset so that later tests find the bundle again.
    kit::Bundle::main().setResourcePath(homePath());
    EXPECT_EQ(HVConfig::getInfoFromXMLConfig(), nullptr);
    kit::Bundle::main().setResourcePath("");
}

TEST_F(ConfigTest, FailedWriteKeepsThePreviousFile)
{
    ASSERT_TRUE(HVConfig::getInfoFromXMLConfig());
    std::string before = readConfig();
    HVConfigInfoModel model;
    // A control character cannot be written as XML. The save reports failure, and the file on disk
    // stays exactly as it was.
    model.setServerHost(std::string("bad\x01text"));
    EXPECT_FALSE(HVConfig::saveConfigInfo(model));
    EXPECT_EQ(readConfig(), before);
}

TEST_F(ConfigTest, ADiskThatFillsUpWhileSavingLeavesThePreviousFileWhole)
{
    auto model = HVConfig::getInfoFromXMLConfig();
    ASSERT_TRUE(model);
    std::string before = readConfig();
    model->setServerHost(std::string("https://files.example.com"));
    {
        // While installed is in scope, file writes go through the faulty file system. It has room
        // for only half the old file's size, so writing the full settings fails partway.
        auto faulty = std::make_shared<kit::testing::FaultyFileSystem>();
        kit::testing::ScopedFileSystem installed(faulty);
        faulty->setSpaceLeft(before.size() / 2);
        EXPECT_FALSE(HVConfig::saveConfigInfo(*model));
        EXPECT_FALSE(HVConfig::updateConfigInfo([](HVConfigInfoModel& config) { config.setLang(std::string("1")); }));
    }
    EXPECT_EQ(readConfig(), before);
    // The listing uses the real file system and finds only the config file, so the failed writes
    // left no partial file beside it.
    auto names = kit::FileSystem::real().list(kit::parentPath(HVConfig::configFilePath()));
    ASSERT_TRUE(names);
    EXPECT_EQ(names.value(), std::vector<std::string> { "TolvarConfig.xml" }) << "no half-written file beside it";

    EXPECT_TRUE(HVConfig::saveConfigInfo(*model)); // room again
    EXPECT_EQ(HVConfig::getInfoFromXMLConfig()->serverHost(), "https://files.example.com");
}

TEST_F(ConfigTest, ProxySettingsKeepTheirKeysAndClearToOff)
{
    // Clears stored defaults so that earlier values cannot affect the checks.
    kit::UserDefaults::resetStandardForTesting();
    GNProxySetting::setProxy(std::string("proxy.local"), 3128, std::string("me"), std::string("pw"));
    GNProxySetting::TurnOnProxy();
    EXPECT_EQ(GNProxySetting::ProxyAddress(), kit::Value("proxy.local"));
    EXPECT_EQ(GNProxySetting::ProxyPort(), kit::Value(3128));
    EXPECT_EQ(GNProxySetting::ProxyPassword(), "pw");
    // The password reads back through GNProxySetting, but it is not stored as plain text under its
    // key.
    EXPECT_NE(kit::UserDefaults::standard().string("ProxyPassword"), "pw");
    EXPECT_TRUE(GNProxySetting::ProxyIsOn());
    // Setting a nil user name removes the stored value instead of storing empty text.
    GNProxySetting::setProxyUsername(std::nullopt);
    EXPECT_TRUE(GNProxySetting::ProxyUsername().isAbsent());

    // Clearing removes all four keys and also turns the proxy off.
    GNProxySetting::ClearProxySettings();
    for (const char* key : { "ProxyAddress", "ProxyPort", "ProxyUsername", "ProxyPassword" })
        EXPECT_TRUE(kit::UserDefaults::standard().object(key).isAbsent()) << key;
    EXPECT_FALSE(GNProxySetting::ProxyIsOn());
}

}
