/*
 * Shows a row of picture records as pages the user swipes through; each page is a zoom view
 * holding an image view, and both are found again by tag. A page's picture comes from the record's
 * local copy or a cached preview file when one exists; otherwise a preview is fetched, and a reply
 * that decodes is written to the cache under a key that ignores the sign-in token. The
 * original-photo button starts a full download, whose progress reports come back through
 * downloadImageProgressChange and are tied to a page by task id. Whether the local copy is already
 * the original is settled by hashing it off the main thread, and the result is remembered per
 * path, size and change time. The selector table lets other code call these methods by name.
 */
#include "preview/image/image_previewer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "api/hv_net_work.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_unity_local_copies.h"
#include "core/util/hv_util_hash.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/gesture_recognizer.h"
#include "kit/ui/image.h"
#include "kit/ui/screen.h"
#include "kit/ui/view_controller.h"
#include "preview/pane/viewers.h"
#include "store/hv_task_info.h"

namespace {

using Record = HVImagePrewiew::Record;
namespace ui = kit::ui;

// Tags by which views are found again: the pager is 1000, the zoom view of page i is 2000 + i and
// its image view is 100 + i. For example, page 3 is zoom view 2003 holding image view 103.
constexpr long long kPagerTag = 1000;
constexpr long long kZoomTag = 2000;
constexpr long long kImageTag = 100;
// The original-photo button and the progress strip sit this far above the bottom edge;
// kDoubleTapZoom is the scale a double tap moves to from 1.
constexpr double kStripBottom = 61;
constexpr double kDoubleTapZoom = 1.5;

std::string text(const char* key)
{
    return HVUnity::getLocalizedString(key);
}

bool fileExists(const std::string& path)
{
    // An empty path answers false without touching the file system.
    return !path.empty() && kit::FileSystem::current().isRegularFile(path);
}

std::shared_ptr<ui::Image> decodedImage(const kit::Data& data)
{
    // Null both when decoding fails and when it yields no pixels, so callers treat any unusable
    // bytes as no picture.
    auto image = ui::Image::fromData(data);
    if (!image || !image->pixels())
        return nullptr;
    return image;
}

std::shared_ptr<ui::Image> imageOfFile(const std::string& path)
{
    auto bytes = kit::FileSystem::current().readFile(path);
    if (!bytes)
        return nullptr;
    return decodedImage(kit::Data::fromString(bytes.value()));
}

// The query of a preview address without its "S" item: the anti-forgery token changes with
// every sign-in and would make every cached picture unreachable.
std::string queryWithoutToken(const std::string& address)
{
    // For example, "preview?path=/a.jpg&S=k1&w=750" keeps "path=/a.jpg&w=750"; an address without
    // "?" gives an empty query.
    const auto mark = address.find('?');
    if (mark == std::string::npos)
        return std::string();
    const std::string query = address.substr(mark + 1);
    std::string kept;
    std::size_t start = 0;
    // The <= lets the last item, which has no '&' after it, be read. Only an item that is exactly
    // "S" or starts with "S=" is dropped, so "SS=1" stays.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string item = query.substr(start, end - start);
        if (item != "S" && item.rfind("S=", 0) != 0) {
            if (!kept.empty())
                kept += '&';
            kept += item;
        }
        start = end + 1;
    }
    return kept;
}

