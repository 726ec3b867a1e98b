#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/record/hv_file_list_model.h"
#include "kit/foundation/value.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/button.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/scroll_view.h"
#include "kit/ui/view.h"

// The picture viewer of the preview pane: pages sideways through the image records of the
// list a picture was opened from, one zoomable page per record. A page shows the full-size
// local copy when there is one, else the server's preview picture at the screen's pixel size,
// fetched once and kept in the preview-image cache. "View original photo" downloads the
// full-size file through the transfer engine, with a progress strip and a cancel button.
//
// View tree: the pager (tag 1000) holds, for page i, a zoom view (tag 2000 + i) holding the
// page's image view (tag 100 + i). Main thread; network and transfer reports arrive there.
class HVImagePrewiew final : public kit::ui::View, public kit::ui::ScrollViewDelegate {
public:
    using Record = std::shared_ptr<HVFileListModel>;

    static std::shared_ptr<HVImagePrewiew> create(kit::Rect frame = {});

    std::string className() const override { return "HVImagePrewiew"; }
    const kit::SelectorTable& selectors() const override;
    void layoutSubviews() override;

    void showImage(const kit::Array& images, long long index);
    void imageViewClear();
    void downloadImageProgressChange(const kit::Dict& report);
    void originalPicture();
    void cancelOriginalImage();
    void resetLayout();
    void loadImageWithIndex(long long index);

    // YES when the local copy's content hash equals the record's filehash. The hash is
    // computed off the main thread and kept per file (path, size and modification time);
    // until it is known the answer is NO, and the button hides once it turns out to match.
    bool isOriginalImage(const Record& model);
    // The cache file when it exists, else an offline record's local copy, else "".
    std::string preViewImagePath(const Record& model);
    // "<caches>/Images/<key>.<extension>", the key being the MD5 of the preview address's
    // query without the session's anti-forgery token, so a new sign-in finds the same file.
    std::string imageCachePath(const Record& model);
    // Writes data as "<fileVersion>-<name>" into the private temporary folder "tolvarNet".
    void saveImage(const Record& model, const kit::Data& data);

    // ScrollViewDelegate.
    bool scrollViewWillBeginDragging(kit::ui::ScrollView&) override;
    bool scrollViewDidScroll(kit::ui::ScrollView&) override;
    bool scrollViewDidEndDecelerating(kit::ui::ScrollView&) override;
    std::shared_ptr<kit::ui::View> viewForZoomingInScrollView(kit::ui::ScrollView& scroll) override;

    // Two taps on a page: from zoom 1.0 to 1.5 (the zoomed picture then scrolls), from any other
    // zoom back to 1.0. Swiping to another page puts the page left back to 1.0.
    void doubleTapZoom(kit::ui::GestureRecognizer& recognizer);

    // The current page's zoom view and image view.
    std::shared_ptr<kit::ui::ScrollView> zoomViewOfPage(long long page) const;
    std::shared_ptr<kit::ui::ImageView> imageViewOfPage(long long page) const;
    long long currentPage() const { return m_currentPage; }

    std::shared_ptr<kit::ui::ActivityIndicator> indicatorView;
    std::shared_ptr<kit::ui::ScrollView> preImageScrollView;
    kit::Array imageModels;
    long long imageTotal { 0 };
    long long currentPageInidex { 0 };
    long long originalPage { -1 };
    std::shared_ptr<kit::ui::ScrollView> curSubScrollView;
    std::shared_ptr<kit::ui::Button> originalButton;
    std::shared_ptr<kit::ui::ImageView> originalImageView;
    std::shared_ptr<kit::ui::Label> originalLabel;
    std::shared_ptr<kit::ui::Button> cancelOriginalButton;

private:
    void initView();
    void loadImageByIndex(long long index);
    void loadImageFromLocal(const std::shared_ptr<kit::ui::ImageView>& imageView, long long index);
    void loadImageOnLine(const std::shared_ptr<kit::ui::ImageView>& imageView, const Record& model, long long index);
    void showData(const std::shared_ptr<kit::ui::ImageView>& imageView, const std::shared_ptr<kit::ui::Image>& image);
    void defaultOriginalButton(const Record& model);
    void showButton(bool button, bool strip);
    void toPageByIndex();
    void taskFinished(const Record& model, long long page);
    Record recordAt(long long index) const;
    long long pageOfTask(const kit::Text& taskId) const;
    std::shared_ptr<kit::ui::ImageView> imageViewForPage(long long page) const { return imageViewOfPage(page); }

    long long m_currentPage { 0 };
    // Cache files whose fetch is on its way: a layout pass meanwhile asks for nothing more.
    std::set<std::string> m_fetching;
    // Content hashes known per local copy ("path|size|mtime"), and those being computed.
    std::map<std::string, std::string> m_hashes;
    std::set<std::string> m_hashing;
};

// Registers the previewer as the preview pane's image viewer.
void HVRegisterImagePreviewer();
