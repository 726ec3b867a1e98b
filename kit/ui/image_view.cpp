/*
 * Holds the process-wide image loader and lets an ImageView show a placeholder while that loader
 * fetches a URL. Every setImage and setImageWithURL bumps a generation counter, so late replies
 * for older requests are dropped.
 */
#include "kit/ui/image_view.h"

#include "kit/ui/ui_thread.h"

namespace kit::ui {

namespace {

ImageView::Loader& loaderSlot()
{
    // The loader is never deleted, so the slot stays usable during static destruction.
    static auto* loader = new ImageView::Loader();
    return *loader;
}

}

void ImageView::setLoader(Loader loader)
{
    loaderSlot() = std::move(loader);
}

std::shared_ptr<ImageView> ImageView::create(const std::shared_ptr<Image>& image)
{
    auto view = makeView<ImageView>(Rect({}, image ? image->size() : Size {}));
    view->setImage(image);
    return view;
}

void ImageView::setImage(std::shared_ptr<Image> image)
{
    m_image = std::move(image);
    m_imageURL.clear();
    ++m_loadGeneration;
}

void ImageView::setImageWithURL(const std::string& url, std::shared_ptr<Image> placeholder)
{
    assertMainThread();
    m_image = std::move(placeholder);
    m_imageURL = url;
    auto generation = ++m_loadGeneration;
    auto loader = loaderSlot();
    if (!loader || url.empty())
        return;
    std::weak_ptr<ImageView> weakSelf = sharedAs<ImageView>();
    // The reply holds only a weak pointer, so a pending load does not keep the view alive. A
    // nullptr image leaves the placeholder in place.
    loader(url, [weakSelf, generation](std::shared_ptr<Image> image) {
        auto self = weakSelf.lock();
        if (!self || self->m_loadGeneration != generation || !image)
            return;
        self->m_image = std::move(image);
    });
}

Size ImageView::sizeThatFits(Size) const
{
    return m_image ? m_image->size() : Size {};
}

}
