/*
 * Tests that engine transfers over HTTPS depend on the TLS settings. One fixture runs the fake
 * server with a test certificate and switches whether its CA is trusted; the other also requires a
 * client certificate and tries the engine with no identity, a wrong passphrase and the right one.
 * Each fixture saves the process-wide TLS settings in SetUp and restores them in TearDown, and
 * closes idle connections after each change so no connection made under earlier settings is
 * reused.
 */
#include <random>

#include "engine/hv_session_manager.h"
#include "engine_test_support.h"
#include "fake_server/test_certificates.h"
#include "kit/net/tls_settings.h"

namespace {

// The engine's requests over HTTPS: the server's certificate is verified, never taken on trust.
class EngineTls : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        // Saved first so TearDown can restore them however the test leaves them.
        m_saved = kit::net::tlsSettings();
        // Fresh certificate files under the test's home directory.
        m_certificates = fake::makeTestCertificates(homePath());
        m_server = std::make_unique<fake::FakeServer>(
            fake::ServerOptions { .tls = true, .certFile = m_certificates.certFile, .keyFile = m_certificates.keyFile });
        m_server->state().seedDemo();
        m_server->state().addFile("self", "/tls.bin", 3000);
        ASSERT_TRUE(m_server->start());
    }
    void TearDown() override
    {
        m_tasks.clear();
        ASSERT_TRUE(kit::net::setTlsSettings(m_saved));
        kit::net::closeIdleConnections();
        m_server->stop();
        KitTest::TearDown();
    }
    void trustTestCa(bool trust)
    {
        // Starts from the saved settings each time, so false restores them as they were instead of
        // keeping a CA set earlier.
        auto settings = m_saved;
        if (trust)
            settings.caFile = m_certificates.caFile;
        ASSERT_TRUE(kit::net::setTlsSettings(settings));
        // Closes pooled connections so the next request opens a new connection under the new
        // settings.
        kit::net::closeIdleConnections();
    }
    std::shared_ptr<HVTransferTask> download(const std::string& session)
    {
        auto record = HVTaskInfo::create();
        record->direction = HVTransferDirectionPreview;
        record->path = "/tls.bin";
        record->path_type = "self";
        auto task = HVTransferTask::create();
        task->initDownloadTask(record);
        // Each download gets its own network parameter with the session passed in.
        task->setNetworkParam(NetworkParam::createWithServer(m_server->baseUrl(), m_server->baseUrl(), session));
        m_tasks.push_back(task);
        task->start();
        // Waits only for the task to stop, in whatever state; the caller checks that state.
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return !task->isRunning(); }, 30));
        return task;
    }

    fake::TestCertificates m_certificates;
    std::unique_ptr<fake::FakeServer> m_server;
    std::vector<std::shared_ptr<HVTransferTask>> m_tasks;
    kit::net::TlsSettings m_saved;
};

TEST_F(EngineTls, AServerIsTrustedOnlyThroughItsConfiguredCa)
{
    // The test CA is trusted for the login, so the session comes from a verified connection.
    trustTestCa(true);
    ASSERT_TRUE(HVConfig::updateConfigInfo([](HVConfigInfoModel& model) { model.setLang(std::string("2")); }));
    auto signer = HVNewSeverApi::createWithServer(m_server->baseUrl(), m_server->baseUrl());
    ASSERT_EQ(signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt)->errorInfo, nullptr);
    auto session = signer->sessionid.value_or("");

    // Back to the saved settings without the test CA: the server's certificate no longer verifies.
    trustTestCa(false);
    m_server->clearReceived();
    auto refused = download(session);
    EXPECT_EQ(refused->taskInfo()->task_state, HVTaskStateFailed);
    // The received list was cleared first; it must stay empty, since the refused download reached
    // no request handler.
    EXPECT_TRUE(m_server->received().empty()) << "a request went to an unverified server";

    // With the CA trusted again, the same session downloads to the end.
    trustTestCa(true);
    auto trusted = download(session);
    EXPECT_EQ(trusted->taskInfo()->task_state, HVTaskStateFinished);
}

