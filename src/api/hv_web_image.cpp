/*
 * Attaches the session and language cookie to image downloads. It installs cookie building once as
 * the request builder of the shared image cache that image views load through. It also shows
 * preview thumbnails from previewImage addresses. The cookie is rebuilt on each request rather
 * than stored, and setImageByUrl bypasses all of this with a bare request.
 */
#include "api/hv_web_image.h"

#include <mutex>
#include <string_view>

#include "api/hv_net_work.h"
#include "core/models/hv_login_model.h"
#include "core/record/hv_file_list_model.h"
#include "core/util/hv_util_paths.h"
#include "kit/net/operation.h"
#include "kit/ui/image.h"
#include "kit/ui/image_cache.h"
#include "kit/ui/image_view.h"

namespace HVWebImage {

std::string cookieText()
{
    std::string cookie;
    // Read per request: a sign-out or a language change applies to the next download.
    if (kit::Text session = HVLoginModel::shardStance()->sessionId())
        cookie = "X-TOLVAR-SESS-ID=" + *session + ";";
    kit::Text folder = HVUtil::languageFilePath();
    // Only a language folder ending in "en.lproj" adds the language part; any other language adds
    // nothing.
    if (folder && folder->ends_with("en.lproj"))
        cookie += "language=en;";
    return cookie;
}

void addSessionCookie(kit::net::Request& request)
{
    std::string cookie = cookieText();
    if (!cookie.empty())
        request.headers.set("Cookie", cookie);
}

void setUpSharedDownloader()
{
    static std::once_flag done;
    // call_once makes concurrent first calls wait for a single setup, so the cache is configured
    // only once.
    std::call_once(done, [] {
        auto& cache = kit::ui::ImageCache::shared();
        cache.setMaxConcurrentDownloads(kMaxConcurrentDownloads);
        cache.setDownloadTimeout(kDownloadTimeout);
        cache.setDefaultHeader("Accept", std::string(kAcceptHeader));
        cache.setRequestBuilder(addSessionCookie);
        kit::ui::ImageView::setLoader(cache.loader());
    });
}

void showPreviewThumbnail(kit::ui::ImageView& view, const HVFileListModel& record, const kit::Text& path)
{
    // Asks for a 40 × 40 preview; an absent address leaves the view unchanged.
    const kit::Text url = HVNetWork::previewImage(path, record.pathType(), record.from(), record.prefix_neid(), record.neid(),
        record.filehash(), record.fileVersion(), std::string("40"), std::string("40"));
    if (url)
        view.setImageWithURL(*url, kit::ui::Image::named("pic_80.png"));
}

}

void setImageByUrl(const std::shared_ptr<kit::ui::ImageView>& view, const kit::Text& url)
{
    auto operation = kit::net::Operation::create(kit::net::Request(url.value_or("")));
    // Only a weak reference is held, so a pending download does not keep a closed view alive, and
    // a gone view drops the result.
    std::weak_ptr<kit::ui::ImageView> weakView = view;
    auto show = [weakView](kit::net::Operation& finished) {
        auto target = weakView.lock();
        if (!target)
            return;
        target->setContentMode(kit::ui::ContentMode::ScaleAspectFit);
        target->setImage(kit::ui::Image::fromData(finished.responseData()));
    };
    // The failure path reuses show and discards the error.
    operation->setCompletion(show, [show](kit::net::Operation& finished, const kit::Error&) { show(finished); });
    operation->start();
}
