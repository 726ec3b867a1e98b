/*
 * Builds the shared file/folder record from server entries or plain dictionaries, and derives its
 * display values (type, icon, formatted size, lock id, origin) fresh on every read. Both entry
 * converters run the same field mapping in fillFromEntry and differ only in the rule passed in for
 * reading the isDir and isShared flags. Children sit in one shared mutable list. childRecords
 * reads that list back as records, and recordListFromValue decides what a value assigned to it
 * becomes. copy moves values getter to setter through the property table, so derived values arrive
 * in the copy as stored ones.
 */
#include "core/record/hv_file_list_model.h"

#include "api/records/server_records.h"
#include "core/helpers/string_helpers.h"
#include "core/interface/hv_unity_file_types.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "kit/foundation/text_values.h"

// Record property to server key. "path" feeds both fileName and filePath, and "bytes" feeds both
// fileSize and file_bytes.
std::optional<kit::Dict> HVFileListModel::attributeMapDictionary() const
{
    return kit::Dict { { "fileName", "path" }, { "filePath", "path" }, { "isDir", "is_dir" }, { "createTime", "modified" },
        { "fileSize", "bytes" }, { "file_bytes", "bytes" } };
}

kit::Text HVFileListModel::fileType() const
{
    // Folders are tested in a fixed order: dir_type 2 or 4 first, then a non-zero team id, then
    // the shared flag. A shared team folder therefore reads "team".
    if (m_isDir) {
        if (m_dir_type == kit::Value(2))
            return "clouds";
        if (m_dir_type == kit::Value(4))
            return "cloud";
        // An unset team id counts as 0.
        if (kit::intValue(m_team_id) != 0)
            return "team";
        if (m_is_Shared)
            return "share";
        return "file";
    }
    // Files give the extension HVUnity::pathExtensionOf returns. A file without a name gives "",
    // and a name with no extension gives "other".
    if (!m_fileName)
        return "";
    std::string extension = HVUnity::pathExtensionOf(m_fileName);
    return extension.empty() ? "other" : extension;
}

kit::Text HVFileListModel::fileIcon() const
{
    std::string icon;
    // An image name wins outright. Otherwise the icon base comes from the computed fileType plus
    // "_80.png", with "other_80.png" when no base is found.
    if (HVUnity::isImageType(m_fileName)) {
        icon = "pic_80.png";
    } else if (kit::Text base = HVUnity::getImageUrl(fileType())) {
        icon = *base + "_80.png";
    } else {
        icon = "other_80.png";
    }
    // The "/" rows built by homePageModel get a fixed button per space; a "/" row with any other
    // pathType keeps the computed icon.
    if (m_fileName == "/") {
        if (m_pathType == "ent")
            return "button_ent_default@2x.png";
        if (m_pathType == "self")
            return "button_self_default@2x.png";
        if (m_pathType == "share_out")
            return "button_shareout_default@2x.png";
        if (m_pathType == "share_in")
            return "button_sharein_defaut@2x.png";
    }
    return icon;
}

kit::Text HVFileListModel::userId() const
{
    // Any stored value is ignored; the answer is always the signed-in user's name.
    return HVLoginModel::shardStance()->userName();
}

kit::Text HVFileListModel::lock_uid() const
{
    // A lock id whose integer value is 0 reads as unset.
    return kit::intValue(m_lock_uid) != 0 ? m_lock_uid : std::nullopt;
}

kit::Text HVFileListModel::fileSize() const
{
    if (!m_fileSize)
        return std::nullopt;
    // The stored byte text is formatted on each read, so assigning fileSize stores raw text that
    // this getter never returns as it was stored.
    return HVUnity::fileSizeFormat(m_fileSize);
}

kit::Text HVFileListModel::from() const
{
    return m_from ? m_from : kit::Text("");
}

std::shared_ptr<HVFileListModel> HVFileListModel::copy() const
{
    // A property that lacks a getter or a setter is skipped. A computed getter's answer, such as
    // userId, is stored in the copy, but the copy's getter still recomputes it.
    auto copy = create();
    // Through the table, getter to setter: the copy stores what the getters answer.
    for (const HVModelProperties::Property* property : properties().all()) {
        if (property->get && property->set)
            property->set(*copy, property->get(*this));
    }
    return copy;
}

std::string HVFileListModel::getGuid() const
{
    // Each call makes a new UUID; nothing is stored on the record.
    return hv_stringWithUUID();
}

