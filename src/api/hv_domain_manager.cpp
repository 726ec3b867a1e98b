/*
 * Keeps one process-wide HVDomainManager. reloadData refreshes the server info through the network
 * facade, copies the server's domain switch and domain list, works out whether domain sign-in is
 * on, and then posts the reload notification.
 */
#include "api/hv_domain_manager.h"

#include "api/hv_net_work.h"
#include "kit/foundation/notification_center.h"

std::shared_ptr<HVDomainManager> HVDomainManager::manager()
{
    static std::shared_ptr<HVDomainManager>* instance
        = new std::shared_ptr<HVDomainManager>(std::make_shared<HVDomainManager>(Passkey {})); // never destroyed
    return *instance;
}

void HVDomainManager::reloadData()
{
    auto self = sharedAs<HVDomainManager>();
    auto facade = HVNetWork::shardstance();
    facade->reloadServerInfo();
    m_defaultDomainSelected = facade->getDomainLoginEnabled();
    m_enabledDomains = facade->getDomainList();
    // An absent list and an empty list both leave domain sign-in off.
    m_domainLoginEnabled = m_enabledDomains && !m_enabledDomains->empty();
    kit::NotificationCenter::defaultCenter().post(kHVDomainManagerReloadDataNotification);
}
