#pragma once

#include <memory>
#include <string>

#include "kit/foundation/value.h"
#include "kit/ui/view_controller.h"

namespace kit::media {

class PreviewController;

class PreviewControllerDataSource {
public:
    virtual ~PreviewControllerDataSource() = default;
    virtual long numberOfPreviewItems(PreviewController&) = 0;
    // The item's file URL ("file:///...") or path.
    virtual std::string previewItemURL(PreviewController&, long index) = 0;
};

// The document previewer. Nothing is rendered: the controller asks its data source for the
// current item when its view loads and on each reload, and keeps which file it shows and
// whether that file could be read, for tests to check.
class PreviewController final : public ui::ViewController {
public:
    static std::shared_ptr<PreviewController> create();

    std::string className() const override { return "PreviewController"; }

    void setDataSource(std::weak_ptr<PreviewControllerDataSource> dataSource) { m_dataSource = std::move(dataSource); }

    void reloadData();
    long currentPreviewItemIndex() const { return m_index; }
    void setCurrentPreviewItemIndex(long index);

    // The file shown (nothing before the view loads, or when the data source has no item at
    // the current index), and whether it exists and can be read.
    const Text& shownURL() const { return m_shownURL; }
    bool isShownItemReadable() const { return m_readable; }
    int reloadCount() const { return m_reloads; }

    void viewDidLoad() override;

    PreviewController() = default; // use create()

private:
    void showCurrentItem();

    std::weak_ptr<PreviewControllerDataSource> m_dataSource;
    long m_index { 0 };
    Text m_shownURL;
    bool m_readable { false };
    int m_reloads { 0 };
};

}
