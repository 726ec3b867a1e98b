#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/geometry.h"
#include "kit/foundation/value.h"

class Delivery;
class HVFileListModel;

namespace kit::ui {
class View;
}

// Puts the share-link handlers into the action controller's tables: the named action
// "createLink:" and the codes 2402 to 2405 of the share-link pages. Also registers those pages
// and hands the share manager to the start-up as the messaging kit's delegate.
void HVRegisterShareLinks();

// The share-link operations of the action controller, which the handlers use.
namespace HVDelivery {

// The rights letters of a permission mask, in the order r (download), w (upload), p (preview).
std::string deliveryMoleWithAccessMode(std::int32_t mask);

// Creates the item's link and hands `result` the new link; then renews the snapshot of every
// favourite of the same item. A refusal shows the server's message and calls nothing.
void createDeliveryPathType(const std::shared_ptr<HVFileListModel>& file, const kit::Value& expired,
    const kit::Value& description, const kit::Value& mode, const kit::Value& password, bool isCheckedWatermark,
    std::function<void(const std::shared_ptr<Delivery>&)> result);

// The favourites whose snapshot names `neid` get a fresh snapshot of the item.
void checkBookmarkNeid(const kit::Value& neid, const std::shared_ptr<HVFileListModel>& file);

// The share-link popover for `delivery`, anchored at `rect` of `inView`.
void showDeliveryViewFromRect(kit::Rect rect, const std::shared_ptr<kit::ui::View>& inView,
    unsigned permittedArrowDirections, const std::shared_ptr<HVFileListModel>& file,
    const std::shared_ptr<Delivery>& delivery);

}
