#include "store/hv_task_info.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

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

// Digits of the longest number of a record (a 64-bit one with its sign).
constexpr std::size_t kMaxNumberDigits = 20;

// Whether kit's JSON escaping would write the text as it is: printable ASCII (so valid UTF-8)
// without a quote or a backslash. Eight bytes at a time: the paths of a record are most of it.
bool isPlainJsonText(std::string_view text)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    // A byte of `word` (each below 0x80) less than n, for n up to 0x80.
    auto hasByteBelow = [](std::uint64_t word, std::uint64_t n) { return (word - kOnes * n) & ~word & kHighBits; };
    auto hasByte = [&](std::uint64_t word, char c) { return hasByteBelow(word ^ (kOnes * static_cast<unsigned char>(c)), 1); };
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if ((word & kHighBits) || hasByteBelow(word, 0x20) || hasByte(word, '"') || hasByte(word, '\\'))
            return false;
    }
    for (char c : text.substr(at)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\')
            return false;
    }
    return true;
}

// A block map entry as the record text has it, padded to 16 bytes so that it is copied in one
// move of a known size (the buffer keeps that much room at its end); the leading comma is
// left out for the first entry.
constexpr char kDoneEntry[16] = ",\n    true";
constexpr char kOutstandingEntry[16] = ",\n    false";
constexpr std::size_t kDoneLength = std::string_view(kDoneEntry).size();
constexpr std::size_t kOutstandingLength = std::string_view(kOutstandingEntry).size();
constexpr std::size_t kEntrySlack = sizeof kDoneEntry;

// The record text's parts counted: the buffer it is written into is this large.
struct RecordMeasure {
    std::size_t size { 0 };
    void put(std::string_view part) { size += part.size(); }
    void number(auto) { size += kMaxNumberDigits; }
    void bits(const kit::Array& entries) { size += entries.size() * kOutstandingLength + kEntrySlack; }
};

// The record text's parts written into a buffer that RecordMeasure sized.
struct RecordWriter {
    char* at;
    void put(std::string_view part)
    {
        if (part.empty())
            return; // an empty view may have no address, which memcpy must not be given
        std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    void number(auto value) { at = std::to_chars(at, at + kMaxNumberDigits, value).ptr; }
    void bits(const kit::Array& entries)
    {
        bool first = true;
        for (const auto& entry : entries) {
            // Entries are booleans but for rows read back from older texts ("0", 1 ...).
            const auto flag = entry.boolean();
            const bool done = flag ? *flag : kit::boolValue(entry);
            const char* part = done ? kDoneEntry : kOutstandingEntry;
            const std::size_t length = done ? kDoneLength : kOutstandingLength;
            if (first) {
                std::memcpy(at, part + 1, sizeof kDoneEntry - 1);
                at += length - 1;
                first = false;
            } else {
                std::memcpy(at, part, sizeof kDoneEntry);
                at += length;
            }
        }
    }
};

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
    // and numbers need no escaping; a text that is printable ASCII without quote or backslash
    // (paths and ids, nearly always) is copied as it is, any other goes through kit's escaping.
    // The parts are first measured (numbers at their largest), then written once into a
    // buffer of that size.
    const std::string_view texts[] = { viewOrEmpty(path), viewOrEmpty(downloadPath), viewOrEmpty(localPath),
        viewOrEmpty(path_type), viewOrEmpty(from), viewOrEmpty(prefix_neid), viewOrEmpty(neid), viewOrEmpty(rev),
        viewOrEmpty(fileHash), viewOrEmpty(parentTaskId) };
    std::string escaped[std::size(texts)]; // quoted and escaped, for the texts that need it
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (!isPlainJsonText(texts[i]))
            kit::appendJsonString(escaped[i], texts[i]);
    }

    auto emit = [&](auto& sink) {
        auto number = [&](std::string_view keyPart, auto value) {
            sink.put(keyPart);
            sink.put("\"");
            sink.number(value);
            sink.put("\"");
        };
        auto text = [&](std::string_view keyPart, std::size_t index) {
            sink.put(keyPart);
            if (!escaped[index].empty()) {
                sink.put(escaped[index]);
                return;
            }
            sink.put("\"");
            sink.put(texts[index]);
            sink.put("\"");
        };
        number("{\n  \"direction\" : ", static_cast<std::uint32_t>(direction));
        number(",\n  \"fileSize\" : ", fileSize);
        number(",\n  \"total_transferred_bytes\" : ", total_transferred_bytes);
        text(",\n  \"path\" : ", 0);
        text(",\n  \"downloadPath\" : ", 1);
        text(",\n  \"localPath\" : ", 2);
        text(",\n  \"path_type\" : ", 3);
        text(",\n  \"from\" : ", 4);
        text(",\n  \"prefix_neid\" : ", 5);
        text(",\n  \"neid\" : ", 6);
        text(",\n  \"rev\" : ", 7);
        number(",\n  \"overwrite\" : ", static_cast<std::uint32_t>(overwrite));
        number(",\n  \"block_size\" : ", block_size);
        number(",\n  \"task_state\" : ", static_cast<std::uint32_t>(task_state));
        sink.put(isDir ? ",\n  \"isDir\" : true" : ",\n  \"isDir\" : false");
        text(",\n  \"fileHash\" : ", 8);
        text(",\n  \"parentTaskId\" : ", 9);
        sink.put(",\n  \"subFileHashArray\" : \"\"");
        if (fileBits) {
            sink.put(",\n  \"fileBits\" : [");
            sink.bits(fileBits->array());
            if (!fileBits->array().empty())
                sink.put("\n  ");
            sink.put("]");
        }
        sink.put("\n}");
    };

    RecordMeasure measure;
    emit(measure);

    std::string out(measure.size, '\0');
    RecordWriter writer { out.data() };
    emit(writer);
    out.resize(static_cast<std::size_t>(writer.at - out.data()));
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
