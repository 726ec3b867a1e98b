#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/object.h"

namespace kit::net {

// Posted on the main thread by every started monitor when the status changes; the
// notification's object is the monitor.
inline constexpr const char* kReachabilityChangedNotification = "NetworkReachabilityChangedNotification";

// Whether the internet can be reached, read from the machine's default route without sending
// any traffic: a default route through an interface other than loopback counts as Wi-Fi.
class Reachability final : public kit::Object {
    struct Passkey {};

public:
    enum Status : int {
        kNotReachable = 0,
        kReachableViaCellular = 1,
        kReachableViaWiFi = 2,
    };

    static std::shared_ptr<Reachability> forInternetConnection();
    explicit Reachability(Passkey) { }
    ~Reachability() override;

    std::string className() const override { return "Reachability"; }

    int currentReachabilityStatus() const;
    // Whether a connection must first be set up (on demand) before traffic can flow. A Linux
    // default route is a live connection, so the machine never requires one; tests may say so.
    bool connectionRequired() const;
    bool startNotifier();
    void stopNotifier();

    // The status kit reads now (the test status when one is set).
    static int currentStatus();
    // Test control: the status to answer from now on (nullopt: the machine's again). A change
    // is posted by every started monitor, as a change of the machine's routes would be.
    static void setStatusForTesting(std::optional<int> status);
    // Test control of connectionRequired() (nullopt: the machine's again); a change is posted
    // as a status change is.
    static void setConnectionRequiredForTesting(std::optional<bool> required);
    // The status the route tables (/proc/net/route and /proc/net/ipv6_route) give.
    static int statusFromRouteTables(std::string_view ipv4Routes, std::string_view ipv6Routes);

private:
    bool m_started { false };
};

}