namespace {

// Exactly "1" as text: a number 1 (or JSON true) reads "1", the text "true" does not.
bool isTextOne(const kit::Value& value)
{
    return kit::describe(value) == "1";
}

void fillFromEntry(HVFileListModel& record, const Entry& entry, bool (*truth)(const kit::Value&))
{
    // `truth` chooses how isDir and isShared are read. is_bookmark stays text, and dir_type is
    // passed on unconverted.
    record.setTeam_id(hv_model::toText(entry.teamId));
    kit::Text path = hv_model::toText(entry.path);
    record.setFileName(path);
    record.setFilePath(std::move(path));
    record.setAccess_mode(hv_model::toText(entry.accessMode));
    record.setFilehash(hv_model::toText(entry.fileHash));
    record.setFileVersion(hv_model::toText(entry.rev));
    record.setRev_index(kit::intValue(entry.rev_index));
    kit::Text bytes = hv_model::toText(entry.bytes);
    record.setFileSize(bytes);
    record.setFile_bytes(std::move(bytes));
    record.setPathType(hv_model::toText(entry.path_type));
    record.setCreateTime(hv_model::toText(entry.modified));
    record.setFrom(hv_model::toText(entry.from));
    record.setPrefix_neid(hv_model::toText(entry.prefix_neid));
    record.setNeid(hv_model::toText(entry.neid));
    record.setDelivery_code(hv_model::toText(entry.deliveryCode));
    record.setIsDir(truth(entry.isDir));
    record.setIs_Shared(truth(entry.isShared));
    record.setIs_bookmark(hv_model::toText(entry.is_bookmark));
    record.setBookmarkId(hv_model::toText(entry.bookmarkId));
    record.setLock_uid(hv_model::toText(entry.lock_uid));
    record.setDir_type(entry.dir_type);
}

bool truthValue(const kit::Value& value)
{
    // Wraps kit::boolValue so that it fits the same function-pointer parameter as isTextOne.
    return kit::boolValue(value);
}

}

std::shared_ptr<HVFileListModel> HVFileListModel::convertFileListModelByEntry(const std::shared_ptr<Entry>& entry)
{
    auto record = create();
    // A null entry yields an empty record rather than null.
    if (entry)
        fillFromEntry(*record, *entry, truthValue);
    return record;
}

std::shared_ptr<HVFileListModel> HVFileListModel::convertEntryToFileListModel(const std::shared_ptr<Entry>& entry)
{
    auto record = create();
    if (!entry)
        return record;
    fillFromEntry(*record, *entry, isTextOne);
    if (entry->entryArray) {
        for (const auto& childEntry : *entry->entryArray) {
            auto child = create();
            // A null child entry still appends an empty record, so the child count always equals
            // the length of entryArray.
            if (childEntry)
                fillFromEntry(*child, *childEntry, isTextOne);
            record->filesArray()->append(child);
        }
    }
    return record;
}

std::shared_ptr<HVFileListModel> HVFileListModel::homePageModel(bool)
{
    auto root = create();
    // Each child has only pathType and fileName "/" set; fileIcon keys on exactly this pair.
    for (const char* space : { "ent", "self", "share_out", "share_in" }) {
        auto child = create();
        child->setPathType(space);
        child->setFileName("/");
        root->filesArray()->append(child);
    }
    return root;
}

std::shared_ptr<HVFileListModel> HVFileListModel::fileListModelWithDictionary(const kit::Value& dictionary)
{
    auto record = create();
    const kit::Value& d = dictionary;
    record->setTeam_id(hv_model::toText(d["teamId"]));
    record->setFileName(hv_model::toText(d["path"]));
    record->setFilePath(hv_model::toText(d["path"]));
    record->setAccess_mode(hv_model::toText(d["accessMode"]));
    // The hash is read from "hash". is_bookmark, bookmarkId and dir_type are not set here, so they
    // stay at their empty defaults.
    record->setFilehash(hv_model::toText(d["hash"]));
    record->setFileVersion(hv_model::toText(d["rev"]));
    record->setRev_index(kit::intValue(d["rev_index"]));
    record->setFileSize(hv_model::toText(d["bytes"]));
    record->setFile_bytes(hv_model::toText(d["bytes"]));
    record->setPathType(hv_model::toText(d["path_type"]));
    record->setCreateTime(hv_model::toText(d["modified"]));
    record->setFrom(hv_model::toText(d["from"]));
    record->setPrefix_neid(hv_model::toText(d["prefix_neid"]));
    record->setNeid(hv_model::toText(d["neid"]));
    record->setDelivery_code(hv_model::toText(d["deliveryCode"]));
    record->setIsDir(kit::boolValue(d["isDir"]));
    record->setIs_Shared(kit::boolValue(d["isShared"]));
    record->setLock_uid(hv_model::toText(d["lock_uid"]));
    return record;
}

std::vector<std::shared_ptr<HVFileListModel>> HVFileListModel::childRecords() const
{
    std::vector<std::shared_ptr<HVFileListModel>> children;
    if (!m_filesArray)
        return children;
    for (const kit::Value& item : m_filesArray->array()) {
        // Items that are not HVFileListModel objects are skipped; with no list the result is
        // empty.
        if (auto child = item.objectAs<HVFileListModel>())
            children.push_back(std::move(child));
    }
    return children;
}

std::shared_ptr<kit::MutableArray> HVFileListModel::recordListFromValue(const kit::Value& value)
{
    // A shared list is kept as the same object, so the assigner and the record see the same
    // children. A plain array is copied into a new list.
    if (auto shared = value.objectAs<kit::MutableArray>())
        return shared;
    if (const kit::Array* array = value.array())
        return kit::MutableArray::create(*array);
    return nullptr;
}
