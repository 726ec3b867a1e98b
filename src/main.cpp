// The client's entry point. Its main job, for now: start the platform layer, sign in to the
// configured server through the request layer, read the signed-in user, and list the top of
// the personal space as file records. It grows into the full client (facade, transfer engine,
// screens) as those layers are built.

#include <cstdio>
#include <cstring>
#include <string>

#include "api/http_response.h"
#include "api/hv_http_client.h"
#include "api/hv_net_work.h"
#include "api/hv_new_sever_api.h"
#include "api/server_model_records.h"
#include "core/record/hv_file_list_model.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/json.h"
#include "kit/foundation/text_values.h"
#include "kit/net/cookie_store.h"
#include "tasks/tasks_registration.h"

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

// One request through the request layer, waited for on the run loop; the decoded reply and
// its JSON body.
std::pair<std::shared_ptr<HttpResponse>, kit::Value> call(const Options& options, const std::string& method,
    const std::string& path, const kit::Dict& params, const kit::Text& session)
{
    auto client = HVHttpClient::createWithHost(options.server, 2, path, method, params, session);
    client->sendRequest();
    auto reply = HttpResponse::create();
    client->getHttpResponse(*reply);
    kit::Value body = reply->response ? kit::parseJson(*reply->response).valueOr({}) : kit::Value();
    return { reply, body };
}

bool failed(const char* what, const HttpResponse& reply)
{
    if (!reply.errorInfo && reply.status_code == kit::Text("200"))
        return false;
    std::printf("%s failed: status %s, %s\n", what, kit::describe(reply.status_code).c_str(),
        reply.errorInfo ? kit::describe(reply.errorInfo->message()).c_str() : "no error body");
    return true;
}

}

int main(int argc, char** argv)
{
    kit::AppHome::configureFromArguments(argc, argv);
    Options options = parseOptions(argc, argv);
    HVRegisterTasksLayer();
    std::printf("tolvar %s, home %s\n", kit::Bundle::main().version().c_str(), kit::AppHome::root().c_str());

    auto [signIn, account] = call(options, "POST", "/user/login",
        kit::Dict { { "user_slug", options.user }, { "password", options.password } }, std::nullopt);
    if (failed("sign-in", *signIn))
        return 1;
    kit::Text session = account["X-TOLVAR-SESS-ID"].optionalText();
    auto network = HVNetWork::shardstance();
    network->setHostUrl(options.server);
    network->setSessionid(session);
    for (auto& cookie : kit::net::CookieStore::shared().cookiesForUrl(options.server)) {
        if (cookie.name == "S")
            network->setCsrfString(cookie.value);
    }
    std::printf("signed in to %s\n", options.server.c_str());

    auto [infoReply, infoBody] = call(options, "GET", "/user/info/get", {}, session);
    if (failed("user information", *infoReply))
        return 1;
    if (auto user = HVNewSeverApi::getUserInfo(infoBody))
        std::printf("user: %s\n", kit::describe(user->description()).c_str());

    auto [listing, listingBody] = call(options, "GET", "/metadata/nimbrel/", kit::Dict { { "path_type", "self" } }, session);
    if (failed("listing", *listing))
        return 1;
    auto folder = HVFileListModel::convertEntryToFileListModel(HVNewSeverApi::getEntry(listingBody));
    std::printf("personal space:\n");
    for (auto& record : folder->childRecords()) {
        std::printf("  %-16s %-6s %s\n", kit::describe(record->fileName()).c_str(), kit::describe(record->fileType()).c_str(),
            record->isDir() ? "" : kit::describe(record->fileSize()).c_str());
    }
    return 0;
}
