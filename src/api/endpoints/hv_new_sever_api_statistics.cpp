/*
 * Sends fire-and-forget statistics beacons as GET requests. HVStatisticsBeaconAddress picks the
 * target: a non-empty STATISTICSURL user default first, else the host URL with "/st.gif" appended,
 * else none. recordAction sends nothing without a user id or an address; otherwise it builds the
 * ac, ca, co, uid and optional aid query. It adds the S token only when HVSameOrigin finds the
 * beacon on the server's origin. The completion handlers are empty, so success and failure are
 * both ignored.
 */
#include "api/endpoints/hv_new_sever_api.h"

#include <string>

#include "api/hv_net_work.h"
#include "api/network_tools.h"
#include "core/models/hv_login_model.h"
#include "core/util/hv_util_paths.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/operation.h"

namespace {

constexpr double kBeaconTimeout = 60;

// scheme://host[:port] of an address, lower-cased; "" when it has none.
std::string originOf(const std::string& url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    auto end = url.find_first_of("/?#", scheme + 3);
    std::string origin = url.substr(0, end);
    for (char& c : origin)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return origin;
}

// Each pair ends with '&', and an absent value or a failed encoding gives "key=". The caller
// either drops the last '&' or follows it with S=.
void appendParam(std::string& query, const char* key, const kit::Text& value)
{
    query += key;
    query += '=';
    query += HVUtil::stringByURLEncodingStringParameter(value.value_or("")).value_or("");
    query += '&';
}

}


kit::Text HVStatisticsBeaconAddress()
{
    const kit::Value setting = kit::UserDefaults::standard().object("STATISTICSURL");
    if (const std::string* address = setting.text(); address && !address->empty())
        return *address;
    if (const kit::Text server = HVNetWork::shardstance()->hostUrl())
        return *server + "/st.gif";
    return std::nullopt;
}

bool HVSameOrigin(const std::string& first, const std::string& second)
{
    const std::string origin = originOf(first);
    // An address without "://" never matches, not even itself, because its origin is empty.
    return !origin.empty() && origin == originOf(second);
}

void HVNewSeverApi::recordAction(const kit::Text& action, const kit::Text& category, const kit::Text& content)
{
    auto model = HVLoginModel::shardStance();
    const kit::Text uid = model->usedId();
    if (!uid)
        return;
    const kit::Text server = HVNetWork::shardstance()->hostUrl();
    const kit::Text address = HVStatisticsBeaconAddress();
    if (!address)
        return;
    const std::string& beacon = *address;

    std::string query;
    appendParam(query, "ac", action);
    appendParam(query, "ca", category);
    appendParam(query, "co", content);
    appendParam(query, "uid", uid);
    if (const kit::Text aid = model->accountId())
        appendParam(query, "aid", aid);
    // The anti-forgery token belongs to the server: another host gets none.
    if (server && HVSameOrigin(beacon, *server))
        query += "S=" + HVNetWork::shardstance()->csrfString().value_or("");
    else
        query.pop_back();

    // At this point the query's last '&' has either been removed or is followed by the S= token.
    kit::net::Request request(beacon + "/?" + query);
    request.timeout = kBeaconTimeout;
    const kit::Text folder = HVUtil::languageFilePath();
    // Only the language part: the session cookie is not the beacon's business.
    request.headers.set("Cookie", folder && folder->ends_with("en.lproj") ? "language=en;" : "");
    auto operation = kit::net::Operation::create(std::move(request));
    operation->setCompletion([](kit::net::Operation&) { }, [](kit::net::Operation&, const kit::Error&) { });
    operation->start();
}
