/*
 * Decides at start-up whether the server offers a newer client and, if so, leads the user to
 * install it. checkNewVersion loads the version file on a worker through
 * checkNewVersionWithCompletion, which parses it as a property list back on the main queue.
 * handleVersionInfo then compares its "bundleVersion" with localVersion through isVersionBelow,
 * builds the install link through installLink and shows the alert. The shared instance is the
 * alert's delegate: dismissing it animates the window away, opens the stored link and exits.
 * initWithHost has to run before a check, or the completion gets nothing and no alert shows.
 */
#include "app/life/update_check.h"

#include <cctype>
#include <vector>

#include "app/life/app_delegate.h"
#include "core/interface/hv_unity_interface.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/net/operation.h"
#include "kit/ui/animation.h"
#include "kit/ui/application.h"
#include "kit/ui/window.h"

namespace {

// Only the ASCII characters '0' to '9' count, whatever the locale.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Empty parts are kept: "1..2" gives {"1", "", "2"}, "1.2." gives {"1", "2", ""} and "" gives one
// empty part. This lets installLink reject a version with an empty part.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// Compares two runs of digits by value, however long they are.
int compareNumbers(std::string_view a, std::string_view b)
{
    // Leading zeros go, but one digit always stays: "007" becomes "7" and "000" becomes "0". This
    // makes the two texts equal exactly when their values are equal.
    while (a.size() > 1 && a.front() == '0')
        a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0')
        b.remove_prefix(1);
    // Once the zeros are stripped, a longer run is the larger number: "10" against "9" gives 1.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // Runs of equal length compare character by character, which matches numeric order.
    int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Accepts 1 to 253 characters, each a letter, a digit, '-', '.' or ':' (so a port can follow the
// host). No '/', '?', '&' or space can reach the link built from it.
bool isPlainHost(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    for (char c : host) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ':'))
            return false;
    }
    return true;
}

// Accepts 1 to 64 letters, digits, '-' or '_', because the name becomes one path segment of the
// link.
bool isClientName(std::string_view name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
            return false;
    }
    return true;
}

}

std::shared_ptr<HVUpdate> HVUpdate::sharedInstance()
{
    // The shared_ptr itself sits on the heap and is never deleted, so the instance outlives static
    // destruction. The Passkey keeps any other code from constructing one.
    static auto* instance = new std::shared_ptr<HVUpdate>(std::make_shared<HVUpdate>(Passkey {}));
    return *instance;
}

void HVUpdate::initWithHost(const kit::Text& host, const std::string& method)
{
    // Uses kDefaultClientName, which a "clientName" in the version file may later replace.
    initWithHost(host, method, kDefaultClientName);
}

void HVUpdate::initWithHost(const kit::Text& host, const std::string& method, const std::string& customizedName)
{
    m_hostString = host;
    m_methodString = method;
    m_customizedName = customizedName;
}

void HVUpdate::resetForTesting()
{
    // Puts every field back to the value its declaration gives it.
    m_hostString = std::nullopt;
    m_methodString.clear();
    m_customizedName = kDefaultClientName;
    m_installURL = std::nullopt;
    m_localVersionOverride = std::nullopt;
    m_downloadSite = kDefaultDownloadSite;
}

kit::Text HVUpdate::localVersion() const
{
    // A version set for testing wins. Otherwise the value is the bundle's "CFBundleVersion", and
    // nothing when that is missing.
    if (m_localVersionOverride)
        return m_localVersionOverride;
    return kit::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion").optionalText();
}

bool HVUpdate::isVersionBelow(std::string_view local, std::string_view server)
{
    // Walks both texts side by side. Runs of digits compare by value and any other character by
    // its unsigned byte. Examples: "1.10" against "1.9" compares 10 with 9 and gives false. "1.2a"
    // against "1.2b" gives true because 'a' < 'b'.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < local.size() && j < server.size()) {
        if (isDigit(local[i]) && isDigit(server[j])) {
            std::size_t endI = i;
            while (endI < local.size() && isDigit(local[endI]))
                ++endI;
            std::size_t endJ = j;
            while (endJ < server.size() && isDigit(server[endJ]))
                ++endJ;
            if (int order = compareNumbers(local.substr(i, endI - i), server.substr(j, endJ - j)))
                return order < 0;
            i = endI;
            j = endJ;
            continue;
        }
        // A digit facing a non-digit also compares by byte: in "1.2" against "1.x", '2' is below
        // 'x', so the result is true.
        if (local[i] != server[j])
            return static_cast<unsigned char>(local[i]) < static_cast<unsigned char>(server[j]);
        ++i;
        ++j;
    }
    // Equal so far: the shorter text is the lower one.
    return i == local.size() && j < server.size();
}

kit::Text HVUpdate::installLink(std::string_view downloadSite, std::string_view version, std::string_view clientName)
{
    constexpr std::string_view kHttps = "https://";
    if (downloadSite.substr(0, kHttps.size()) != kHttps)
        return std::nullopt;
    std::string_view host = downloadSite.substr(kHttps.size());
    // Only one trailing slash is dropped before the host is checked.
    if (!host.empty() && host.back() == '/')
        host.remove_suffix(1);
    if (!isPlainHost(host) || !isClientName(clientName))
        return std::nullopt;
    // Every part must be 1 to 9 digits, and there must be at least four parts.
    auto parts = split(version, '.');
    if (parts.size() < 4)
        return std::nullopt;
    for (const auto& part : parts) {
        if (part.empty() || part.size() > 9)
            return std::nullopt;
        for (char c : part) {
            if (!isDigit(c))
                return std::nullopt;
        }
    }
    std::string installVersion = parts[0] + "." + parts[1] + "." + parts[2] + ".0";
    return std::string(kInstallScheme) + std::string(kHttps) + std::string(host) + "/client/" + installVersion + "/"
        + std::string(clientName) + "/ipad.plist";
}

