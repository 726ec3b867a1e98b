/*
 * Works out which localized operation labels a file record shows on its toolbar and in its
 * overflow list. Every public getter runs compute, which writes both lists and the type into
 * members of the one shared instance and then returns one of them. A result therefore reflects
 * only the latest call. compute starts from full lists and strips items by access mask, version
 * row, offline state and delivery code. It then applies the top-level helper rules to shallow
 * paths and finally moves list items into free bar slots ahead of "More". Items are compared by
 * their translated text.
 */
#include "core/record/hv_operation_privilege.h"

#include <algorithm>
#include <string_view>

#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_privilege.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/text_values.h"

namespace {

using Model = std::shared_ptr<HVFileListModel>;
namespace Key = HVOperationItemKey;

std::string text(const char* key)
{
    return HVUnity::getLocalizedString(key);
}

bool contains(const HVOperationItems& items, const std::string& item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

void remove(HVOperationItems& items, const std::string& item)
{
    // Erases every occurrence, not just the first.
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
}

// Components as the platform splits a path: a leading "/" is one, each name one, and a
// trailing "/" one more; repeated slashes add nothing.
std::size_t pathComponentCount(const kit::Text& path)
{
    // Examples: "/" counts 1, "/a" counts 2, "/a/b" counts 3, and "/a/" counts 3 because of the
    // trailing slash. An unset or empty path counts 0.
    if (!path || path->empty())
        return 0;
    std::string_view rest = *path;
    std::size_t count = rest.front() == '/' ? 1 : 0;
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos)
            end = rest.size();
        if (end > start)
            ++count;
        start = end + 1;
    }
    if (rest.size() > 1 && rest.back() == '/')
        ++count;
    return count;
}

}

std::shared_ptr<HVOperationPrivilege> HVOperationPrivilege::OperationPrivilegeInstance()
{
    // The function-local static is built once; every caller shares this instance and its two
    // member lists.
    static const std::shared_ptr<HVOperationPrivilege> instance = std::make_shared<HVOperationPrivilege>();
    return instance;
}

HVOperationItems HVOperationPrivilege::getOperationBarItems(const Model& model, std::int64_t type)
{
    // Both lists are recomputed, but only a copy of the bar is returned.
    doPrivilege(model, type);
    return m_operationBarArray;
}

HVOperationItems HVOperationPrivilege::getOperationTableItems(const Model& model, std::int64_t type)
{
    doPrivilege(model, type);
    return m_operationTableArray;
}

HVOperationItems HVOperationPrivilege::getPortraitOperationBarItems(const Model& model, std::int64_t type)
{
    doPortraitPrivilege(model, type);
    return m_operationBarArray;
}

HVOperationItems HVOperationPrivilege::getPortraitOperationTableItems(const Model& model, std::int64_t type)
{
    doPortraitPrivilege(model, type);
    return m_operationTableArray;
}

HVOperationItems HVOperationPrivilege::getAllPrivileges(const Model& model)
{
    // Uses type 0 in landscape: bar items first, then list items.
    doPrivilege(model, 0);
    HVOperationItems all = m_operationBarArray;
    all.insert(all.end(), m_operationTableArray.begin(), m_operationTableArray.end());
    return all;
}

bool HVOperationPrivilege::isShowShare(const Model& model) const
{
    if (!model)
        return false;
    std::int32_t mask = kit::intValue(model->access_mode());
    // True for a folder with the upload-link right, or for any record whose mask grants a
    // download-link or upload-link right.
    return canCreateUploadLink(model->access_mode(), model->isDir()) || HVPrivilege::canCreateDownloadLink(mask)
        || HVPrivilege::canCreateUploadLink(mask);
}

bool HVOperationPrivilege::canCreateUploadLink(const kit::Text& accessMode, bool isDir) const
{
    return isDir && HVPrivilege::canCreateUploadLink(kit::intValue(accessMode));
}

void HVOperationPrivilege::doPrivilege(const Model& model, std::int64_t type)
{
    compute(model, type, false);
}

void HVOperationPrivilege::doPortraitPrivilege(const Model& model, std::int64_t type)
{
    compute(model, type, true);
}

void HVOperationPrivilege::removeEverywhere(const char* key)
{
    std::string item = text(key);
    remove(m_operationBarArray, item);
    remove(m_operationTableArray, item);
}

