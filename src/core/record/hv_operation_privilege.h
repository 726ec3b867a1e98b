#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

class HVFileListModel;

// Operation items are the localized texts of these keys; callers map a tapped text back to its
// operation by the same lookups (HVUnity::getLocalizedString).
namespace HVOperationItemKey {
inline constexpr const char* kShare = "share it";
inline constexpr const char* kOpenIn = "turn on";
inline constexpr const char* kDownload = "download";
inline constexpr const char* kDelete = "delete";
inline constexpr const char* kMore = "More";
inline constexpr const char* kCancelLink = "Cancel Link";
inline constexpr const char* kFavorite = "Favorites";
inline constexpr const char* kUnfavorite = "Unsubscribe";
inline constexpr const char* kMove = "mobile";
inline constexpr const char* kCopy = "copy";
inline constexpr const char* kRename = "Rename";
inline constexpr const char* kVersions = "historic version";
inline constexpr const char* kMakeCurrent = "To the current";
}

using HVOperationItems = std::vector<std::string>;

// Which operations one record offers, split between a short bar (a file row's swipe buttons,
// type 1, four slots; the preview operation bar, type 0, five slots) and the "more" list behind
// the bar's last item. It reads the record only and keeps nothing but the last result, so a
// caller reads its lists before it asks again. Main thread only.
class HVOperationPrivilege final : public kit::Object {
public:
    static std::shared_ptr<HVOperationPrivilege> OperationPrivilegeInstance();

    std::string className() const override { return "HVOperationPrivilege"; }

    HVOperationItems getOperationBarItems(const std::shared_ptr<HVFileListModel>& model, std::int64_t type);
    HVOperationItems getOperationTableItems(const std::shared_ptr<HVFileListModel>& model, std::int64_t type);
    // The same for the portrait preview bar: fewer list items, and a full bar gives up "delete".
    HVOperationItems getPortraitOperationBarItems(const std::shared_ptr<HVFileListModel>& model, std::int64_t type);
    HVOperationItems getPortraitOperationTableItems(const std::shared_ptr<HVFileListModel>& model, std::int64_t type);
    // Type 0: the bar items followed by the list items.
    HVOperationItems getAllPrivileges(const std::shared_ptr<HVFileListModel>& model);

    // Upload link (folders only) or download link allowed by the record's mask.
    bool isShowShare(const std::shared_ptr<HVFileListModel>& model) const;
    bool canCreateUploadLink(const kit::Text& accessMode, bool isDir) const;

    void doPrivilege(const std::shared_ptr<HVFileListModel>& model, std::int64_t type);
    void doPortraitPrivilege(const std::shared_ptr<HVFileListModel>& model, std::int64_t type);

    const HVOperationItems& operationBarArray() const { return m_operationBarArray; }
    const HVOperationItems& operationTableArray() const { return m_operationTableArray; }
    std::int64_t currentType() const { return m_currentType; }

private:
    void compute(const std::shared_ptr<HVFileListModel>& model, std::int64_t type, bool portrait);
    void removeEverywhere(const char* key);

    HVOperationItems m_operationBarArray;
    HVOperationItems m_operationTableArray;
    std::int64_t m_currentType { 0 };
};
