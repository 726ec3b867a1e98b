#include "store/store_context.h"

#include <mutex>

#include "kit/crypto/seal.h"
#include "kit/foundation/app_home.h"

namespace store::context {

namespace {
std::mutex g_mutex; // guards g_userName
kit::Text g_userName;
}

std::string databaseFilePath()
{
    return kit::AppHome::documents() + "/tolvar/tolvarNet/HVTask.db";
}

kit::Text signedInUserName()
{
    std::lock_guard lock(g_mutex);
    return g_userName;
}

void setSignedInUserNameForTesting(kit::Text name)
{
    std::lock_guard lock(g_mutex);
    g_userName = std::move(name);
}

kit::Text sealPassword(const kit::Text& password)
{
    if (!password)
        return std::nullopt;
    if (password->empty())
        return std::string();
    auto sealed = kit::crypto::seal(*password);
    return sealed ? kit::Text(sealed.value()) : std::nullopt;
}

kit::Text openPassword(const kit::Text& stored)
{
    if (!stored)
        return std::nullopt;
    if (stored->empty())
        return std::string();
    auto opened = kit::crypto::open(*stored);
    return opened ? kit::Text(opened.value()) : std::nullopt;
}

}
