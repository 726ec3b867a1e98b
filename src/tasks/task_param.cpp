/*
 * Builds TaskParam records in three ways: empty, from the stored dictionary form, or with upload
 * and download defaults. It writes them back to that form through setTextWhenSet. Reading takes
 * every property by key, while writing and copying take only subsets. A record read back from its
 * own form therefore lacks whatever was not written.
 */
#include "tasks/task_param.h"

#include <string>

#include "kit/foundation/text_values.h"
#include "tasks/record_fields.h"

std::shared_ptr<TaskParam> TaskParam::createWithAttributes(const kit::Value& attributes)
{
    auto param = create();
    param->initWithAttributes(attributes);
    return param;
}

std::shared_ptr<TaskParam> TaskParam::createUploadTaskParam(bool isDir, const kit::Text& srcPath, const kit::Text& dstPath)
{
    auto param = create();
    param->initWithUploadTaskParam(isDir, srcPath, dstPath);
    return param;
}

std::shared_ptr<TaskParam> TaskParam::createDownloadTaskParam(bool isDir, const kit::Text& srcPath, const kit::Text& dstPath)
{
    auto param = create();
    param->initWithDownloadTaskParam(isDir, srcPath, dstPath);
    return param;
}

std::optional<kit::Dict> TaskParam::attributeMapDictionary() const
{
    kit::Dict map;
    // Ten keys, each mapped to itself; the other properties have no entry.
    for (const char* name : { "direction", "src_path", "dst_path", "sync_id", "overwrite", "is_dir", "encryption",
             "block_size", "max_thread_size", "user_oper_type" })
        map.set(name, name);
    return map;
}

void TaskParam::initWithAttributes(const kit::Value& attributes)
{
    // Anything but a dictionary leaves the record as it was.
    const kit::Dict* dictionary = attributes.dict();
    if (!dictionary)
        return;
    auto text = [&](const char* key) { return hv_model::toText(dictionary->get(key)); };
    auto number = [&](const char* key) { return kit::intValue(dictionary->get(key)); };
    // The three readers match the property kinds: Text, Int and Integer.
    auto wide = [&](const char* key) { return kit::integerValue(dictionary->get(key)); };
    m_is_dir = kit::boolValue(dictionary->get("is_dir"));
    m_direction = number("direction");
    m_sync_id = text("sync_id");
    m_src_path = text("src_path");
    m_dst_path = text("dst_path");
    m_dst_path_type = text("dst_path_type");
    m_src_path_type = text("src_path_type");
    m_src_from = text("src_from");
    m_dst_from = text("dst_from");
    m_src_prefix_neid = text("src_prefix_neid");
    m_dst_prefix_neid = text("dst_prefix_neid");
    m_user_oper_type = number("user_oper_type");
    m_base_path = text("base_path");
    m_priority_level = number("priority_level");
    m_overwrite = number("overwrite");
    m_encryption = number("encryption");
    m_password = text("password");
    m_max_thread_size = wide("max_thread_size");
    // Read as 64-bit values, the width of the Integer properties.
    m_block_size = wide("block_size");
    m_rev = text("rev");
}

void TaskParam::initWithUploadTaskParam(bool isDir, const kit::Text& srcPath, const kit::Text& dstPath)
{
    m_is_dir = isDir;
    m_src_path = srcPath;
    m_dst_path = dstPath;
    // Upload defaults: direction 0, overwrite 1, priority 100, five threads and blocks of 4194304
    // bytes (4 MiB).
    m_direction = 0;
    m_overwrite = 1;
    m_priority_level = 100;
    m_encryption = 0;
    m_block_size = kUploadBlockSize;
    m_max_thread_size = 5;
    m_user_oper_type = 0;
}

void TaskParam::initWithDownloadTaskParam(bool isDir, const kit::Text& srcPath, const kit::Text& dstPath)
{
    // Download takes the upload defaults but sets direction 1 and blocks of 131072 bytes (128
    // KiB), so a default added to the upload setup applies to downloads too.
    initWithUploadTaskParam(isDir, srcPath, dstPath);
    m_direction = 1;
    m_block_size = kDownloadBlockSize;
}

std::shared_ptr<TaskParam> TaskParam::copy() const
{
    // Starting from create() leaves the fields not copied below nil or 0.
    auto other = create();
    other->m_is_dir = m_is_dir;
    other->m_direction = m_direction;
    other->m_src_path = m_src_path;
    other->m_dst_path = m_dst_path;
    other->m_overwrite = m_overwrite;
    other->m_priority_level = m_priority_level;
    other->m_encryption = m_encryption;
    other->m_block_size = m_block_size;
    other->m_max_thread_size = m_max_thread_size;
    other->m_user_oper_type = m_user_oper_type;
    other->m_src_path_type = m_src_path_type;
    other->m_src_from = m_src_from;
    other->m_src_prefix_neid = m_src_prefix_neid;
    other->m_dst_path_type = m_dst_path_type;
    other->m_dst_from = m_dst_from;
    other->m_dst_prefix_neid = m_dst_prefix_neid;
    return other;
}

// priority_level, base_path and password are read by initWithAttributes but not written here, so a
// record restored from this form does not get them back from it.
kit::Dict TaskParam::objectToDictionary() const
{
    kit::Dict dictionary;
    setTextWhenSet(dictionary, "src_path", m_src_path);
    setTextWhenSet(dictionary, "src_path_type", m_src_path_type);
    setTextWhenSet(dictionary, "src_from", m_src_from);
    setTextWhenSet(dictionary, "src_prefix_neid", m_src_prefix_neid);
    setTextWhenSet(dictionary, "dst_path", m_dst_path);
    setTextWhenSet(dictionary, "dst_path_type", m_dst_path_type);
    setTextWhenSet(dictionary, "dst_from", m_dst_from);
    setTextWhenSet(dictionary, "dst_prefix_neid", m_dst_prefix_neid);
    setTextWhenSet(dictionary, "sync_id", m_sync_id);
    setTextWhenSet(dictionary, "rev", m_rev);
    // Numbers go out as decimal text, e.g. a block size of 4194304 as "4194304"; is_dir goes out
    // as "1" or "0".
    dictionary.set("direction", std::to_string(m_direction));
    dictionary.set("overwrite", std::to_string(m_overwrite));
    dictionary.set("is_dir", std::string(m_is_dir ? "1" : "0"));
    dictionary.set("encryption", std::to_string(m_encryption));
    dictionary.set("user_oper_type", std::to_string(m_user_oper_type));
    dictionary.set("block_size", std::to_string(m_block_size));
    dictionary.set("max_thread_size", std::to_string(m_max_thread_size));
    return dictionary;
}