// The path extension of the query text: after the last "." of its last path component.
std::string extensionOf(const std::string& query)
{
    // For example, "path=/a/b.jpg" gives "jpg"; a last component without a dot gives an empty
    // extension.
    const auto slash = query.rfind('/');
    const std::string last = slash == std::string::npos ? query : query.substr(slash + 1);
    const auto dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

std::string lastComponent(const kit::Text& path)
{
    const std::string name = path.value_or("");
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A plain file name: not empty, no separator, not "." or "..".
bool isPlainName(const std::string& name)
{
    // saveImage builds a file name from record fields, and refusing these names keeps the write
    // inside its folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\\') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// Empty on any file-system error. A file rewritten in place gets a new identity from its size or
// its change time, so a hash remembered for the old content no longer applies.
std::string fileIdentity(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::string();
    const auto changed = std::filesystem::last_write_time(path, error);
    if (error)
        return std::string();
    return path + "|" + std::to_string(size) + "|" + std::to_string(changed.time_since_epoch().count());
}

}

std::shared_ptr<HVImagePrewiew> HVImagePrewiew::create(kit::Rect frame)
{
    return ui::makeView<HVImagePrewiew>(frame);
}

Record HVImagePrewiew::recordAt(long long index) const
{
    // An index out of range gives null, so callers can pass a page index without checking it
    // first.
    if (index < 0 || static_cast<std::size_t>(index) >= imageModels.size())
        return nullptr;
    return imageModels[static_cast<std::size_t>(index)].objectAs<HVFileListModel>();
}

std::shared_ptr<ui::ScrollView> HVImagePrewiew::zoomViewOfPage(long long page) const
{
    if (!preImageScrollView)
        return nullptr;
    return std::dynamic_pointer_cast<ui::ScrollView>(preImageScrollView->viewWithTag(kZoomTag + page));
}

std::shared_ptr<ui::ImageView> HVImagePrewiew::imageViewOfPage(long long page) const
{
    auto zoom = zoomViewOfPage(page);
    return zoom ? std::dynamic_pointer_cast<ui::ImageView>(zoom->viewWithTag(kImageTag + page)) : nullptr;
}

// --- Building ------------------------------------------------------------------------------------

void HVImagePrewiew::initView()
{
    const long long n = static_cast<long long>(imageModels.size());
    // Rebuilt only when the number of records changes or nothing is built yet. A new list of the
    // same length reuses the pages, which is why loadImageByIndex clears each image before
    // loading.
    if (n == imageTotal && preImageScrollView)
        return;
    const double w = bounds().width();
    const double h = bounds().height();
    if (indicatorView)
        indicatorView->removeFromSuperview();
    if (preImageScrollView)
        preImageScrollView->removeFromSuperview();

    // The old indicator and pager are removed above because every rebuild makes new ones, sized to
    // the current bounds.
    indicatorView = ui::makeView<ui::ActivityIndicator>(kit::Rect((w - 100) / 2, (h - 100 - 44) / 2, 100, 100));
    indicatorView->setStyle(ui::ActivityIndicator::Style::Gray);
    indicatorView->setHidden(true);

    preImageScrollView = ui::ScrollView::create(kit::Rect(0, 0, w, h));
    preImageScrollView->setTag(kPagerTag);
    // Pages sit side by side: with 3 records and a width of 375, the content is 1125 wide and page
    // 2 starts at x 750.
    preImageScrollView->setContentSize(kit::Size { w * static_cast<double>(n), 0 });
    preImageScrollView->setDelegate(weakAs<HVImagePrewiew>());
    for (long long i = 0; i < n; ++i) {
        auto zoom = ui::ScrollView::create(kit::Rect(w * static_cast<double>(i), 0, w, h));
        zoom->setTag(kZoomTag + i);
        // Scrolling inside a page stays off until a double tap zooms in, so a plain swipe moves
        // the pager.
        zoom->setScrollEnabled(false);
        zoom->setMinimumZoomScale(1.0);
        zoom->setMaximumZoomScale(2.0);
        zoom->setContentSize(kit::Size { w, 0 });
        zoom->setShowsVerticalScrollIndicator(false);
        zoom->setDelegate(weakAs<HVImagePrewiew>());
        auto doubleTap = ui::TapGestureRecognizer::create();
        doubleTap->setNumberOfTapsRequired(2);
        doubleTap->addTarget(sharedAs<kit::Object>(), "doubleTapZoom:");
        zoom->addGestureRecognizer(doubleTap);
        // The image is inset 10 on each side; max keeps a view narrower than 20 from getting a
        // negative width.
        auto imageView = ui::ImageView::create(kit::Rect(10, 0, std::max(0.0, w - 20), h));
        imageView->setTag(kImageTag + i);
        imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
        zoom->addSubview(imageView);
        preImageScrollView->addSubview(zoom);
    }
    addSubview(preImageScrollView);
    addSubview(indicatorView);
    imageTotal = n;

    // These controls are made once and kept across rebuilds; the label shows download progress on
    // the strip, and the small button cancels the download.
    if (!originalButton) {
        originalButton = ui::Button::create(ui::ButtonType::Custom, kit::Rect(0, 0, 160, 30));
        originalButton->setBackgroundImage(ui::Image::named("original_normal.png"));
        originalButton->setBackgroundImage(ui::Image::named("original_normal.png"), ui::ControlState::Highlighted);
        originalButton->addTarget(sharedAs<kit::Object>(), "originalPicture", ui::ControlEvent::TouchUpInside);
        originalImageView = ui::ImageView::create(kit::Rect(0, 0, 160, 30));
        originalImageView->setImage(ui::Image::named("original_pressed.png"));
        originalImageView->setUserInteractionEnabled(true);
        originalLabel = ui::makeView<ui::Label>(kit::Rect(0, 0, 60, 30));
        originalLabel->setTextColor(ui::Color::white());
        originalLabel->setText(std::string("0%"));
        cancelOriginalButton = ui::Button::create(ui::ButtonType::Custom, kit::Rect(160 - 6 - 20, 5, 20, 20));
        cancelOriginalButton->setBackgroundImage(ui::Image::named("original_cancel.png"));
        cancelOriginalButton->addTarget(sharedAs<kit::Object>(), "cancelOriginalImage", ui::ControlEvent::TouchUpInside);
        originalImageView->addSubview(originalLabel);
        originalImageView->addSubview(cancelOriginalButton);
    }
    // Each rebuild re-adds both controls above the new pager and centres them: with h 667 and a
    // height of 30, they sit at y 576.
    for (const auto& part : { std::static_pointer_cast<ui::View>(originalButton), std::static_pointer_cast<ui::View>(originalImageView) }) {
        part->removeFromSuperview();
        const kit::Rect frame = part->frame();
        part->setFrame(kit::Rect((w - frame.width()) / 2, h - kStripBottom - frame.height(), frame.width(), frame.height()));
        addSubview(part);
    }
}

void HVImagePrewiew::layoutSubviews()
{
    View::layoutSubviews();
    resetLayout();
}

void HVImagePrewiew::resetLayout()
{
    // There is nothing to lay out before showImage has built the pages.
    if (imageModels.empty() || !preImageScrollView)
        return;
    const double w = bounds().width();
    const double h = bounds().height();
    preImageScrollView->setFrame(kit::Rect(0, 0, w, h));
    indicatorView->setFrame(kit::Rect((w - 100) / 2, (h - 100) / 2, 100, 100));
    preImageScrollView->setContentSize(kit::Size { w * static_cast<double>(imageTotal), 0 });
    // The current page's zoom goes back to 1 before its frame changes.
    curSubScrollView = zoomViewOfPage(m_currentPage);
    if (curSubScrollView && curSubScrollView->zoomScale() != 1.0)
        curSubScrollView->setZoomScale(1.0);
    for (long long i = 0; i < imageTotal; ++i) {
        auto zoom = zoomViewOfPage(i);
        if (!zoom)
            continue;
        zoom->setFrame(kit::Rect(w * static_cast<double>(i), 0, w, h));
        zoom->setContentSize(kit::Size { w, 0 });
        if (auto imageView = imageViewOfPage(i))
            imageView->setFrame(kit::Rect(10, 0, std::max(0.0, w - 20), h));
    }
    // Re-applies the offset of the current page, since the old offset belongs to the old width,
    // and reloads its picture.
    toPageByIndex();
}

// --- Showing -------------------------------------------------------------------------------------

void HVImagePrewiew::showImage(const kit::Array& images, long long index)
{
    // An empty list leaves the current pages as they are.
    if (images.empty())
        return;
    imageModels = images;
    // The index is clamped: 7 with 3 records opens page 2, and -1 opens page 0.
    currentPageInidex = std::clamp<long long>(index, 0, static_cast<long long>(images.size()) - 1);
    initView();
    defaultOriginalButton(recordAt(currentPageInidex));
    showButton(true, false);
    toPageByIndex();
}

void HVImagePrewiew::defaultOriginalButton(const Record& model)
{
    if (!originalButton || !model)
        return;
    // The title is the localized text followed by the record's size in brackets.
    originalButton->setTitle(kit::format("%@ (%@)", text("View original photo"), model->fileSize()));
}

void HVImagePrewiew::showButton(bool button, bool strip)
{
    // button is the original-photo button and strip is the progress strip; showButton(false,
    // false) hides both.
    if (originalButton)
        originalButton->setHidden(!button);
    if (originalImageView)
        originalImageView->setHidden(!strip);
}

void HVImagePrewiew::toPageByIndex()
{
    // m_currentPage is set before the offset moves, so a scroll report for that move finds no page
    // change.
    m_currentPage = currentPageInidex;
    preImageScrollView->setContentOffset(kit::Point { bounds().width() * static_cast<double>(currentPageInidex), 0 }, false);
    loadImageWithIndex(currentPageInidex);
    auto model = recordAt(currentPageInidex);
    if (!model)
        return;
    // The checks run in order and the last one that applies wins. A local copy hides the controls,
    // a running download shows the strip, and a copy known to be the original hides them again.
    if (HVUnity::getLocalFilePath(model))
        showButton(false, false);
    if (model->transmissionState() == HVTransmissionStateTransferring) {
        showButton(false, true);
        if (originalPage != currentPageInidex)
            originalLabel->setText(std::string("0"));
    }
    if (isOriginalImage(model))
        showButton(false, false);
}

void HVImagePrewiew::loadImageWithIndex(long long index)
{
    const long long n = static_cast<long long>(imageModels.size());
    if (n == 0)
        return;
    loadImageByIndex(std::clamp<long long>(index, 0, n - 1));
}

void HVImagePrewiew::loadImageByIndex(long long index)
{
    auto imageView = imageViewOfPage(index);
    auto model = recordAt(index);
    if (!imageView || !model)
        return;
    // Cleared first, so a reused page never shows another record's picture while this one loads.
    imageView->setImage(nullptr);
    const std::string path = preViewImagePath(model);
    if (isOriginalImage(model))
        showButton(false, false);
    // A cached preview or an offline local copy is shown at once; anything else is fetched.
    if (fileExists(path))
        loadImageFromLocal(imageView, index);
    else
        loadImageOnLine(imageView, model, index);
}

void HVImagePrewiew::showData(const std::shared_ptr<ui::ImageView>& imageView, const std::shared_ptr<ui::Image>& image)
{
    if (!image) {
        imageView->setImage(ui::Image::named("file_notExist"));
        return;
    }
    const kit::Size size = image->size();
    const kit::Rect frame = imageView->frame();
    // A picture smaller than the view in both directions is centred at its own size; larger ones
    // are scaled down to fit.
    imageView->setContentMode(size.height < frame.height() && size.width < frame.width() ? ui::ContentMode::Center
                                                                                        : ui::ContentMode::ScaleAspectFit);
    if (image->frameCount() > 1)
        imageView->startAnimating();
    imageView->setImage(image);
}

void HVImagePrewiew::loadImageFromLocal(const std::shared_ptr<ui::ImageView>& imageView, long long index)
{
    auto model = recordAt(index);
    if (!model)
        return;
    const kit::Text local = HVUnity::getLocalFilePath(model);
    // The record's local copy takes precedence over the preview path.
    const std::string file = local ? *local : preViewImagePath(model);
    if (!fileExists(file))
        return;
    auto image = imageOfFile(file);
    // Only the cache file is removed on a failed decode; a local copy of the user's file is left
    // alone.
    if (!image && file == imageCachePath(model)) {
        // A broken cache entry is dropped, so the next showing fetches the picture again.
        (void)kit::FileSystem::current().remove(file);
    }
    showData(imageView, image);
}

void HVImagePrewiew::loadImageOnLine(const std::shared_ptr<ui::ImageView>& imageView, const Record& model, long long index)
{
    showButton(false, false);
    // An offline record with no path has nothing to fetch.
    if (preViewImagePath(model).empty() && model->fileState() == HVFileStateOffline)
        return;
    const std::string cachePath = imageCachePath(model);
    // Only one fetch runs per cache path; a second request for the same picture while one runs
    // does nothing.
    if (m_fetching.count(cachePath))
        return;
    indicatorView->startAnimating();
    indicatorView->setHidden(false);

    const ui::Screen& screen = ui::Screen::main();
    // The size is asked for in pixels: a scale of 2 and a width of 375 ask for 750.
    const std::string width = kit::format("%d", static_cast<int>(screen.scale() * screen.bounds().width()));
    const std::string height = kit::format("%d", static_cast<int>(screen.scale() * screen.bounds().height()));
    const kit::Text address = HVNetWork::previewImage(model->fileName(), model->pathType(), model->from(), model->prefix_neid(),
        model->neid(), model->filehash(), model->fileVersion(), width, height);
    m_fetching.insert(cachePath);
    std::weak_ptr<HVImagePrewiew> weak = weakAs<HVImagePrewiew>();
    std::weak_ptr<ui::ImageView> weakView = imageView;
    // Holds the view weakly, so a page dropped meanwhile is skipped. The result is also dropped
    // when the page now holds another record, while the fetch mark and the spinner are cleared in
    // every case.
    auto finish = [weak, weakView, model, index, cachePath](std::shared_ptr<ui::Image> image) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_fetching.erase(cachePath);
        self->indicatorView->stopAnimating();
        auto view = weakView.lock();
        if (!view || self->recordAt(index) != model)
            return;
        self->showData(view, image);
        // The button appears only on the page the user is on, and only when the local copy is not
        // already the original.
        if (image && self->m_currentPage == index)
            self->showButton(!self->isOriginalImage(model), false);
    };
    HVNetWork::shardstance()->downloadImageWith(
        address, nullptr,
        [finish, cachePath](kit::net::Operation&, const kit::Value& body) {
            // Only a picture that decodes is kept, written whole or not at all: an error body or a
            // cut reply must not become a cache entry that is never fetched again.
            const kit::Data* bytes = body.data();
            auto image = bytes ? decodedImage(*bytes) : nullptr;
            if (image) {
                auto& files = kit::FileSystem::current();
                // The folder is the cache path up to its last slash, created owner-only before the
                // atomic write.
                const std::string folder = cachePath.substr(0, cachePath.rfind('/'));
                if (!files.createDirectories(folder, 0700) || !files.writeFileAtomically(cachePath, bytes->view()))
                    kit::Log::warning("the preview picture could not be cached");
            }
            finish(image);
        },
        [finish](kit::net::Operation&, const kit::Error&) { finish(nullptr); });
}

// --- Paths and hashes ----------------------------------------------------------------------------

std::string HVImagePrewiew::imageCachePath(const Record& model)
{
    // The token is stripped before the key is made, so one picture maps to the same file across
    // sign-ins.
    const std::string address = HVUnity::getPreViewImageUrl(model).value_or("");
    const std::string query = queryWithoutToken(address);
    const std::string key = HVUnity::convertUniqueKey(query).value_or("");
    return kit::format("%@/%@.%@", kit::AppHome::caches() + "/Images", key, extensionOf(query));
}

std::string HVImagePrewiew::preViewImagePath(const Record& model)
{
    if (!model)
        return std::string();
    // A cached preview wins, and an offline record falls back to its local copy. An empty result
    // means the picture must be fetched.
    const std::string cache = imageCachePath(model);
    if (fileExists(cache))
        return cache;
    if (model->fileState() == HVFileStateOffline)
        return HVUnity::getLocalFilePath(model).value_or("");
    return std::string();
}

bool HVImagePrewiew::isOriginalImage(const Record& model)
{
    if (!model || !model->filehash())
        return false;
    const kit::Text local = HVUnity::getLocalFilePath(model);
    if (!local)
        return false;
    const std::string identity = fileIdentity(*local);
    if (identity.empty())
        return false;
    // Answers from the remembered hash when this exact file was hashed before.
    if (auto known = m_hashes.find(identity); known != m_hashes.end())
        return known->second == *model->filehash();
    // Otherwise it answers false for now. The second member of insert's result is true only for
    // the first request for this identity, so a file is hashed once however often pages ask.
    if (m_hashing.insert(identity).second) {
        std::weak_ptr<HVImagePrewiew> weak = weakAs<HVImagePrewiew>();
        const std::string path = *local;
        kit::dispatch::global().async([weak, path, identity] {
            // The hash is computed on a global queue and stored back on the main queue, the only
            // place m_hashing and m_hashes are touched.
            const std::string hash = HVUtil::createFileHash(path).value_or("");
            kit::dispatch::main().async([weak, identity, hash] {
                auto self = weak.lock();
                if (!self)
                    return;
                self->m_hashing.erase(identity);
                // Stored before the re-check below, so that call answers from m_hashes and starts
                // no second hash.
                self->m_hashes[identity] = hash;
                // A page already showing its button hides it once the copy turns out complete.
                if (self->isOriginalImage(self->recordAt(self->m_currentPage)))
                    self->showButton(false, false);
            });
        });
    }
    return false;
}

void HVImagePrewiew::saveImage(const Record& model, const kit::Data& data)
{
    if (!model)
        return;
    // For example, version 3 and "/Photos/a.jpg" give "3-a.jpg".
    const std::string name = kit::format("%@-%@", model->fileVersion(), lastComponent(model->fileName()));
    if (!isPlainName(name))
        return;
    auto& files = kit::FileSystem::current();
    const std::string folder = kit::AppHome::tmp() + "/tolvarNet";
    auto made = files.createDirectories(folder, 0700);
    // Logs "(null)" on success and the error message otherwise; the write is attempted either way.
    kit::Log::info(kit::format("%s error is %@", "saveImage", made ? std::string("(null)") : made.error().message));
    if (!files.writeFileAtomically(folder + "/" + name, data.view()))
        kit::Log::warning("the picture could not be saved");
}

// --- Paging --------------------------------------------------------------------------------------

bool HVImagePrewiew::scrollViewWillBeginDragging(ui::ScrollView&)
{
    showButton(false, false);
    return true;
}

bool HVImagePrewiew::scrollViewDidScroll(ui::ScrollView& scroll)
{
    // The zoom views share this delegate, so only the pager's own scrolling changes the page.
    if (isHidden() || &scroll != preImageScrollView.get())
        return true;
    const double w = bounds().width();
    if (w <= 0 || imageTotal == 0)
        return true;
    // Bouncing past either end keeps the first or the last page.
    const long long page = std::clamp<long long>(static_cast<long long>(scroll.contentOffset().x / w), 0, imageTotal - 1);
    // Offset over width truncates, so an offset of 760 with a width of 375 is page 2. Only a new
    // page resets the old zoom and loads a picture.
    if (page == m_currentPage)
        return true;
    // Leaving a zoomed page sets it back to 1 without animation.
    if (auto old = zoomViewOfPage(m_currentPage); old && old->zoomScale() != 1.0)
        old->setZoomScale(1.0, false);
    m_currentPage = page;
    loadImageWithIndex(page);
    // The detail controller gets the new record's title while the swipe is still moving.
    if (auto detail = HVUIApplication::shardStance()->detailViewController.lock()) {
        if (auto model = recordAt(page))
            detail->perform("setPreviewTitle:", kit::Value(model));
    }
    return true;
}

bool HVImagePrewiew::scrollViewDidEndDecelerating(ui::ScrollView&)
{
    // The page is committed only when the swipe comes to rest, and the original-photo controls
    // follow it.
    currentPageInidex = m_currentPage;
    auto model = recordAt(currentPageInidex);
    defaultOriginalButton(model);
    // Controls appear only for a record that has a preview and is not yet the original: the strip
    // while its download runs, and the button otherwise.
    if (model && !isOriginalImage(model) && !preViewImagePath(model).empty()) {
        if (model->transmissionState() == HVTransmissionStateTransferring) {
            showButton(false, true);
            if (originalPage != currentPageInidex)
                originalLabel->setText(std::string("0%"));
        } else {
            showButton(true, false);
        }
    } else {
        showButton(false, false);
    }
    return true;
}

std::shared_ptr<ui::View> HVImagePrewiew::viewForZoomingInScrollView(ui::ScrollView& scroll)
{
    // Returns the image view of the current page, looked up inside the zoom view being zoomed.
    return scroll.viewWithTag(m_currentPage + kImageTag);
}

void HVImagePrewiew::doubleTapZoom(ui::GestureRecognizer& recognizer)
{
    auto tapped = recognizer.view();
    if (!tapped || !preImageScrollView || tapped->bounds().width() <= 0)
        return;
    // The page comes from the pager's offset over the page width, not from the tapped view's tag.
    const long long page = static_cast<long long>(preImageScrollView->contentOffset().x / tapped->bounds().width());
    auto zoom = zoomViewOfPage(page);
    if (!zoom)
        return;
    // Toggles between 1 and 1.5; zooming in also enables scrolling so the enlarged picture can be
    // panned.
    if (zoom->zoomScale() == 1.0) {
        zoom->setScrollEnabled(true);
        zoom->setZoomScale(kDoubleTapZoom, true);
    } else {
        zoom->setZoomScale(1.0, true);
    }
}

void HVImagePrewiew::imageViewClear()
{
    for (long long i = 0; i < imageTotal; ++i) {
        if (auto imageView = imageViewOfPage(i))
            imageView->setImage(nullptr);
    }
    showButton(false, false);
}

// --- The full-size picture -----------------------------------------------------------------------

void HVImagePrewiew::originalPicture()
{
    auto model = recordAt(currentPageInidex);
    if (!model)
        return;
    showButton(false, true);
    // The record is marked as downloading its original before the request is made.
    model->setOriginalImageNum(kit::Value(currentPageInidex));
    model->setTransmissionState(HVTransmissionStateTransferring);
    model->setFileState(HVFileStateDownload);
    model->setIsOriginalImage(true);
    if (originalPage != currentPageInidex)
        originalLabel->setText(std::string("0%"));
    // The task id is set on a later turn of the main queue; until then pageOfTask finds no page
    // for the download's reports.
    kit::dispatch::main().async([model] { model->setFileTaskId(HVNetWork::shardstance()->downloadOriginalImage(model)); });
}

long long HVImagePrewiew::pageOfTask(const kit::Text& taskId) const
{
    // Answers -1 for a null id or for a task that no record in this list started; the first match
    // wins.
    if (!taskId)
        return -1;
    for (std::size_t i = 0; i < imageModels.size(); ++i) {
        auto model = imageModels[i].objectAs<HVFileListModel>();
        if (model && model->fileTaskId() == taskId)
            return static_cast<long long>(i);
    }
    return -1;
}

// Reports are matched to their record by task id: a list shown meanwhile (even one of the same
// length) never has another record marked by a download it did not start.
void HVImagePrewiew::downloadImageProgressChange(const kit::Dict& report)
{
    auto task = report.get("HVTaskInfo").objectAs<HVTaskInfo>();
    if (!task)
        return;
    const long long page = pageOfTask(task->taskId);
    if (page < 0)
        return;
    // originalPage remembers the page of the latest report, which decides whether the strip on
    // screen is updated.
    originalPage = page;
    if (task->task_state == HVTaskStateFinished) {
        taskFinished(recordAt(page), page);
    } else if (task->task_state == HVTaskStateTransferring && originalPage == currentPageInidex) {
        // For example, 1,572,864 of 3,145,728 bytes shows "50%"; an unknown size of zero shows
        // "0%".
        const double share = task->fileSize > 0 ? static_cast<double>(task->total_transferred_bytes) / static_cast<double>(task->fileSize) : 0;
        originalLabel->setText(kit::format("%d%%", static_cast<int>(share * 100)));
    }
}

void HVImagePrewiew::taskFinished(const Record& model, long long page)
{
    if (!model)
        return;
    if (originalPage == currentPageInidex) {
        // On the page in view, the strip is hidden and its label reset to 0% for the next
        // download.
        originalLabel->setText(std::string("100%"));
        originalImageView->setHidden(true);
        originalLabel->setText(std::string("0%"));
    }
    model->setTransmissionState(HVTransmissionStateFinished);
    auto imageView = imageViewOfPage(page);
    if (!imageView)
        return;
    const std::string local = HVUnity::getLocalFilePath(model).value_or("");
    // Without the downloaded file, the page is left empty.
    if (!fileExists(local)) {
        imageView->setImage(nullptr);
        return;
    }
    showData(imageView, imageOfFile(local));
}

void HVImagePrewiew::cancelOriginalImage()
{
    auto model = recordAt(currentPageInidex);
    if (!model)
        return;
    if (model->fileTaskId()) {
        // The transfer is removed by task id and the record is marked paused; the button is then
        // offered again.
        HVTransferManager::deleteTransfer(model->fileTaskId(), false);
        model->setTransmissionState(HVTransmissionStatePaused);
    }
    showButton(true, false);
}

const kit::SelectorTable& HVImagePrewiew::selectors() const
{
    using Me = HVImagePrewiew;
    static const kit::SelectorTable table(&View::selectors(),
        {
            { "showImage:withFirstIndex:", [](kit::Object& self, const kit::Value& argument) {
                 // The argument is a two-item array of the records and the first index; any other
                 // shape does nothing, and a missing index opens page 0.
                 const kit::Array& args = argument.arrayOrEmpty();
                 if (args.size() == 2)
                     static_cast<Me&>(self).showImage(args[0].arrayOrEmpty(), args[1].integer().value_or(0));
                 return kit::Value();
             } },
            { "imageViewClear", [](kit::Object& self, const kit::Value&) {
                 static_cast<Me&>(self).imageViewClear();
                 return kit::Value();
             } },
            { "downloadImageProgressChange:", [](kit::Object& self, const kit::Value& argument) {
                 static_cast<Me&>(self).downloadImageProgressChange(argument.dictOrEmpty());
                 return kit::Value();
             } },
            { "originalPicture", [](kit::Object& self, const kit::Value&) {
                 static_cast<Me&>(self).originalPicture();
                 return kit::Value();
             } },
            { "cancelOriginalImage", [](kit::Object& self, const kit::Value&) {
                 static_cast<Me&>(self).cancelOriginalImage();
                 return kit::Value();
             } },
            { "doubleTapZoom:", [](kit::Object& self, const kit::Value& argument) {
                 // An argument that is not a gesture recognizer is ignored.
                 if (auto recognizer = argument.objectAs<ui::GestureRecognizer>())
                     static_cast<Me&>(self).doubleTapZoom(*recognizer);
                 return kit::Value();
             } },
        });
    return table;
}

void HVRegisterImagePreviewer()
{
    // The factory ignores its parameters; each call makes a new previewer.
    HVPreviewViewers::registerViewer(kHVViewerImagePreviewer, [](const kit::Dict&) -> std::shared_ptr<kit::Object> {
        return HVImagePrewiew::create();
    });
}