void HVOperationPrivilege::compute(const Model& given, std::int64_t type, bool portrait)
{
    // A missing record reads as an empty one: no rights, no marks.
    const Model model = given ? given : HVFileListModel::create();
    // The access_mode text read as an integer bitmask that HVPrivilege tests.
    const std::int32_t mask = kit::intValue(model->access_mode());
    const bool hasVersion = model->version().has_value();
    const bool offline = model->fileState() == HVFileStateOffline;

    // Stored before the slot count below reads it.
    m_currentType = type;

    HVOperationItems bar;
    // Type 1 leaves out "Open in", giving a four-slot bar; every other type has five slots.
    if (type == 1)
        bar = { text(Key::kShare), text(Key::kDownload), text(Key::kDelete), text(Key::kMore) };
    else
        bar = { text(Key::kShare), text(Key::kOpenIn), text(Key::kDownload), text(Key::kDelete), text(Key::kMore) };

    HVOperationItems list;
    // Portrait lists never offer Cancel link, Versions or Make current.
    if (!portrait)
        list.push_back(text(Key::kCancelLink));
    for (const char* key : { Key::kFavorite, Key::kMove, Key::kCopy, Key::kRename })
        list.push_back(text(key));
    // Versions is offered only from rev_index 2 upward.
    if (!portrait && model->rev_index() >= 2)
        list.push_back(text(Key::kVersions));
    if (!portrait && hasVersion)
        list.push_back(text(Key::kMakeCurrent));

    // The bar.
    if (!HVPrivilege::canDownload(mask)) {
        remove(bar, text(Key::kDownload));
        remove(bar, text(Key::kOpenIn));
    }
    // An offline copy never shows Delete, whatever the mask allows.
    if (!HVPrivilege::canDelete(mask) || offline)
        remove(bar, text(Key::kDelete));
    if (!isShowShare(model) || hasVersion)
        remove(bar, text(Key::kShare));

    // The list. A version row or an offline copy is not renamed, copied or moved.
    if (hasVersion)
        remove(list, text(Key::kFavorite));
    const bool editable = !hasVersion && !offline;
    if (!(editable && HVPrivilege::canRename(mask)))
        remove(list, text(Key::kRename));
    if (!(editable && HVPrivilege::canCopy(mask)))
        remove(list, text(Key::kCopy));
    if (!(editable && HVPrivilege::canMove(mask)))
        remove(list, text(Key::kMove));
    // Cancel link survives only when HVUtil::IsEmpty finds a delivery code.
    if (HVUtil::IsEmpty(kit::Value(model->delivery_code())))
        remove(list, text(Key::kCancelLink));

    // Swapped in place, so Unfavourite keeps Favourite's position.
    auto favorite = std::find(list.begin(), list.end(), text(Key::kFavorite));
    if (favorite != list.end() && kit::boolValue(model->is_bookmark()))
        *favorite = text(Key::kUnfavorite);

    // Stored first because removeEverywhere works on the member lists.
    m_operationBarArray = std::move(bar);
    m_operationTableArray = std::move(list);

    // Items of a space root and of the folders directly inside it follow the top-level rules.
    if (pathComponentCount(model->fileName()) < 3) {
        if (!HVPriviligeHelper::canMoveWithModel(model))
            removeEverywhere(Key::kMove);
        if (!HVPriviligeHelper::canCopyWithModel(model))
            removeEverywhere(Key::kCopy);
        if (!HVPriviligeHelper::canDeleteWithModel(model))
            removeEverywhere(Key::kDelete);
        if (!HVPriviligeHelper::canRenameWithModel(model))
            removeEverywhere(Key::kRename);
    }

    // Fill the bar's free slots from the list, before "More"; a share link is cancelled only
    // from the list.
    const std::int64_t slots = m_currentType == 1 ? 4 : 5;
    const std::string more = text(Key::kMore);
    const std::string cancelLink = text(Key::kCancelLink);
    // Example: type 0 with no download right leaves the bar as {Share, Delete, More} and the list
    // as {Favorite, Move, Copy, Rename}. The two free slots take Favorite and Move, giving {Share,
    // Delete, Favorite, Move, More} and a list of {Copy, Rename}.
    for (std::int64_t free = slots - static_cast<std::int64_t>(m_operationBarArray.size()); free > 0; --free) {
        if (m_operationTableArray.empty())
            break;
        auto next = std::find_if(m_operationTableArray.begin(), m_operationTableArray.end(),
            [&](const std::string& item) { return item != cancelLink; });
        // When only Cancel link is left, the slot is used up without moving anything, so the loop
        // still ends.
        if (next == m_operationTableArray.end())
            continue;
        // New items go before the last bar entry, which is "More" at this point.
        auto at = m_operationBarArray.empty() ? m_operationBarArray.begin() : m_operationBarArray.end() - 1;
        m_operationBarArray.insert(at, *next);
        m_operationTableArray.erase(next);
    }
    if (m_operationTableArray.empty())
        remove(m_operationBarArray, more);

    // A full portrait bar gives up Delete, and Delete becomes the first list item. For example,
    // {Share, Open in, Download, Delete, More} becomes four items.
    if (portrait && m_operationBarArray.size() == 5 && contains(m_operationBarArray, text(Key::kDelete))) {
        remove(m_operationBarArray, text(Key::kDelete));
        m_operationTableArray.insert(m_operationTableArray.begin(), text(Key::kDelete));
    }
}