// A server that asks for a client certificate signed by its CA and refuses the exchange
// without one.
class EngineClientIdentity : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        m_saved = kit::net::tlsSettings();
        // Made up for this run only: no passphrase lives in the repository.
        std::random_device random;
        // Two random draws make a passphrase that exists only for this run.
        m_passphrase = std::to_string(random()) + "-" + std::to_string(random());
        m_certificates = fake::makeTestCertificates(homePath(), m_passphrase);
        m_server = std::make_unique<fake::FakeServer>(fake::ServerOptions {
            .tls = true, .certFile = m_certificates.certFile, .keyFile = m_certificates.keyFile, .caFile = m_certificates.caFile });
        // A separate account and session, opened directly in the server's state instead of through
        // login.
        auto account = m_server->state().addAccount(fake::Account { 0, "cert", "cert" });
        m_session = m_server->state().openSession(account.userId);
        // 716800 bytes: three 256 KiB blocks, the last of 188 KiB.
        m_server->state().addFile("self", "/id.bin", 700 * 1024);
        ASSERT_TRUE(m_server->start());
        // The test CA is trusted from the start; only the client identity varies between cases.
        auto settings = m_saved;
        settings.caFile = m_certificates.caFile;
        ASSERT_TRUE(kit::net::setTlsSettings(settings));

        auto config = EngineConfig::enginConfig();
        m_savedConfig = { config->downloadBlockSize(), config->uploadBlockSize() };
        // Both block sizes are set to 262144 here; the max block count is left unchanged.
        config->setDownloadBlockSize(256 * 1024);
        config->setUploadBlockSize(256 * 1024);
    }
    void TearDown() override
    {
        m_tasks.clear();
        auto config = EngineConfig::enginConfig();
        config->setDownloadBlockSize(m_savedConfig[0]);
        config->setUploadBlockSize(m_savedConfig[1]);
        ASSERT_TRUE(kit::net::setTlsSettings(m_saved));
        kit::net::closeIdleConnections();
        m_server->stop();
        KitTest::TearDown();
    }
    std::shared_ptr<HVTransferTask> run(std::shared_ptr<HVTaskInfo> record)
    {
        auto task = HVTransferTask::create();
        task->initDownloadTask(std::move(record));
        task->setNetworkParam(NetworkParam::createWithServer(m_server->baseUrl(), m_server->baseUrl(), m_session));
        m_tasks.push_back(task);
        task->start();
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return !task->isRunning(); }, 30)) << "the task hangs";
        return task;
    }
    static std::shared_ptr<HVTaskInfo> download()
    {
        auto record = HVTaskInfo::create();
        record->direction = HVTransferDirectionPreview;
        record->path = "/id.bin";
        record->path_type = "self";
        return record;
    }

    std::string m_passphrase;
    std::string m_session;
    fake::TestCertificates m_certificates;
    std::unique_ptr<fake::FakeServer> m_server;
    std::vector<std::shared_ptr<HVTransferTask>> m_tasks;
    kit::net::TlsSettings m_saved;
    std::array<std::int64_t, 2> m_savedConfig {};
};

TEST_F(EngineClientIdentity, RequestsSucceedOnlyWithTheConfiguredIdentity)
{
    struct Case {
        const char* name;
        std::optional<std::string> passphrase; // nullopt: no identity configured
        HVTaskState end;
    };
    // The working identity is configured only in the last case, and the download checked after the
    // loop is that case's task.
    const Case cases[] = {
        { "no identity", std::nullopt, HVTaskStateFailed },
        { "a wrong passphrase", m_passphrase + "x", HVTaskStateFailed },
        { "the identity", m_passphrase, HVTaskStateFinished },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.passphrase) {
            // Opening the identity file must succeed only with the right passphrase.
            bool opened = bool(HVSessionManager::useClientIdentity(m_certificates.clientIdentityFile, *c.passphrase));
            EXPECT_EQ(opened, c.end == HVTaskStateFinished);
        }
        // Dropped so each case opens its own connection with whatever identity is configured at
        // that point.
        kit::net::closeIdleConnections();
        auto task = run(download());
        EXPECT_EQ(task->taskInfo()->task_state, c.end);
    }
    // m_tasks.back() is the last case's download, the one expected to finish.
    auto target = m_tasks.back()->taskInfo()->downloadPath.value_or("");
    auto node = m_server->state().node("self", "/id.bin");
    ASSERT_TRUE(node.has_value());
    // Compares the local file with the bytes the server produces for the node.
    std::ifstream in(target, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
        == fake::fileContent(*node, 0, std::size_t(node->size)));

    // The upload's block queries, chunks and commit go through the same identity.
    auto local = kit::AppHome::tmp() + "/up.bin";
    // 614400 bytes of 'u': three 256 KiB upload blocks, the last of 88 KiB.
    std::ofstream(local, std::ios::binary) << std::string(600 * 1024, 'u');
    auto record = HVTaskInfo::create();
    record->direction = HVTransferDirectionUpload;
    record->localPath = local;
    record->path = "/up.bin";
    record->path_type = "self";
    // Runs after the identity case, so the upload goes through the identity configured there.
    auto upload = run(record);
    EXPECT_EQ(upload->taskInfo()->task_state, HVTaskStateFinished);
    EXPECT_TRUE(m_server->state().node("self", "/up.bin").has_value());
}

}
