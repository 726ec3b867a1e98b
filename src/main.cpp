// The client's entry point. For now its main job starts the platform layer, signs in to the
// configured server and reads the signed-in user; it grows into the full client as the
// program's layers are built.

#include <cstdio>
#include <cstring>
#include <string>

#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/log.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/operation.h"

namespace {

struct Options {
    std::string server { "http://127.0.0.1:8080" };
    std::string user { "demo" };
    std::string password { "demo123" };
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--server") == 0)
            options.server = argv[i + 1];
        else if (std::strcmp(argv[i], "--user") == 0)
            options.user = argv[i + 1];
        else if (std::strcmp(argv[i], "--password") == 0)
            options.password = argv[i + 1];
    }
    return options;
}

// Runs one exchange to its end on the main run loop; absent when it failed.
kit::Value exchange(kit::net::Request request)
{
    auto operation = kit::net::Operation::create(std::move(request));
    bool done = false;
    kit::Value json;
    operation->setCompletion(
        [&](kit::net::Operation& op) {
            json = op.responseJson();
            done = true;
        },
        [&](kit::net::Operation& op, const kit::Error& error) {
            kit::Log::error(kit::format("%@ failed: %@ (%d)", op.request().url, error.message, error.code));
            done = true;
        });
    operation->start();
    kit::RunLoop::main().runUntil([&] { return done; }, request.timeout + 5);
    return json;
}

}

int main(int argc, char** argv)
{
    kit::AppHome::configureFromArguments(argc, argv);
    Options options = parseOptions(argc, argv);

    auto& defaults = kit::UserDefaults::standard();
    auto launches = defaults.integer("demoLaunchCount") + 1;
    defaults.setObject("demoLaunchCount", launches);
    std::printf("tolvar %s, home %s, launch %lld\n", kit::Bundle::main().version().c_str(),
        kit::AppHome::root().c_str(), static_cast<long long>(launches));

    kit::net::Request signIn(options.server + "/v2/user/login");
    signIn.method = "POST";
    signIn.headers.set("Content-Type", "application/x-www-form-urlencoded");
    signIn.body = kit::Data::fromString("user_slug=" + options.user + "&password=" + options.password);
    kit::Value account = exchange(std::move(signIn));
    if (!account.isDict()) {
        std::printf("sign-in to %s failed\n", options.server.c_str());
        return 1;
    }
    std::printf("signed in to %s\n", options.server.c_str());

    kit::Value info = exchange(kit::net::Request(options.server + "/v2/user/info/get"));
    std::printf("user: %s\n", kit::describe(info).c_str());
    return info.isDict() ? 0 : 1;
}
