/*
 * Simulates handing a local file to other applications, using a registry that is process-wide,
 * created on first use and never freed, holding the installed applications and a log of handovers.
 * presentOpenInMenu turns the URL into a path, requires a regular file, and collects the
 * applications that take its lower-case extension or "*", keeping them with the anchor rect and a
 * weak reference to the view. sendToApplication accepts only an application from the shown menu,
 * notifies the delegate before and after logging the handover, and dismisses the menu between
 * those calls.
 */
#include "kit/media/document_interaction.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "kit/ui/ui_thread.h"

namespace kit::media {

namespace {

struct Installed {
    std::map<std::string, std::vector<std::string>> applications;
    std::vector<DocumentInteractionController::Handover> handovers;
};

Installed& installed()
{
    static auto* state = new Installed();
    return *state;
}

// The leading dot is removed and the rest lower-cased: "/tmp/Report.PDF" gives "pdf", "a.tar.gz"
// gives "gz", and a name without an extension gives "", which only "*" matches.
std::string lowerExtension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::create(std::string url)
{
    auto controller = std::make_shared<DocumentInteractionController>(Passkey {});
    controller->m_url = std::move(url);
    return controller;
}

std::string DocumentInteractionController::path() const
{
    constexpr std::string_view kFileScheme = "file://";
    if (m_url.rfind(kFileScheme, 0) == 0)
        return m_url.substr(kFileScheme.size());
    return m_url.find("://") == std::string::npos ? m_url : std::string();
}

// The error_code overload keeps a missing file from throwing; on failure the earlier menu state is
// left untouched. The map iterates by id, so the menu lists applications in sorted order.
bool DocumentInteractionController::presentOpenInMenu(Rect rect, const std::shared_ptr<ui::View>& view, bool)
{
    ui::assertMainThread();
    std::string file = path();
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error))
        return false;
    std::string extension = lowerExtension(file);
    std::vector<std::string> takers;
    for (const auto& [application, extensions] : installed().applications) {
        bool takes = std::any_of(extensions.begin(), extensions.end(),
            [&](const std::string& e) { return e == "*" || (!extension.empty() && e == extension); });
        if (takes)
            takers.push_back(application);
    }
    if (takers.empty())
        return false;
    m_menuApplications = std::move(takers);
    m_menuRect = rect;
    m_menuView = view;
    m_menuShown = true;
    return true;
}

// Does nothing when no menu is shown, so the delegate hears one dismissal per shown menu; the list
// of menu applications is kept.
void DocumentInteractionController::dismissMenu(bool)
{
    if (!m_menuShown)
        return;
    m_menuShown = false;
    if (auto delegate = m_delegate.lock())
        delegate->didDismissOpenInMenu(*this);
}

void DocumentInteractionController::setInstalledApplications(std::map<std::string, std::vector<std::string>> applications)
{
    installed().applications = std::move(applications);
}

// The delegate is locked once, so the same delegate hears both calls. path() is read after
// will-begin, so a setURL made in that callback changes what is recorded.
bool DocumentInteractionController::sendToApplication(const std::string& application)
{
    ui::assertMainThread();
    if (!m_menuShown || std::find(m_menuApplications.begin(), m_menuApplications.end(), application) == m_menuApplications.end())
        return false;
    auto self = shared_from_this(); // the delegate may drop its controller
    auto delegate = m_delegate.lock();
    if (delegate)
        delegate->willBeginSendingToApplication(*this, application);
    installed().handovers.push_back({ path(), application });
    dismissMenu(true);
    if (delegate)
        delegate->didEndSendingToApplication(*this, application);
    return true;
}

// A copy of every handover since the registry was created, oldest first; nothing clears the log.
std::vector<DocumentInteractionController::Handover> DocumentInteractionController::handovers()
{
    return installed().handovers;
}

}