void HVUpdate::checkNewVersionWithCompletion(Completion completion)
{
    // With no host, an empty host or an empty path, the completion runs at once on the calling
    // thread with nothing, and nothing is loaded.
    if (!m_hostString || m_hostString->empty() || m_methodString.empty()) {
        completion(std::nullopt);
        return;
    }
    // The host and path are joined with exactly one slash: a host ending in "/" and a path
    // starting with "/" still give a single separator.
    std::string address = *m_hostString;
    if (!address.empty() && address.back() == '/')
        address.pop_back();
    std::string_view method = m_methodString;
    if (!method.empty() && method.front() == '/')
        method.remove_prefix(1);
    address += '/';
    address += method;
    // The worker's wait is outside the main loop's sight: count it as work in flight there until
    // the answer is queued, as a network operation counts, so that a manual clock does not jump
    // ahead of it and a loop that looks settled has no check still to come back.
    kit::RunLoop::main().beginExternalWork();
    kit::dispatch::global().async([address, completion = std::move(completion)] {
        auto operation = kit::net::Operation::create(kit::net::Request(address));
        // The worker blocks in waitUntilFinished, so the operation's own completion work goes to a
        // private serial queue.
        operation->setCompletionQueue(kit::dispatch::serial("HVUpdate.load"));
        operation->start();
        operation->waitUntilFinished();
        std::optional<std::string> content;
        const auto& response = operation->response();
        // Only a reply without an error and with a 2xx status gives content. Any other reply
        // reaches the completion as nothing.
        if (!operation->error() && response && response->statusCode >= 200 && response->statusCode < 300)
            content = operation->responseData().toString();
        kit::dispatch::performOnMainThread(
            [content = std::move(content), completion] {
                if (!content) {
                    completion(std::nullopt);
                    return;
                }
                // A parse failure, or a root that is not a dictionary, also reaches the completion
                // as nothing.
                auto parsed = kit::PropertyList::parse(*content);
                if (parsed && parsed.value().dict())
                    completion(*parsed.value().dict());
                else
                    completion(std::nullopt);
            },
            false);
        // Runs on the worker after the main-queue block is queued, and balances the one
        // beginExternalWork of this check.
        kit::RunLoop::main().endExternalWork();
    });
}

void HVUpdate::checkNewVersion()
{
    auto self = sharedInstance();
    // Nothing happens when no dictionary came back: no alert and no error.
    checkNewVersionWithCompletion([self](std::optional<kit::Dict> info) {
        if (info)
            self->handleVersionInfo(*info);
    });
}

void HVUpdate::handleVersionInfo(const kit::Dict& info)
{
    kit::Text local = localVersion();
    kit::Text server = info.get("bundleVersion").optionalText();
    // The server's client name replaces ours even when no newer version follows, and it is used by
    // later links.
    if (info.contains("clientName"))
        m_customizedName = info.get("clientName").textOr();
    // A missing local or server version, or a server version that is not higher, ends the check
    // quietly.
    if (!local || !server || !isVersionBelow(*local, *server))
        return;
    // If no link can be made, the alert still shows, but dismissing it only closes it.
    m_installURL = installLink(m_downloadSite, *server, m_customizedName);
    if (!m_installURL)
        kit::Log::warning("The offered version or client name cannot make an install link; none is offered");
    auto alert = kit::ui::AlertView::create("Message",
        kit::format(HVUnity::getLocalizedString("Current version has expired, please update to version %@"), *server),
        std::static_pointer_cast<HVUpdate>(shared_from_this()), "determine");
    alert->show();
}

bool HVUpdate::alertViewDidDismissWithButtonIndex(kit::ui::AlertView&, long long)
{
    // Every button index is treated alike. Without a link, the alert simply goes away and the
    // process keeps running.
    if (!m_installURL)
        return true;
    auto window = AppDelegate::applicationWindow();
    // The shared instance is captured so that the completion can read and clear m_installURL after
    // the animation.
    auto self = sharedInstance();
    kit::ui::Animation::animate(
        kExitAnimationDuration, 0, kit::ui::AnimationOption::CurveEaseOut,
        [window] {
            if (!window)
                return;
            // Over kExitAnimationDuration the window fades to half and collapses almost flat,
            // vertically.
            window->setAlpha(0.5);
            window->setTransform(kit::ui::AffineTransform::scale(1.2, 0.01));
        },
        [self](bool) {
            auto& application = kit::ui::Application::shared();
            // The link is read again here because it may have been cleared since the alert was
            // dismissed. If the system cannot open it, the process is not ended.
            if (!self->m_installURL || !application.canOpenURL(*self->m_installURL))
                return;
            application.openURL(*self->m_installURL);
            // The link is cleared before exit, so a later dismissal does not open it a second
            // time.
            self->m_installURL = std::nullopt;
            application.exit(0);
        });
    return true;
}
