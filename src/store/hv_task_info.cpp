#include "store/hv_task_info.h"

#include <charconv>
#include <string>

#include "kit/foundation/json.h"
#include "kit/foundation/text_values.h"

namespace {

// The items of a list, whether a plain list or a shared one; nullptr for anything else.
const kit::Array* listItems(const kit::Value& value)
{
    if (auto* array = value.array())
        return array;
    if (auto shared = value.objectAs<kit::MutableArray>())
        return &shared->array();
    return nullptr;
}


std::string textOrEmpty(const kit::Text& text)
{
    return text.value_or(std::string());
}

std::string_view viewOrEmpty(const kit::Text& text)
{
    return text ? std::string_view(*text) : std::string_view();
}

// Negative 32-bit values are written as the platform's "%u" writes them.
std::string unsignedText(std::int32_t value)
{
    return std::to_string(static_cast<std::uint32_t>(value));
}

}

std::shared_ptr<HVTaskInfo> HVTaskInfo::createWithAttributes(const kit::Value& attributes)
{
    auto record = create();
    record->initWithAttributes(attributes);
    return record;
}

kit::Value HVTaskInfo::objectOrNilForKey(std::string_view key, const kit::Dict& dictionary)
{
    const auto& value = dictionary.get(key);
    return value.isNothing() ? kit::Value() : value;
}

void HVTaskInfo::initWithAttributes(const kit::Value& attributes)
{
    const kit::Dict* dictionary = attributes.dict();
    std::shared_ptr<kit::MutableDict> shared;
    if (!dictionary) {
        shared = attributes.objectAs<kit::MutableDict>();
        if (!shared)
            return;
        dictionary = &shared->dict();
    }
    auto get = [&](std::string_view key) { return objectOrNilForKey(key, *dictionary); };

    direction = static_cast<HVTransferDirection>(kit::intValue(get("direction")));
    fileSize = kit::integerValue(get("fileSize"));
    total_transferred_bytes = kit::integerValue(get("total_transferred_bytes"));
    path = kit::textOrNumberText(get("path"));
    downloadPath = kit::textOrNumberText(get("downloadPath"));
    localPath = kit::textOrNumberText(get("localPath"));
    path_type = kit::textOrNumberText(get("path_type"));
    from = kit::textOrNumberText(get("from"));
    prefix_neid = kit::textOrNumberText(get("prefix_neid"));
    neid = kit::textOrNumberText(get("neid"));
    rev = kit::textOrNumberText(get("rev"));
    overwrite = kit::intValue(get("overwrite"));
    block_size = kit::integerValue(get("block_size"));
    task_state = static_cast<HVTaskState>(kit::intValue(get("task_state")));
    isDir = kit::boolValue(get("isDir"));
    fileHash = kit::textOrNumberText(get("fileHash"));
    parentTaskId = kit::textOrNumberText(get("parentTaskId"));

    auto hashes = get("subFileHashArray");
    if (auto* items = listItems(hashes))
        subFileHashArray = kit::MutableArray::create(*items);
    auto bits = get("fileBits");
    if (auto* items = listItems(bits))
        fileBits = kit::MutableArray::create(*items);
}

kit::Dict HVTaskInfo::objectToDictionary() const
{
    kit::Dict dictionary;
    dictionary.set("direction", unsignedText(direction));
    dictionary.set("fileSize", std::to_string(fileSize));
    dictionary.set("total_transferred_bytes", std::to_string(total_transferred_bytes));
    dictionary.set("path", textOrEmpty(path));
    dictionary.set("downloadPath", textOrEmpty(downloadPath));
    dictionary.set("localPath", textOrEmpty(localPath));
    dictionary.set("path_type", textOrEmpty(path_type));
    dictionary.set("from", textOrEmpty(from));
    dictionary.set("prefix_neid", textOrEmpty(prefix_neid));
    dictionary.set("neid", textOrEmpty(neid));
    dictionary.set("rev", textOrEmpty(rev));
    dictionary.set("overwrite", unsignedText(overwrite));
    dictionary.set("block_size", std::to_string(block_size));
    dictionary.set("task_state", unsignedText(task_state));
    dictionary.set("isDir", isDir);
    dictionary.set("fileHash", textOrEmpty(fileHash));
    dictionary.set("parentTaskId", textOrEmpty(parentTaskId));
    if (subFileHashArray)
        dictionary.set("subFileHashArray", subFileHashArray->array());
    else
        dictionary.set("subFileHashArray", "");
    if (fileBits) {
        // Flags as JSON booleans, whatever form an entry came back in ("0", 1, false ...).
        kit::Array bits;
        for (const auto& bit : fileBits->array())
            bits.append(kit::boolValue(bit));
        dictionary.set("fileBits", std::move(bits));
    }
    return dictionary;
}

