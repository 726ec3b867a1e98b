/*
 * Decides whether the machine has a usable default route by reading the kernel's IPv4 and IPv6
 * route tables under /proc. It also tells started Reachability objects when that answer changes.
 * All objects share one Monitor, which holds the last status seen, the test overrides and weak
 * pointers to the started objects. The first startNotifier records a baseline and installs a
 * route-change handler with the engine. Each route change or test override then runs check, which
 * posts kReachabilityChangedNotification on the main queue for each started object when the status
 * or the connection-required flag has changed.
 */
#include "kit/net/reachability.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "kit/foundation/dispatch.h"
#include "kit/foundation/notification_center.h"
#include "kit/net/internal/engine.h"

namespace kit::net {

namespace {

constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;

// Splits on runs of blanks and tabs and drops empty fields, so "a  b\t c" gives three fields.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> result;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            result.push_back(line.substr(start, i - start));
    }
    return result;
}

// Reads the text as hexadecimal with no prefix: "0003" gives 3 and "0200" gives 512.
unsigned hexValue(std::string_view text)
{
    unsigned value = 0;
    for (char c : text) {
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<unsigned>(c - 'A' + 10);
    }
    return value;
}

// An empty field does not count as zero, so a missing column never looks like a default route.
bool allZero(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; });
}

