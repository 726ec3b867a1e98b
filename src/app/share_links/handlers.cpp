// The share-link handlers: finding or creating an item's link, the popover that offers it, and
// the actions of the popover's pages.

#include "app/share_links/handlers.h"

#include "api/hv_net_work.h"
#include "api/network_tools.h"
#include "api/records/http_response.h"
#include "api/records/server_records.h"
#include "app/life/app_seams.h"
#include "app/share_links/pages.h"
#include "app/share_links/share_manager.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_style_model.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_privilege.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_forms.h"
#include "kit/foundation/text_values.h"
#include "kit/net/operation.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/popover.h"
#include "kit/ui/view.h"

namespace {

namespace ui = kit::ui;

// The popover's first size in points. The content page resizes it to its own size as it appears.
constexpr double kPopoverSide = 300;

// The alert has no delegate and one localized "determine" button.
void showMessage(const kit::Text& message)
{
    ui::AlertView::create(HVUnity::getLocalizedString("Message"), message, {}, HVUnity::getLocalizedString("determine"))->show();
}

// A missing text becomes an empty Value, so the facade receives nothing instead of an empty
// string.
kit::Value valueOf(const kit::Text& text)
{
    return text ? kit::Value(*text) : kit::Value();
}

// Whether a failed lookup is the server telling that the item has no link: a refusal of the
// request itself (a 4xx status). A transport failure or a server failure says nothing about
// the link, and must not make a new public one.
bool saysNoLink(const HttpResponse& reply)
{
    // A reply without a status, such as one from a transport failure, never counts as "no link". A
    // 404 counts, while a 500 does not.
    if (!reply.status_code)
        return false;
    const int status = kit::intValue(reply.status_code);
    return status >= 400 && status < 500;
}

// The anchor may come as a rect value or as its text form, which rectFromString reads.
kit::Rect anchorRect(const kit::Value& value)
{
    if (auto rect = value.rect())
        return *rect;
    return kit::rectFromString(value.textOr());
}

void createLink(const kit::Dict& request)
{
    // The request carries "callbackBlock" (optional) and "params", which holds "FileInfo", "Rect",
    // "InView" and "direction".
    auto box = request.get("callbackBlock").objectAs<HVActionCallbackBox>();
    const kit::Dict& params = request.get("params").dictOrEmpty();
    auto file = params.get("FileInfo").objectAs<HVFileListModel>();
    if (!file) {
        kit::Log::warning("createLink: without a file record");
        return;
    }
    const kit::Rect rect = anchorRect(params.get("Rect"));
    // The anchor is held weakly so a pending lookup does not keep the view alive. If the view is
    // gone, the popover is presented with a null view.
    std::weak_ptr<ui::View> anchor = params.get("InView").objectAs<ui::View>();
    const unsigned direction = static_cast<unsigned>(kit::intValue(params.get("direction")));
    auto facade = HVNetWork::shardstance();
    // Offline, nothing is sent and the caller's callback is never called.
    if (!facade->isConnectionAvailable())
        return;

    // The caller hears the code just before the popover shows.
    auto answerAndShow = [box, rect, anchor, direction, file](const std::shared_ptr<Delivery>& link) {
        // The code may arrive as text or as a number; if it is neither, the caller gets an empty
        // string.
        if (box)
            box->call(kit::Value(kit::textOrNumberText(link->code).value_or("")));
        HVDelivery::showDeliveryViewFromRect(rect, anchor.lock(), direction, file, link);
    };
    facade->getDeliveryInfo(valueOf(file->fileName()), valueOf(file->pathType()), valueOf(file->from()),
        valueOf(file->prefix_neid()), [file, answerAndShow](std::shared_ptr<DeliveryResponse> reply) {
            if (!reply)
                return;
            if (reply->errorInfo) {
                // A failure other than a 4xx refusal shows the server's message, and nothing else
                // happens.
                if (!saysNoLink(*reply)) {
                    showMessage(reply->errorInfo->message());
                    return;
                }
                // The new link takes its rights from the item's own mask: a mask that allows
                // download and preview gives mode "rp". It has no expiry, an empty description, no
                // password and the default watermark setting.
                const std::string mode = HVDelivery::deliveryMoleWithAccessMode(kit::intValue(file->access_mode()));
                const bool watermark = HVStyleModel::shareStyleModel()->isWatermarkOpenByDefault();
                HVDelivery::createDeliveryPathType(file, kit::Value(), kit::Value(std::string()), kit::Value(mode),
                    kit::Value(), watermark, answerAndShow);
                return;
            }
            // A successful lookup that lists no link shows nothing and leaves the callback
            // uncalled.
            if (!reply->deliveries || reply->deliveries->empty())
                return;
            // When the item has several links, the last one listed is the one offered.
            answerAndShow(reply->deliveries->back());
        });
}

std::shared_ptr<Delivery> deliveryOf(const kit::Dict& params)
{
    return params.get("delivery_model").objectAs<Delivery>();
}

// 2402
void shareDeliveryToAnotherPlatform(const kit::Dict& params)
{
    // Action 2402 needs both the link and the row that was tapped. Without either, nothing is
    // shared.
    auto link = deliveryOf(params);
    auto path = params.get("NSIndexPath").indexPath();
    if (!link || !path)
        return;
    // The link's url may be text or a number. If it is neither, an empty url is passed on.
    const std::string url = kit::textOrNumberText(link->url).value_or("");
    auto manager = HVShareManager::shareManager();
    // Sections and rows follow the content page's table: section 0 copies the url, and section 1
    // rows 0 to 2 share by WeiXin, circle of friends and mail. Any other row does nothing.
    if (path->section == 0)
        manager->copyUrlToPasteboard(url);
    else if (path->section == 1 && path->row == 0)
        manager->shareToWeixinUrl(url);
    else if (path->section == 1 && path->row == 1)
        manager->shareToPengyouquanUrl(url);
    else if (path->section == 1 && path->row == 2)
        manager->shareToMailUrl(url, params.get("ViewController").objectAs<ui::ViewController>());
}

// 2403
void gotoSettingDelivery(const kit::Dict& params)
{
    // Only the content page shown inside a navigation controller can open the settings page.
    // Otherwise the action is ignored.
    auto content = params.get("ViewController").objectAs<ShareLinkContentViewController>();
    auto navigation = content ? content->navigationController() : nullptr;
    if (!navigation)
        return;
    auto page = ui::makeController<ShareLinkSettingViewController>("ShareLinkSettingViewController");
    // The popover is handed over so the settings page can resize it as its rows open and close.
    page->popover = params.get("UIPopoverController").objectAs<ui::Popover>();
    page->fileInfo = params.get("FileInfo").objectAs<HVFileListModel>();
    page->delivery = deliveryOf(params);
    // A weak reference avoids a cycle between the two pages. After a reset, the content page's
    // link becomes the new one, so a later share uses the new url.
    std::weak_ptr<ShareLinkContentViewController> weakContent = content;
    page->settingDelivery = [weakContent](const std::shared_ptr<Delivery>& link) {
        if (auto shown = weakContent.lock())
            shown->delivery = link;
    };
    navigation->pushViewController(page, true);
}

// 2404
void resetLink(const kit::Dict& params)
{
    // `edited` is the model that the settings page built from its switches, not the link stored on
    // the server.
    auto file = params.get("FileInfo").objectAs<HVFileListModel>();
    auto edited = deliveryOf(params);
    auto page = params.get("ViewController").objectAs<ShareLinkSettingViewController>();
    if (!file || !edited || !page)
        return;
    std::weak_ptr<ShareLinkSettingViewController> weakPage = page;
    // The row that opened the popover keeps the code it was given then.
    HVDelivery::createDeliveryPathType(file, edited->expiration, kit::Value(std::string()), edited->mode, edited->password,
        edited->is_checked_watermark, [weakPage](const std::shared_ptr<Delivery>& link) {
            auto settings = weakPage.lock();
            if (!settings)
                return;
            settings->delivery = link;
            if (settings->settingDelivery)
                settings->settingDelivery(link);
            if (auto navigation = settings->navigationController())
                navigation->popViewController(true);
        });
}

// 2405
void gotoSetPassword(const kit::Dict& params)
{
    // Only the settings page, shown inside a navigation controller, can open the password page.
    auto settings = params.get("ViewController").objectAs<ShareLinkSettingViewController>();
    auto navigation = settings ? settings->navigationController() : nullptr;
    if (!navigation)
        return;
    auto page = ui::makeController<ShareLinkSetPasswordViewController>("ShareLinkSetPasswordViewController");
    std::weak_ptr<ShareLinkSettingViewController> weakSettings = settings;
    // The confirmed text becomes the settings page's password, which newDeliveryModel sends. An
    // empty text shows "no" on the password row.
    page->commitPassword = [weakSettings](const std::string& text) {
        auto shown = weakSettings.lock();
        if (!shown)
            return;
        shown->password = text;
        shown->changePasswordLabel(!text.empty());
    };
    navigation->pushViewController(page, true);
}

void updateBookmark(const kit::Value& bookmarkId, const kit::Dict& snapshot, const kit::Value& neid)
{
    // The result is only logged, whether it is the reply body or the error's message.
    auto log = [](const kit::Value& reply) { kit::Log::info(kit::format("updateBookmark---%@", reply)); };
    NetworkTools::shareNetworkTools()->updateWithBookmarkId(bookmarkId, snapshot, neid,
        [log](kit::net::Operation&, const kit::Value& body) { log(body); },
        [log](kit::net::Operation*, const kit::Error& error) { log(kit::Value(error.message)); });
}

void getMetada(const kit::Value& bookmarkId, const std::shared_ptr<HVFileListModel>& file)
{
    // The item's own space: the same path names another item (or none) elsewhere.
    NetworkTools::shareNetworkTools()->getMetadataPath(file->fileName(), valueOf(file->pathType()), valueOf(file->from()),
        kit::Value(), false, kit::Value(std::int64_t(0)), kit::Value(std::int64_t(0)), false, true, kit::Value(),
        kit::Value(), kit::Value(), valueOf(file->prefix_neid()),
        [bookmarkId](kit::net::Operation&, const kit::Value& body) {
            // The snapshot is the item's metadata without its "content" list. Its "neid" is sent
            // along with it.
            kit::Dict snapshot = body.dictOrEmpty();
            snapshot.remove("content");
            const kit::Value neid = snapshot.get("neid");
            updateBookmark(bookmarkId, snapshot, neid);
        },
        [](kit::net::Operation*, const kit::Error&) { });
}

}

