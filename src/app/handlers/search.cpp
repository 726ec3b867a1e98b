// The search page over the file list, and the search query it sends.

#include <memory>
#include <string>

#include "api/hv_net_work.h"
#include "api/records/http_response.h"
#include "app/handlers/hv_screen_opening.h"
#include "app/handlers/support.h"
#include "core/models/hv_ui_application.h"
#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"
#include "kit/ui/view.h"
#include "kit/ui/view_controller.h"

namespace {

// The width of the file-list column, over which the search page lies.
constexpr double kSearchPageWidth = 324;

void navigateToSearchPage(const kit::Dict& request)
{
    auto page = HVScreenOpening::makeScreen(request.get("viewControllerName").textOr(), request.get("viewNibName").textOr());
    auto opener = request.get("callbackViewController").objectAs<kit::ui::ViewController>();
    if (!page || !opener)
        return;
    if (auto base = std::dynamic_pointer_cast<HVBaseViewController>(page)) {
        base->SetParentViewController(opener);
        base->setParentSEL(request.get("callbackSelName").optionalText());
        base->OnNavigateFrom(request.get("params").dictOrEmpty());
    }
    const kit::Rect frame { 0, 0, kSearchPageWidth, kit::ui::Screen::main().bounds().height() };
    page->view()->setFrame(frame);
    auto navigation = kit::ui::NavigationController::create(page);
    navigation->setModalPresentationStyle(kit::ui::ModalPresentationStyle::OverCurrentContext);
    navigation->view()->setFrame(frame);
    navigation->setNavigationBarHidden(true);
    opener->presentViewController(navigation, false);
}

// Answers on a later turn of the main run loop, as a callback operation is performed without
// waiting.
void answer(const std::shared_ptr<kit::Object>& screen, const std::string& selector, kit::Value result)
{
    if (!screen || selector.empty())
        return;
    kit::dispatch::performOnMainThread([screen, selector, result = std::move(result)] { screen->perform(selector, result); },
        false);
}

void search(const kit::Dict& request)
{
    const std::string selector = request.get("callbackSelName").textOr();
    std::shared_ptr<kit::Object> screen = request.get("callbackViewController").object();
    auto facade = HVNetWork::shardstance();
    if (!facade->isConnectionAvailable()) {
        answer(screen, selector, kit::Value("noNetWork"));
        return;
    }
    const kit::Dict& params = request.get("params").dictOrEmpty();
    // Every reply is answered as it came, errors included: the page tells them apart.
    facade->searchWithPathType(params.get("pathtype"), params.get("path"), params.get("from"), params.get("prefix_neid"),
        params.get("name"), params.get("content"),
        [screen, selector](std::shared_ptr<EntryResponse> reply) { answer(screen, selector, kit::Value(reply)); });
}

}

namespace HVHandlers {

void registerSearchHandlers()
{
    auto app = HVUIApplication::shardStance();
    app->setNamedActionHandler("NavigateToSearchPage:", navigateToSearchPage);
    app->setNamedActionHandler("Search:", search);
}

}
