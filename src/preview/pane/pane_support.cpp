/*
 * Gives the pane's spine and its displays one shared way to read things: localized text, the main
 * screen's size, a record's rights and offline state, the parts of a file path, and a way to reach
 * the application delegate or show a one-button alert. All of these are free functions with no
 * shared state, so any of them can be called in any order.
 */
#include "preview/pane/pane_support.h"

#include <algorithm>

#include "core/interface/hv_unity_interface.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/application.h"
#include "kit/ui/screen.h"

namespace preview_pane {

std::string text(std::string_view key)
{
    return HVUnity::getLocalizedString(key);
}

kit::Rect screenBounds()
{
    return kit::ui::Screen::main().bounds();
}

std::int32_t maskOf(const Record& model)
{
    // A null record reads as mask 0, so every privilege test made on it finds no rights.
    return model ? kit::intValue(model->access_mode()) : 0;
}

bool isOffline(const Record& model)
{
    return model && model->fileState() == HVFileStateOffline;
}

std::string lastComponent(const kit::Text& path)
{
    std::string value = path.value_or("");
    // Trailing slashes are trimmed, but a lone "/" is kept. So "/a/b/" gives "b", and "/" gives ""
    // because its only slash sits at index 0.
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    auto slash = value.find_last_of('/');
    return slash == std::string::npos ? value : value.substr(slash + 1);
}

// The extension as written, without the dot.
std::string extensionOf(const std::string& path)
{
    std::string name = lastComponent(path);
    auto dot = name.find_last_of('.');
    // The split is at the last dot of the last component: "x/a.tar.gz" gives "gz", "x/README"
    // gives "", and ".bashrc" gives "bashrc".
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool isOneOf(const std::string& value, std::initializer_list<const char*> choices)
{
    return std::any_of(choices.begin(), choices.end(), [&](const char* choice) { return value == choice; });
}

bool isPresentationOrPdf(const std::string& extension)
{
    // The comparison is exact, so only all-lower or all-upper spellings match; "Pdf" does not.
    return isOneOf(extension, { "ppt", "PPT", "pptx", "PPTX", "pdf", "PDF" });
}

std::string fileURL(const std::string& path)
{
    return "file://" + path;
}

std::shared_ptr<kit::Object> appDelegate()
{
    return std::dynamic_pointer_cast<kit::Object>(kit::ui::Application::shared().delegate());
}

void showMessage(const std::string& message)
{
    // The message itself is used as the localization key, and so is the button title "determine".
    auto alert = kit::ui::AlertView::create(text("Message"), text(message), {}, text("determine"));
    alert->show();
}

}
