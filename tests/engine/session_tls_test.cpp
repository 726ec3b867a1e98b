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
        m_saved = kit::net::tlsSettings();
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
        auto settings = m_saved;
        if (trust)
            settings.caFile = m_certificates.caFile;
        ASSERT_TRUE(kit::net::setTlsSettings(settings));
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
        task->setNetworkParam(NetworkParam::createWithServer(m_server->baseUrl(), m_server->baseUrl(), session));
        m_tasks.push_back(task);
        task->start();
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
    trustTestCa(true);
    ASSERT_TRUE(HVConfig::updateConfigInfo([](HVConfigInfoModel& model) { model.setLang(std::string("2")); }));
    auto signer = HVNewSeverApi::createWithServer(m_server->baseUrl(), m_server->baseUrl());
    ASSERT_EQ(signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt)->errorInfo, nullptr);
    auto session = signer->sessionid.value_or("");

    trustTestCa(false);
    m_server->clearReceived();
    auto refused = download(session);
    EXPECT_EQ(refused->taskInfo()->task_state, HVTaskStateFailed);
    EXPECT_TRUE(m_server->received().empty()) << "a request went to an unverified server";

    trustTestCa(true);
    auto trusted = download(session);
    EXPECT_EQ(trusted->taskInfo()->task_state, HVTaskStateFinished);
}

}
