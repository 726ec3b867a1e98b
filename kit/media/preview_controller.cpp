/*
 * Resolves the data source's current item into a shown URL and a readability flag, recomputed when
 * the view loads and, once it has loaded, on each reload or index change; before that, both calls
 * only record their effect.
 */
#include "kit/media/preview_controller.h"

#include <filesystem>
#include <fstream>

namespace kit::media {

std::shared_ptr<PreviewController> PreviewController::create()
{
    return ui::makeController<PreviewController>();
}

void PreviewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    showCurrentItem();
}

void PreviewController::reloadData()
{
    ++m_reloads;
    if (isViewLoaded())
        showCurrentItem();
}

void PreviewController::setCurrentPreviewItemIndex(long index)
{
    m_index = index;
    if (isViewLoaded())
        showCurrentItem();
}

void PreviewController::showCurrentItem()
{
    // Cleared first, so a vanished data source or an out-of-range index leaves nothing shown.
    m_shownURL.reset();
    m_readable = false;
    auto dataSource = m_dataSource.lock();
    if (!dataSource || m_index < 0 || m_index >= dataSource->numberOfPreviewItems(*this))
        return;
    std::string url = dataSource->previewItemURL(*this, m_index);
    constexpr std::string_view kFileScheme = "file://";
    std::string path = url.rfind(kFileScheme, 0) == 0 ? url.substr(kFileScheme.size()) : url;
    m_shownURL = std::move(url);
    std::error_code error;
    m_readable = std::filesystem::is_regular_file(path, error) && std::ifstream(path, std::ios::binary).good();
}

}
