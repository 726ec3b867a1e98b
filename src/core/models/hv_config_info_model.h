/*
 * Declares the settings record as one list of 29 rows, each giving a kind (Text, Bool or Int), a
 * getter name and a setter name. HV_MODEL_PROPERTIES expands that list inside the class, together
 * with the class and its base, so a new setting needs only a new row. The class itself adds just
 * its name and setDefaultConfigInfo, with the two default addresses kept as constants beside it.
 * The setter names in the list are the ones setDefaultConfigInfo calls, so renaming a row means
 * changing that method too.
 */
#pragma once

#include <string>

#include "core/models/hv_base_model_object.h"

// The client's settings, as the configuration file holds them. A fresh model holds false, 0
// and nil everywhere. HVConfig fills it element by element; it has no dictionary map.
#define HV_CONFIG_INFO_PROPERTIES(X)                                                                                   \
    X(Text, autoLoginUserId, setAutoLoginUserId)                                                                       \
    X(Text, serverHost, setServerHost)                                                                                 \
    X(Text, updataUrl, setUpdataUrl)                                                                                   \
    X(Text, enterprise_login_url, setEnterprise_login_url)                                                             \
    X(Text, isAutoRun, setIsAutoRun)                                                                                   \
    X(Bool, isShowStatus, setIsShowStatus)                                                                             \
    X(Int, threadCount, setThreadCount)                                                                                \
    X(Int, blockSize, setBlockSize)                                                                                    \
    X(Int, proxyType, setProxyType)                                                                                    \
    X(Text, proxyServer, setProxyServer)                                                                               \
    X(Int, proxyPort, setProxyPort)                                                                                    \
    X(Text, proxyUser, setProxyUser)                                                                                   \
    X(Text, proxyPassword, setProxyPassword)                                                                           \
    X(Bool, isUserExperience, setIsUserExperience)                                                                     \
    X(Bool, isWriteLog, setIsWriteLog)                                                                                 \
    X(Bool, isWriteLogAll, setIsWriteLogAll)                                                                           \
    X(Bool, isAutoSendLog, setIsAutoSendLog)                                                                           \
    X(Text, syncPath, setSyncPath)                                                                                     \
    X(Int, deltaTime, setDeltaTime)                                                                                    \
    X(Text, lang, setLang)                                                                                             \
    X(Bool, autoStartTask, setAutoStartTask)                                                                           \
    X(Bool, exitAlarm, setExitAlarm)                                                                                   \
    X(Bool, notshowAutoStartTaskHint, setNotshowAutoStartTaskHint)                                                     \
    X(Bool, notshowExitUnfinisedTask, setNotshowExitUnfinisedTask)                                                     \
    X(Int, proxyProtocolType, setProxyProtocolType)                                                                    \
    X(Int, fileCount, setFileCount)                                                                                    \
    X(Text, listOrderBy, setListOrderBy)                                                                               \
    X(Bool, sortAsc, setSortAsc)                                                                                       \
    X(Bool, enabledWifi, setEnabledWifi)

// Holds eleven Text, eleven Bool and seven Int settings; isAutoRun is a Text row, so its value is
// text or nil.
class HVConfigInfoModel : public HVBaseModelObject {
public:
    // The name that description() prints before the property listing.
    std::string className() const override { return "HVConfigInfoModel"; }

    // The macro receives the class, its base and the list; each row must use a kind the macro
    // knows.
    HV_MODEL_PROPERTIES(HVConfigInfoModel, HVBaseModelObject, HV_CONFIG_INFO_PROPERTIES)

    // Sets 22 settings to their defaults; the sign-in name, update address, proxy server, user
    // and password, synchronisation path and language stay as they are.
    void setDefaultConfigInfo();

    // The defaults of setDefaultConfigInfo for the two addresses.
    static constexpr const char* kDefaultServerHost = "http://127.0.0.1:8080";
    // A relative path with a query and no scheme or host, unlike kDefaultServerHost.
    static constexpr const char* kDefaultEnterpriseLoginUrl = "oauth/login?response_type=code&client=tablet";
};
