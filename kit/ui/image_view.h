#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/ui/image.h"
#include "kit/ui/view.h"

namespace kit::ui {

enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
};

// Shows an image; can load one from a URL through the process's image loader.
class ImageView : public View {
public:
    // Like text, an image takes no touches of its own.
    ImageView() { setUserInteractionEnabled(false); }
    // Fetches the image at `url` and calls `done` on the main thread (nullptr on failure).
    // The program installs one that goes through its own cache and session.
    using Loader = std::function<void(const std::string& url, std::function<void(std::shared_ptr<Image>)> done)>;
    static void setLoader(Loader loader);

    static std::shared_ptr<ImageView> create(Rect frame = {}) { return makeView<ImageView>(frame); }
    // Sized to the image.
    static std::shared_ptr<ImageView> create(const std::shared_ptr<Image>& image);

    std::string className() const override { return "ImageView"; }

    const std::shared_ptr<Image>& image() const { return m_image; }
    // Also drops a load of setImageWithURL still on its way: the view shows what was set last.
    void setImage(std::shared_ptr<Image> image);
    const std::shared_ptr<Image>& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(std::shared_ptr<Image> image) { m_highlightedImage = std::move(image); }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode) { m_contentMode = mode; }

    // Shows `placeholder` now and the loaded image when it arrives, unless another image or
    // URL was set meanwhile. Without a loader the placeholder stays.
    void setImageWithURL(const std::string& url, std::shared_ptr<Image> placeholder = nullptr);
    const std::string& imageURL() const { return m_imageURL; }

    // Frame animation (headless: state only).
    const std::vector<std::shared_ptr<Image>>& animationImages() const { return m_animationImages; }
    void setAnimationImages(std::vector<std::shared_ptr<Image>> images) { m_animationImages = std::move(images); }
    double animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(double seconds) { m_animationDuration = seconds; }
    int animationRepeatCount() const { return m_animationRepeatCount; }
    void setAnimationRepeatCount(int count) { m_animationRepeatCount = count; }
    void startAnimating() { m_animating = true; }
    void stopAnimating() { m_animating = false; }
    bool isAnimating() const { return m_animating; }

    Size sizeThatFits(Size size) const override;

private:
    std::shared_ptr<Image> m_image;
    std::shared_ptr<Image> m_highlightedImage;
    ContentMode m_contentMode { ContentMode::ScaleToFill };
    std::string m_imageURL;
    unsigned long long m_loadGeneration { 0 };
    std::vector<std::shared_ptr<Image>> m_animationImages;
    double m_animationDuration { 0 };
    int m_animationRepeatCount { 0 };
    bool m_animating { false };
};

}
