#pragma once

#include <memory>

#include "kit/foundation/class_registry.h"
#include "kit/foundation/object.h"

class HVFileListModel;

namespace kit::ui {
class View;
}

// The owner of a record's pop-up operation list. The list does favourites, move and copy
// itself and then tells its owner; rename, versions, cancelling a share link and delete are
// left to the owner. Every notice is optional: the answer says whether the owner took it.
class PopOperationViewDelegate {
public:
    virtual ~PopOperationViewDelegate() = default;
    virtual bool popCollect(const std::shared_ptr<HVFileListModel>&) { return false; }
    virtual bool popMove(const std::shared_ptr<HVFileListModel>&) { return false; }
    virtual bool popCopy(const std::shared_ptr<HVFileListModel>&) { return false; }
    virtual bool popReName(const std::shared_ptr<HVFileListModel>&) { return false; }
    virtual bool popHistoryVesion(const std::shared_ptr<HVFileListModel>&) { return false; }
    virtual bool popCancelShare(const std::shared_ptr<HVFileListModel>&) { return false; }
    // The user closed the list by touching outside it.
    virtual bool popDismiss() { return false; }
    virtual bool popDelete() { return false; }
    virtual bool callBack() { return false; }
};

// The pop-up operation list as the screens that open it see it. It is made by class name
// ("HVPopOperationViewController"), so the file list reaches it without including the layer
// that builds it; until that layer has registered it, create() answers nullptr and nothing
// opens.
class HVPopOperationView {
public:
    static constexpr const char* kClassName = "HVPopOperationViewController";

    virtual ~HVPopOperationView() = default;

    static std::shared_ptr<HVPopOperationView> create() { return kit::ClassRegistry::createAs<HVPopOperationView>(kClassName); }

    virtual void setPopOperationViewDelegate(std::weak_ptr<PopOperationViewDelegate> delegate) = 0;
    // Shows the operations `model` offers in the shared popover, pointing at the centre of
    // `anchor` with the given permitted arrow directions.
    virtual void showPopOperationView(const std::shared_ptr<HVFileListModel>& model, const std::shared_ptr<kit::ui::View>& anchor,
        unsigned arrowDirections)
        = 0;
};
