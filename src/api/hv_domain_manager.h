#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/records/server_records.h"
#include "kit/foundation/object.h"

// Whether the server offers sign-in through a directory domain, and which domains, for the
// sign-in screen. A reload replaces all three fields and always posts
// kHVDomainManagerReloadDataNotification. Main thread.
class HVDomainManager final : public kit::Object {
    struct Passkey {};

public:
    static constexpr const char* kHVDomainManagerReloadDataNotification = "kHVDomainManagerReloadDataNotification";

    static std::shared_ptr<HVDomainManager> manager();
    explicit HVDomainManager(Passkey) { }
    std::string className() const override { return "HVDomainManager"; }

    void initialize() { reloadData(); }
    // Re-reads the server address, then the switch and the list; both block without turning
    // the run loop.
    void reloadData();

    bool isDomainLoginEnabled() const { return m_domainLoginEnabled; }
    bool isDefaultDomainSelected() const { return m_defaultDomainSelected; }
    const std::optional<std::vector<std::shared_ptr<HVDomain>>>& enabledDomains() const { return m_enabledDomains; }

private:
    bool m_domainLoginEnabled { false };    // the last list held a domain
    bool m_defaultDomainSelected { false }; // the server's switch at the last reload
    std::optional<std::vector<std::shared_ptr<HVDomain>>> m_enabledDomains;
};
