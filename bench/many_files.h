#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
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

// The engine's home under `scratch`, the user signed in, and the transfer managers pointed at
// the server at `baseUrl` with `session`.
inline std::shared_ptr<NetworkParam> signInEngine(const std::string& scratch, const std::string& baseUrl, const std::string& session)
{
    kit::AppHome::setRoot(scratch + "/home");
    kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
    HVLoginModel::shardStance()->setUserName(std::string("bench"));
    auto param = NetworkParam::createWithServer(baseUrl, baseUrl, session);
    HVTransferManager::setNetworkParam(param);
    return param;
}

// A fake server inside the process with one signed-in user, the program's home under
// `scratch`, and the transfer managers pointed at the server.
struct SignedInEngine {
    fake::FakeServer server { fake::ServerOptions { .logsRequests = false } };
    std::string session;
    std::shared_ptr<NetworkParam> param;

    explicit SignedInEngine(const std::string& scratch)
    {
        server.start();
        auto userId = server.state().addAccount(fake::Account { 0, "bench", "bench" }).userId;
        session = server.state().openSession(userId);
        param = signInEngine(scratch, server.baseUrl(), session);
    }
};

// The fake server in a process of its own, with one signed-in user, so that the memory the
// benchmark process measures is the engine's alone: the server's record of every file, the
// replies it builds (a listing of thousands of entries) and its log of requests stay in the
// other process. Made before the benchmark process starts any thread (the child is forked).
// The child fills its server with `populate`, then answers each question the parent asks
// (one line) with `check`, and ends when the parent does.
class ServerProcess {
public:
    using Populate = std::function<void(fake::FakeServer&)>;
    using Check = std::function<bool(fake::FakeServer&, const std::string& question)>;

    ServerProcess(const Populate& populate, const Check& check)
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            throw std::runtime_error("no pipe for the server process");
        pid_t parent = getpid();
        m_child = fork();
        if (m_child < 0)
            throw std::runtime_error("cannot start the server process");
        if (m_child == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            // Ends with the benchmark, whatever way the benchmark ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(0);
            serve(toChild[0], fromChild[1], populate, check);
            _exit(0);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_to = toChild[1];
        m_from = fromChild[0];
        if (!readLine(m_from, m_baseUrl) || !readLine(m_from, m_session))
            throw std::runtime_error("the server process did not start");
    }
    ~ServerProcess()
    {
        close(m_to);
        close(m_from);
        waitpid(m_child, nullptr, 0);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& baseUrl() const { return m_baseUrl; }
    const std::string& session() const { return m_session; }
    // The child's `check` of `question` (a line without a line break).
    bool ask(const std::string& question) const
    {
        std::string answer;
        return writeLine(m_to, question) && readLine(m_from, answer) && answer == "1";
    }

private:
    static void serve(int in, int out, const Populate& populate, const Check& check)
    {
        fake::FakeServer server { fake::ServerOptions { .logsRequests = false } };
        server.start();
        auto userId = server.state().addAccount(fake::Account { 0, "bench", "bench" }).userId;
        auto session = server.state().openSession(userId);
        populate(server);
        if (!writeLine(out, server.baseUrl()) || !writeLine(out, session))
            return;
        for (std::string question; readLine(in, question);) {
            if (!writeLine(out, check(server, question) ? "1" : "0"))
                return;
        }
    }
    static bool writeLine(int fd, std::string line)
    {
        line += '\n';
        for (std::size_t done = 0; done < line.size();) {
            ssize_t wrote = write(fd, line.data() + done, line.size() - done);
            if (wrote <= 0)
                return false;
            done += std::size_t(wrote);
        }
        return true;
    }
    static bool readLine(int fd, std::string& line)
    {
        line.clear();
        char c;
        while (read(fd, &c, 1) == 1) {
            if (c == '\n')
                return true;
            line += c;
        }
        return false;
    }

    pid_t m_child { -1 };
    int m_to { -1 };
    int m_from { -1 };
    std::string m_baseUrl;
    std::string m_session;
};

// The resident memory of this process now, in MiB.
inline double residentMib()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
