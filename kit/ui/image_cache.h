#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/net/http_types.h"
#include "kit/ui/image_view.h"

namespace kit::ui {

class Image;

// Downloads images over HTTP and keeps them in memory and on disk, so that a URL shown again
// costs no request. The disk copies live in their own folder (the shared cache uses
// "Library/Caches/ImageCache"); a reply that is not an image is never kept.
//
// Requests are built and replies stored on the cache's own serial queue; completions run on
// the main thread. Several loads of one URL while it downloads share one request.
// Thread-safe.
class ImageCache final {
public:
    using Completion = std::function<void(std::shared_ptr<Image>)>;
    // Shapes each download's request after the default headers are set, on the cache's queue,
    // at the moment the download starts.
    using RequestBuilder = std::function<void(net::Request& request)>;
    // Gives the headers a download of `url` sends in place of the default ones.
    using HeadersFilter = std::function<net::Headers(const std::string& url, const net::Headers& defaults)>;

    static constexpr double kDefaultTimeout = 15;
    static constexpr int kDefaultMaxConcurrentDownloads = 6;
    static constexpr std::size_t kMemoryCapacity = 100; // images kept in memory

    // The process's cache, under the app home's "Library/Caches/ImageCache", made on first use.
    static ImageCache& shared();

    explicit ImageCache(std::string folder);
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // Downloader settings.
    void setMaxConcurrentDownloads(int count);
    int maxConcurrentDownloads() const;
    // 0 stands for the default of 15 seconds.
    void setDownloadTimeout(double seconds);
    double downloadTimeout() const;
    // nullopt removes the header.
    void setDefaultHeader(std::string_view name, std::optional<std::string> value);
    net::Headers defaultHeaders() const;
    void setHeadersFilter(HeadersFilter filter);
    void setRequestBuilder(RequestBuilder builder);

    // The image of `url`: from memory, else from disk, else downloaded (and then kept). `done`
    // runs on the main thread, with nullptr when the URL gives no image; on the main thread an
    // image in memory is handed over at once.
    void loadImage(const std::string& url, Completion done);
    // A loader for ImageView::setLoader() that goes through this cache.
    ImageView::Loader loader();

    // The request a download of `url` would send now.
    net::Request downloadRequest(const std::string& url) const;

    std::shared_ptr<Image> imageFromMemory(const std::string& url) const;
    const std::string& folder() const;
    // Where the disk copy of `url` is (or would be) kept.
    std::string cachePath(const std::string& url) const;
    void clearMemory();
    void clearDisk();

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

}
