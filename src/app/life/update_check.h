#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/ui/alert_view.h"

// The check for a newer client at start-up. The server's version file names the newest version
// (and optionally the client name); when it is higher than ours, an alert says this version has
// expired, and dismissing it opens the enterprise-install link of the new version and ends the
// process. Main thread, except the load of the version file.
class HVUpdate final : public kit::Object, public kit::ui::AlertViewDelegate {
    struct Passkey {};

public:
    using Completion = std::function<void(std::optional<kit::Dict> versionInfo)>;

    static constexpr const char* kDefaultClientName = "public";
    static constexpr const char* kInstallScheme = "itms-services://?action=download-manifest&url=";
    // The enterprise download site the install manifests are served from.
    static constexpr const char* kDefaultDownloadSite = "https://download.tolvarnet.com";
    static constexpr double kExitAnimationDuration = 0.2;

    // Created once, never released.
    static std::shared_ptr<HVUpdate> sharedInstance();
    explicit HVUpdate(Passkey) { }

    std::string className() const override { return "HVUpdate"; }

    // Sets the server address and the version file's path, and the client name "public".
    void initWithHost(const kit::Text& host, const std::string& method);
    void initWithHost(const kit::Text& host, const std::string& method, const std::string& customizedName);

    void checkNewVersion();
    // Loads and reads the version file; the completion runs on the main queue with its root
    // dictionary, or nothing when there is no address, no answer or no dictionary.
    void checkNewVersionWithCompletion(Completion completion);
    // What the check does with the version file's dictionary.
    void handleVersionInfo(const kit::Dict& info);

    // Whether `local` is below `server`, comparing runs of digits by their numeric value.
    static bool isVersionBelow(std::string_view local, std::string_view server);
    // The install link of `version` for `clientName`, built only from checked parts: a download
    // site on https with a plain host, a version of dot-separated numbers with at least four
    // parts, and a client name of letters, digits, "-" and "_". Nothing otherwise.
    static kit::Text installLink(std::string_view downloadSite, std::string_view version, std::string_view clientName);

    bool alertViewDidDismissWithButtonIndex(kit::ui::AlertView& alertView, long long index) override;

    const kit::Text& hostString() const { return m_hostString; }
    const std::string& methodString() const { return m_methodString; }
    const std::string& customizedName() const { return m_customizedName; }
    const kit::Text& installURL() const { return m_installURL; }

    // The client's own version (the bundle's "CFBundleVersion" unless set).
    kit::Text localVersion() const;
    void setLocalVersionForTesting(kit::Text version) { m_localVersionOverride = std::move(version); }
    void setDownloadSite(std::string site) { m_downloadSite = std::move(site); }
    // Back to a checker that was never set up.
    void resetForTesting();

private:
    kit::Text m_hostString;
    std::string m_methodString;
    std::string m_customizedName { kDefaultClientName };
    kit::Text m_installURL;
    kit::Text m_localVersionOverride;
    std::string m_downloadSite { kDefaultDownloadSite };
};