namespace HVDelivery {

// Letters are added in the order r, w, p: a mask that grants all three rights gives "rwp", and a
// mask that grants none gives "".
std::string deliveryMoleWithAccessMode(std::int32_t mask)
{
    std::string mode;
    if (HVPrivilege::canDownload(mask))
        mode += "r";
    if (HVPrivilege::canUpload(mask))
        mode += "w";
    if (HVPrivilege::canPreview(mask))
        mode += "p";
    return mode;
}

void createDeliveryPathType(const std::shared_ptr<HVFileListModel>& file, const kit::Value& expired,
    const kit::Value& description, const kit::Value& mode, const kit::Value& password, bool isCheckedWatermark,
    std::function<void(const std::shared_ptr<Delivery>&)> result)
{
    // Without a file, nothing is sent and `result` is never called.
    if (!file)
        return;
    HVNetWork::shardstance()->createDeliveryPathType(valueOf(file->pathType()), valueOf(file->fileName()),
        valueOf(file->from()), valueOf(file->prefix_neid()), expired, description, mode, password, isCheckedWatermark,
        [file, result = std::move(result)](std::shared_ptr<DeliveryResponse> reply) {
            if (!reply)
                return;
            if (reply->errorInfo) {
                showMessage(reply->errorInfo->message());
                return;
            }
            // A success without the link leaves nothing to show or answer.
            if (!reply->deliveries || reply->deliveries->empty()) {
                kit::Log::warning("The server made a share link but sent none back");
                return;
            }
            // When the reply lists several links, the last one is taken as the new link.
            auto link = reply->deliveries->back();
            // The caller hears of the new link first. The favourites lookup runs either way, even
            // when no `result` was given.
            if (result)
                result(link);
            checkBookmarkNeid(link->neid, file);
        });
}

void checkBookmarkNeid(const kit::Value& neid, const std::shared_ptr<HVFileListModel>& file)
{
    // A link without a neid, or no file, sends no request.
    if (neid.isNothing() || !file)
        return;
    // Both sides are compared as integers, so a neid sent as the text "12" matches a snapshot neid
    // of 12.
    const std::int64_t wanted = kit::integerValue(neid);
    NetworkTools::shareNetworkTools()->getBookMarkListsuccess(
        [wanted, file](kit::net::Operation&, const kit::Value& body) {
            const kit::Array* favourites = body.dictOrEmpty().get("content").array();
            if (!favourites)
                return;
            // Each favourite whose snapshot names the item gets its own metadata fetch and update.
            // A missing "content" list ends the lookup quietly, and a failed lookup is ignored.
            for (const kit::Value& favourite : *favourites) {
                const kit::Dict& item = favourite.dictOrEmpty();
                const kit::Value snapshotNeid = item.get("snapshot").dictOrEmpty().get("neid");
                if (!snapshotNeid.isNothing() && kit::integerValue(snapshotNeid) == wanted)
                    getMetada(item.get("id"), file);
            }
        },
        [](kit::net::Operation*, const kit::Error&) { });
}

void showDeliveryViewFromRect(kit::Rect rect, const std::shared_ptr<ui::View>& inView, unsigned permittedArrowDirections,
    const std::shared_ptr<HVFileListModel>& file, const std::shared_ptr<Delivery>& delivery)
{
    // The controller is made by its registered name so that the registered layout builds its
    // views.
    auto content = ui::makeController<ShareLinkContentViewController>("ShareLinkContentViewController");
    content->delivery = delivery;
    content->fileInfo = file;
    // The navigation controller lets the settings and password pages be pushed inside the same
    // popover.
    auto navigation = ui::NavigationController::create(content);
    navigation->view()->setFrame(kit::Rect(0, 0, kPopoverSide, kPopoverSide));
    auto popover = ui::Popover::create(navigation);
    popover->setPopoverContentSize(kit::Size { kPopoverSide, kPopoverSide });
    // Handed over before it shows, so that the page sizes it as it appears.
    content->popover = popover;
    popover->presentFromRect(rect, inView, permittedArrowDirections, true);
}

}

void HVRegisterShareLinks()
{
    // This must run before any "createLink:" or 2402–2405 action is dispatched, since those go
    // through the handlers set here.
    auto app = HVUIApplication::shardStance();
    app->setNamedActionHandler("createLink:", createLink);
    app->setActionHandler(2402, shareDeliveryToAnotherPlatform);
    app->setActionHandler(2403, gotoSettingDelivery);
    app->setActionHandler(2404, resetLink);
    app->setActionHandler(2405, gotoSetPassword);
    // The pages must be registered before showDeliveryViewFromRect or a handler makes one by name.
    HVRegisterShareLinkPages();
    // The seam hands out the shared share manager each time it is called, typed as the messaging
    // kit's delegate.
    HVAppSeams::shared().shareManager = [] {
        return std::static_pointer_cast<kit::services::MessagingDelegate>(HVShareManager::shareManager());
    };
}