// Calls fn for each line without its newline. A final line with no newline is still passed, and a
// trailing newline adds no empty last call.
template<typename Fn>
void forEachLine(std::string_view text, Fn fn)
{
    while (!text.empty()) {
        auto end = text.find('\n');
        fn(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// A file that cannot be opened yields no text, which reads as no routes and therefore as not
// reachable.
std::string readProcFile(const char* path)
{
    std::ifstream in(path);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

int machineStatus()
{
    return Reachability::statusFromRouteTables(readProcFile("/proc/net/route"), readProcFile("/proc/net/ipv6_route"));
}

// The process-wide state behind every monitor. Never destroyed.
struct Monitor {
    std::mutex mutex; // guards the fields below
    std::optional<int> testStatus;
    std::optional<bool> testConnectionRequired;
    int lastStatus { -1 };
    bool lastConnectionRequired { false };
    bool watching { false };
    std::vector<std::weak_ptr<Reachability>> started;

    static Monitor& shared()
    {
        // The Monitor is allocated once and never deleted, so it outlives static destruction at
        // exit.
        static auto* monitor = new Monitor;
        return *monitor;
    }

    int status()
    {
        std::optional<int> test;
        {
            std::lock_guard lock(mutex);
            test = testStatus;
        }
        // The /proc files are read outside the mutex. A test status, when one is set, is used in
        // their place.
        return test ? *test : machineStatus();
    }

    bool connectionRequired()
    {
        std::lock_guard lock(mutex);
        return testConnectionRequired.value_or(false);
    }

    // Reads the status again and, when it or the connection-required flag changed, has every
    // started monitor post it.
    void check()
    {
        int now = status();
        bool required = connectionRequired();
        {
            std::lock_guard lock(mutex);
            // The last values are stored even when no notifier is started, but nothing is posted
            // then.
            bool changed = now != lastStatus || required != lastConnectionRequired;
            lastStatus = now;
            lastConnectionRequired = required;
            if (!changed || started.empty())
                return;
        }
        // The started list is copied under the mutex and the posts are made after it is released,
        // on the main queue. An observer may therefore call startNotifier or stopNotifier, which
        // take the same mutex.
        dispatch::main().async([] {
            std::vector<std::shared_ptr<Reachability>> monitors;
            {
                auto& self = Monitor::shared();
                std::lock_guard lock(self.mutex);
                std::erase_if(self.started, [](const std::weak_ptr<Reachability>& w) { return w.expired(); });
                for (auto& weak : self.started)
                    if (auto monitor = weak.lock())
                        monitors.push_back(std::move(monitor));
            }
            for (auto& monitor : monitors)
                NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, Value(monitor), {});
        });
    }
};

}

std::shared_ptr<Reachability> Reachability::forInternetConnection()
{
    return std::make_shared<Reachability>(Passkey {});
}

Reachability::~Reachability() = default;

int Reachability::currentReachabilityStatus() const
{
    return Monitor::shared().status();
}

bool Reachability::startNotifier()
{
    if (m_started)
        return true;
    // m_started makes a second call do nothing, and that call still answers true.
    m_started = true;
    auto& monitor = Monitor::shared();
    bool startWatching = false;
    {
        std::lock_guard lock(monitor.mutex);
        monitor.started.push_back(std::static_pointer_cast<Reachability>(shared_from_this()));
        // Only the first notifier in the process starts watching. watching stays set after
        // stopNotifier, so the engine's route handler is installed only once.
        startWatching = !monitor.watching;
        monitor.watching = true;
    }
    if (startWatching) {
        {
            // The baseline is stored before the handler is installed, so the first route change
            // posts only when the status really differs from this one.
            int now = monitor.status();
            bool required = monitor.connectionRequired();
            std::lock_guard lock(monitor.mutex);
            monitor.lastStatus = now;
            monitor.lastConnectionRequired = required;
        }
        internal::Engine::shared().setRouteChangeHandler([] { Monitor::shared().check(); });
    }
    return true;
}

void Reachability::stopNotifier()
{
    if (!m_started)
        return;
    m_started = false;
    auto& monitor = Monitor::shared();
    std::lock_guard lock(monitor.mutex);
    // Removes this object's entry along with any expired ones. The route handler keeps running and
    // finds nothing to post.
    std::erase_if(monitor.started, [this](const std::weak_ptr<Reachability>& w) {
        auto locked = w.lock();
        return !locked || locked.get() == this;
    });
}

bool Reachability::connectionRequired() const
{
    return Monitor::shared().connectionRequired();
}

void Reachability::setConnectionRequiredForTesting(std::optional<bool> required)
{
    auto& monitor = Monitor::shared();
    {
        std::lock_guard lock(monitor.mutex);
        monitor.testConnectionRequired = required;
    }
    monitor.check();
}

int Reachability::currentStatus()
{
    return Monitor::shared().status();
}

void Reachability::setStatusForTesting(std::optional<int> status)
{
    auto& monitor = Monitor::shared();
    {
        std::lock_guard lock(monitor.mutex);
        monitor.testStatus = status;
    }
    // check runs right after the override, so a change is posted at once without waiting for a
    // route change.
    monitor.check();
}

int Reachability::statusFromRouteTables(std::string_view ipv4Routes, std::string_view ipv6Routes)
{
    bool reachable = false;
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    forEachLine(ipv4Routes, [&](std::string_view line) {
        auto f = fields(line);
        // The IPv4 header row and loopback routes are skipped, and rows with fewer than eight
        // fields are ignored.
        if (f.size() < 8 || f[0] == "Iface" || f[0] == "lo")
            return;
        unsigned flags = hexValue(f[3]);
        // A default route has an all-zero destination and mask. It counts only when its flags
        // carry kRouteUp and not kRouteReject; flags "0003", for example, count.
        if (allZero(f[1]) && allZero(f[7]) && (flags & kRouteUp) && !(flags & kRouteReject))
            reachable = true;
    });
    // destination prefix-length source prefix-length next-hop metric refcount use flags iface
    forEachLine(ipv6Routes, [&](std::string_view line) {
        auto f = fields(line);
        // IPv6 rows have no header row, and the interface is the tenth field.
        if (f.size() < 10 || f[9] == "lo")
            return;
        unsigned flags = hexValue(f[8]);
        // Here the default route is one whose destination and prefix length are both zero.
        if (allZero(f[0]) && allZero(f[1]) && (flags & kRouteUp) && !(flags & kRouteReject))
            reachable = true;
    });
    // Only two answers come out: kReachableViaWiFi for any usable default route, and kNotReachable
    // otherwise.
    return reachable ? kReachableViaWiFi : kNotReachable;
}

}
