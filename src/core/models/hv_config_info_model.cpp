/*
 * Resets the settings that have defaults, one setter call per property. The identity, the proxy
 * credentials and the paths are left untouched.
 */
#include "core/models/hv_config_info_model.h"

void HVConfigInfoModel::setDefaultConfigInfo()
{
    setServerHost(std::string(kDefaultServerHost));
    setEnterprise_login_url(std::string(kDefaultEnterpriseLoginUrl));
    // isAutoRun is a text property, and its default is nil, not false.
    setIsAutoRun(std::nullopt);
    setIsShowStatus(false);
    setThreadCount(5);
    setBlockSize(131072);
    setProxyType(1);
    setProxyPort(0);
    setIsUserExperience(true);
    setIsWriteLog(true);
    setIsWriteLogAll(false);
    setIsAutoSendLog(true);
    setDeltaTime(300000);
    setAutoStartTask(true);
    setExitAlarm(true);
    setNotshowAutoStartTaskHint(false);
    setNotshowExitUnfinisedTask(false);
    setProxyProtocolType(0);
    setFileCount(1);
    setListOrderBy(std::string("name"));
    setSortAsc(true);
    setEnabledWifi(true);
}
