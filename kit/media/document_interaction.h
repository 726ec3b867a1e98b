#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/geometry.h"
#include "kit/foundation/object.h"
#include "kit/ui/view.h"
#include "kit/ui/view_controller.h"

namespace kit::media {

class DocumentInteractionController;

class DocumentInteractionDelegate {
public:
    virtual ~DocumentInteractionDelegate() = default;
    virtual std::shared_ptr<ui::ViewController> viewControllerForPreview(DocumentInteractionController&) { return nullptr; }
    virtual std::shared_ptr<ui::View> viewForPreview(DocumentInteractionController&) { return nullptr; }
    virtual void willBeginSendingToApplication(DocumentInteractionController&, const std::string& /*application*/) { }
    virtual void didEndSendingToApplication(DocumentInteractionController&, const std::string& /*application*/) { }
    virtual void didDismissOpenInMenu(DocumentInteractionController&) { }
};

// Offers a local file to the other applications that take its kind ("open in"). There are
// no other applications here: a test installs some, each with the file extensions it takes
// (none by default), and picks one from the menu as the user would; what was handed to which
// application is recorded.
class DocumentInteractionController final : public Object {
    struct Passkey {};

public:
    struct Handover {
        std::string path;
        std::string application;
    };

    // `url` is a file URL ("file:///...") or a plain path.
    static std::shared_ptr<DocumentInteractionController> create(std::string url = {});
    explicit DocumentInteractionController(Passkey) { }

    std::string className() const override { return "DocumentInteractionController"; }

    const std::string& url() const { return m_url; }
    void setURL(std::string url) { m_url = std::move(url); }
    // The local file the URL names; empty for a URL of another scheme.
    std::string path() const;
    void setDelegate(std::weak_ptr<DocumentInteractionDelegate> delegate) { m_delegate = std::move(delegate); }

    // Shows the menu of the applications that take the file, anchored at `rect` in `view`.
    // False, and nothing shown, when the file does not exist or no application takes it.
    bool presentOpenInMenu(Rect rect, const std::shared_ptr<ui::View>& view, bool animated);
    void dismissMenu(bool animated);
    bool isMenuShown() const { return m_menuShown; }
    const std::vector<std::string>& menuApplications() const { return m_menuApplications; }
    Rect menuRect() const { return m_menuRect; }
    std::shared_ptr<ui::View> menuView() const { return m_menuView.lock(); }

    // Test controls. Applications by id, with the extensions each takes (lower case, "*" for
    // any).
    static void setInstalledApplications(std::map<std::string, std::vector<std::string>> applications);
    // The user picks `application` in the shown menu: the delegate hears will-begin, the file
    // is handed over, the menu closes, and the delegate hears did-end. False when no menu is
    // shown or it does not offer that application.
    bool sendToApplication(const std::string& application);
    static std::vector<Handover> handovers();

private:
    std::string m_url;
    std::weak_ptr<DocumentInteractionDelegate> m_delegate;
    bool m_menuShown { false };
    std::vector<std::string> m_menuApplications;
    Rect m_menuRect;
    std::weak_ptr<ui::View> m_menuView;
};

}
