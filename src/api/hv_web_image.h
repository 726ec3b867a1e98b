#pragma once

#include <memory>
#include <string>

#include "kit/foundation/value.h"
#include "kit/net/http_types.h"

class HVFileListModel;

namespace kit::ui {
class ImageView;
}

// Thumbnails come from the server through kit's image cache; its downloads need the session
// cookie and the language part that the request layer sends.
namespace HVWebImage {

inline constexpr int kMaxConcurrentDownloads = 10000; // in effect no limit
inline constexpr double kDownloadTimeout = 60;
inline constexpr const char* kAcceptHeader = "image/webp,image/*;q=0.8";

// The Cookie text of an image download built now: "X-TOLVAR-SESS-ID=<id>;" when the signed-in
// user model holds a session id, then "language=en;" under the English interface; "" when
// neither applies.
std::string cookieText();
// Sets the Cookie header to cookieText() only when that is not empty, so that a signed-out
// download under the Chinese interface sends only what the cookie store holds.
void addSessionCookie(kit::net::Request& request);
// Sets up the shared image cache's downloader (concurrency, time-out, Accept header, the
// cookie on every request) and makes it the image views' loader. Runs once; later calls do
// nothing.
void setUpSharedDownloader();

// Shows in `view` the server's 40 × 40 preview of the picture at `path` (the record's server
// path, as the row names it) through the shared image cache: "pic_80.png" until the picture
// arrives, and for good when it cannot be had. An image or address set on the view later drops
// a reply still on its way, so a reused row never shows another file's picture.
void showPreviewThumbnail(kit::ui::ImageView& view, const HVFileListModel& record, const kit::Text& path);

}

// Loads the image at `url` into the view with a plain request (no cookie of ours, no extra
// header). On the main thread the view then shows it aspect-fit; a failed load clears it.
void setImageByUrl(const std::shared_ptr<kit::ui::ImageView>& view, const kit::Text& url);