std::string HVTaskInfo::jsonText() const
{
    // Every value of the form is text, a bool or a list of them, which JSON always carries
    // (text that is not UTF-8 is mended on the way). A hash list may hold anything: such a
    // record goes the general way.
    if (subFileHashArray)
        return kit::toJson(objectToDictionary(), true).valueOr("{}");

    // The engine writes the record at every progress report, so it is written straight from
    // the fields: the same text as the general way, without the dictionary in between. Keys
    // and numbers need no escaping.
    std::string out;
    std::size_t blocks = fileBits ? fileBits->array().size() : 0;
    out.reserve(640 + 12 * blocks);
    auto text = [&](std::string_view keyPart, std::string_view value) {
        out += keyPart;
        kit::appendJsonString(out, value);
    };
    auto number = [&](std::string_view keyPart, auto value) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out += keyPart;
        out += '"';
        out.append(digits, end);
        out += '"';
    };
    number("{\n  \"direction\" : ", static_cast<std::uint32_t>(direction));
    number(",\n  \"fileSize\" : ", fileSize);
    number(",\n  \"total_transferred_bytes\" : ", total_transferred_bytes);
    text(",\n  \"path\" : ", viewOrEmpty(path));
    text(",\n  \"downloadPath\" : ", viewOrEmpty(downloadPath));
    text(",\n  \"localPath\" : ", viewOrEmpty(localPath));
    text(",\n  \"path_type\" : ", viewOrEmpty(path_type));
    text(",\n  \"from\" : ", viewOrEmpty(from));
    text(",\n  \"prefix_neid\" : ", viewOrEmpty(prefix_neid));
    text(",\n  \"neid\" : ", viewOrEmpty(neid));
    text(",\n  \"rev\" : ", viewOrEmpty(rev));
    number(",\n  \"overwrite\" : ", static_cast<std::uint32_t>(overwrite));
    number(",\n  \"block_size\" : ", block_size);
    number(",\n  \"task_state\" : ", static_cast<std::uint32_t>(task_state));
    out += isDir ? ",\n  \"isDir\" : true" : ",\n  \"isDir\" : false";
    text(",\n  \"fileHash\" : ", viewOrEmpty(fileHash));
    text(",\n  \"parentTaskId\" : ", viewOrEmpty(parentTaskId));
    out += ",\n  \"subFileHashArray\" : \"\"";
    if (fileBits) {
        out += ",\n  \"fileBits\" : [";
        bool firstBit = true;
        for (const auto& bit : fileBits->array()) {
            out += firstBit ? "\n    " : ",\n    ";
            firstBit = false;
            out += kit::boolValue(bit) ? "true" : "false";
        }
        if (!firstBit)
            out += "\n  ";
        out += ']';
    }
    out += "\n}";
    return out;
}

std::shared_ptr<HVTaskInfo> HVTaskInfo::createWithJsonText(const kit::Text& text)
{
    auto record = create();
    if (!text)
        return record;
    auto parsed = kit::parseJson(*text);
    if (parsed)
        record->initWithAttributes(parsed.value());
    return record;
}

std::shared_ptr<HVTaskInfo> HVTaskInfo::mutableCopy() const
{
    auto copy = create();
    copy->taskId = taskId;
    copy->direction = direction;
    copy->fileSize = fileSize;
    copy->total_transferred_bytes = total_transferred_bytes;
    copy->path = path;
    copy->downloadPath = downloadPath;
    copy->localPath = localPath;
    copy->path_type = path_type;
    copy->from = from;
    copy->prefix_neid = prefix_neid;
    copy->neid = neid;
    copy->rev = rev;
    copy->overwrite = overwrite;
    copy->block_size = block_size;
    copy->task_state = task_state;
    copy->fileBits = fileBits;
    copy->parentTaskId = parentTaskId;
    copy->currentTransferbytes = currentTransferbytes;
    copy->isDir = isDir;
    copy->fileHash = fileHash;
    copy->subFileHashArray = subFileHashArray;
    return copy;
}

void HVTaskInfo::addSubFileHash(const kit::Value& hash)
{
    auto* text = hash.text();
    if (!text || text->empty())
        return;
    if (!subFileHashArray)
        subFileHashArray = kit::MutableArray::create();
    if (!subFileHashArray->array().contains(hash))
        subFileHashArray->append(hash);
}

void HVTaskInfo::removesubFileHash(const kit::Value& hash)
{
    if (!subFileHashArray)
        return;
    auto& items = subFileHashArray->array();
    if (auto index = items.indexOf(hash))
        items.removeAt(*index);
}
