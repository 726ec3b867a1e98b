// The fake service as a program, for the demo and for trying the client by hand.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <string_view>

#include "fake_server/fake_server.h"

namespace {

int usage()
{
    // Status 2 marks bad arguments, apart from 1 for failures at run time.
    std::fprintf(stderr, "usage: fake-server --port N --data DIR [--user NAME --password PW]\n");
    return 2;
}

}

int main(int argc, char** argv)
{
    int port = -1;
    std::string data;
    std::string user = "demo";
    std::string password = "demo123";
    // Arguments come in flag and value pairs: a flag with nothing after it, or an unknown flag,
    // ends with usage. atoi turns a non-numeric port into 0, which passes the range check below.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        std::string value = argv[++i];
        if (arg == "--port")
            port = std::atoi(value.c_str());
        else if (arg == "--data")
            data = value;
        else if (arg == "--user")
            user = value;
        else if (arg == "--password")
            password = value;
        else
            return usage();
    }
    if (port < 0 || port > 65535 || data.empty())
        return usage();

    std::error_code error;
    // The error_code overload reports failure instead of throwing, and an existing directory is
    // not an error.
    std::filesystem::create_directories(data, error);
    if (error) {
        std::fprintf(stderr, "fake-server: cannot create %s: %s\n", data.c_str(), error.message().c_str());
        return 1;
    }

    // Block the stop signals before any thread starts, so that only sigwait() below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    fake::FakeServer server;
    // Seeded before start, so the first request already finds the account.
    server.state().seedDemo(user, password);
    if (!server.start(port)) {
        std::fprintf(stderr, "fake-server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("fake-server: listening on %s (user \"%s\")\n", server.baseUrl().c_str(), user.c_str());
    // Flushed at once because stdout is buffered when it is a pipe, so a process reading it sees
    // the line immediately.
    std::fflush(stdout);

    int received = 0;
    // Waits for SIGINT or SIGTERM; any other signal is not in the set, so the server keeps running
    // until one of the two arrives.
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
