/*
 * Hands each of the tables' context requests to the program's path, sign-in and password
 * utilities, adding no logic of its own.
 */
#include "store/store_context.h"

#include "core/models/hv_login_model.h"
#include "core/util/hv_util_password.h"
#include "core/util/hv_util_paths.h"

namespace store::context {

std::string databaseFilePath()
{
    return HVUtil::getDatabaseFilePath();
}

kit::Text signedInUserName()
{
    // Looked up on every call; nothing is cached here.
    return HVLoginModel::shardStance()->userName();
}

kit::Text sealPassword(const kit::Text& password)
{
    return HVUtil::sealStoredPassword(password);
}

kit::Text openPassword(const kit::Text& stored)
{
    return HVUtil::openStoredPassword(stored);
}

}
