/*
 * Fills the server records declared in server_records.h from decoded JSON values. Each record type
 * has a table that pairs server keys with member pointers, and three fillers share these tables.
 * fillKeyed searches the dictionary for each key. fillKeyedFresh walks the dictionary once and
 * finds each key's field through a static per-type slot table. fillKeyedMember moves single
 * members in while the JSON reader is still parsing. Every stored value passes through
 * decodeInPlace, which turns booleans into 1 or 0. readListingBody builds a listing's child
 * Entries during parsing, and Entry::createWithAttributes then shares those children instead of
 * rebuilding them. NetworkParam takes one mutex for each read and each write of its three texts.
 */
#include "api/records/server_records.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>
#include <utility>

#include "kit/foundation/json.h"
#include "kit/foundation/text_values.h"

namespace {

// A server key and the kit::Value member it fills. The member pointer lets one loop fill any
// record type from its own table.
template<typename Record>
struct KeyedField {
    // Points at a string literal in the tables below, so the key outlives every record and the
    // string_views taken from it.
    const char* key;
    kit::Value Record::*field;
};

// The platform's JSON reader gives true and false as the numbers 1 and 0.
void decodeInPlace(kit::Value& value)
{
    // true becomes 1 and false becomes 0. Every other kind of value, null and absent included, is
    // left as it is.
    if (value.isBool())
        value = kit::Value(*value.boolean() ? 1 : 0);
}

// Takes its argument by value, so the caller's value stays as it was and only the copy is decoded.
kit::Value decoded(kit::Value value)
{
    decodeInPlace(value);
    return value;
}

// Assigns every field in the table whether or not its key is present, so no earlier value
// survives. It costs one dictionary search per field.
template<typename Record, std::size_t N>
void fillKeyed(Record& record, const kit::Dict& attributes, const KeyedField<Record> (&fields)[N])
{
    for (const auto& f : fields)
        record.*(f.field) = decoded(attributes.get(f.key));
}

// The field a key fills, for records filled in one pass over their keys: a listing fills
// 10,000 records this way, and a key looked up field by field cost a search of the dictionary
// per field. A key's length and first character pick a short chain of candidate fields
// (nearly always one), which is quicker than hashing it.
template<typename Record, std::size_t N>
kit::Value Record::*fieldOfKey(std::string_view key, const KeyedField<Record> (&fields)[N])
{
    // Places are stored plus one in a byte, with 0 marking the end of a chain. The largest place
    // stored is therefore 254.
    static_assert(N < 255, "a field's place must fit a byte");
    struct Chains {
        // 16 length buckets times 32 first-character buckets gives 512 slots.
        std::array<std::uint8_t, 16 * 32> first {}; // a slot's first field, plus one (0: none)
        std::array<std::uint8_t, N> next {}; // the slot's next field, plus one
        std::array<std::string_view, N> keys {};
    };
    // The slot is the length modulo 16 times 32, plus the first character's low five bits. For
    // example, "access_mode" (length 11, 'a' = 97, 97 & 31 = 1) lands in slot 353.
    // "has_more_version" (length 16) lands in length bucket 0. An empty key lands in slot 0.
    const auto slotOf = [](std::string_view k) {
        return (k.size() & 15) * 32 + (k.empty() ? 0 : static_cast<unsigned char>(k[0]) & 31);
    };
    // Built once for each Record and N, from the table passed on the first call, so every call for
    // a Record type must pass that same table. The language makes this static's initialisation run
    // once even when the first calls come from several threads.
    static const Chains chains = [&] {
        Chains made;
        // Filled from the last field back, so that each chain runs in the table's order.
        for (std::size_t i = N; i-- > 0;) {
            made.keys[i] = fields[i].key;
            auto& head = made.first[slotOf(made.keys[i])];
            // Pushes the field on the front of its slot's chain. In kEntryFields, "nsid" and
            // "neid" share slot 4*32+14. "neid" (place 19) is pushed first and "nsid" (place 18)
            // then goes in front of it, so the chain reads nsid then neid.
            made.next[i] = head;
            head = static_cast<std::uint8_t>(i + 1);
        }
        return made;
    }();
    // Stored values are places plus one, so i - 1 indexes the arrays and 0 ends the walk.
    for (std::uint8_t i = chains.first[slotOf(key)]; i != 0; i = chains.next[i - 1]) {
        // The whole key is compared, because different keys can share a slot.
        if (key == chains.keys[i - 1])
            return fields[i - 1].field;
    }
    // A key that is not in the table gives a null member pointer, which the callers skip.
    return nullptr;
}

// The same for a record just made (every field absent), in one pass over the dictionary.
template<typename Record, std::size_t N>
void fillKeyedFresh(Record& record, const kit::Dict& attributes, const KeyedField<Record> (&fields)[N])
{
    // Each dictionary key is offered once and unknown keys are ignored. A field whose key is
    // missing keeps the value it was constructed with, which is why this filler is only for fresh
    // records.
    for (const auto& [key, value] : attributes) {
        if (auto field = fieldOfKey(key, fields))
            record.*field = decoded(value);
    }
}

// One member handed over by the reader into a record being filled, its value moved: a
// listing's record takes over the texts the reader made. A repeated key comes again, and its
// later value is the one kept.
template<typename Record, std::size_t N>
void fillKeyedMember(Record& record, std::string_view key, kit::Value& value, const KeyedField<Record> (&fields)[N])
{
    // An unknown key leaves the reader's value untouched. A known one is decoded where it lies and
    // then moved in, which leaves the reader's value moved-from.
    if (auto field = fieldOfKey(key, fields)) {
        decodeInPlace(value);
        record.*field = std::move(value);
    }
}

// Some Entry members differ from their keys: "hash" fills fileHash and "is_team" fills teamId.
// "content" is not here; fillFromAttributes reads it separately.
const KeyedField<Entry> kEntryFields[] = {
    { "access_mode", &Entry::accessMode },
    { "action", &Entry::action },
    { "authable", &Entry::authable },
    { "bytes", &Entry::bytes },
    { "client_mtime", &Entry::clientMtime },
    { "creator", &Entry::creator },
    { "delivery_code", &Entry::deliveryCode },
    { "hash", &Entry::fileHash },
    { "is_deleted", &Entry::isDeleted },
    { "has_more_version", &Entry::hasMoreVersion },
    { "is_dir", &Entry::isDir },
    { "is_shared", &Entry::isShared },
    { "lpath", &Entry::lpath },
    { "modified", &Entry::modified },
    { "lock_uid", &Entry::lock_uid },
    { "path_type", &Entry::path_type },
    { "from", &Entry::from },
    { "prefix_neid", &Entry::prefix_neid },
    { "nsid", &Entry::nsid },
    { "neid", &Entry::neid },
    { "path", &Entry::path },
    { "size", &Entry::size },
    { "team", &Entry::team },
    { "is_team", &Entry::teamId },
    { "rev", &Entry::rev },
    { "rev_index", &Entry::rev_index },
    { "is_bookmark", &Entry::is_bookmark },
    { "bookmark_id", &Entry::bookmarkId },
    { "dir_type", &Entry::dir_type },
};

// Only Revision's own three keys. Revision::createWithAttributes fills the inherited Entry part
// first.
const KeyedField<Revision> kRevisionFields[] = {
    { "version", &Revision::version },
    { "user", &Revision::user },
    { "op", &Revision::op },
};

// "description" fills delivery_description and "mtime" fills timeRemain. The two watermark flags
// are read outside this table, as bools.
const KeyedField<Delivery> kDeliveryFields[] = {
    { "code", &Delivery::code },
    { "description", &Delivery::delivery_description },
    { "expiration", &Delivery::expiration },
    { "mode", &Delivery::mode },
    { "path", &Delivery::path },
    { "has_password", &Delivery::hasPassword },
    { "password", &Delivery::password },
    { "url", &Delivery::url },
    { "mtime", &Delivery::timeRemain },
    { "user_slug", &Delivery::userSlug },
    { "neid", &Delivery::neid },
};

// Read with fillKeyed, so every key listed here is searched once per record.
const KeyedField<Version> kVersionFields[] = {
    { "url", &Version::url },
    { "bundleIdentifier", &Version::bundleIdentifier },
    { "bundleVersion", &Version::bundleVersion },
    { "forceUpdate", &Version::forceUpdate },
    { "lastForceUpdateVersion", &Version::lastForceUpdateVersion },
    { "title", &Version::title },
    { "message", &Version::message },
};

// "_id" fills fileid. Each change item's metadata object is read through this table.
const KeyedField<Entries> kEntriesFields[] = {
    { "_id", &Entries::fileid },
    { "hash", &Entries::fileHash },
    { "is_dir", &Entries::isDir },
    { "is_shared", &Entries::isShared },
    { "bytes", &Entries::bytes },
    { "desc", &Entries::desc },
    { "is_team", &Entries::is_team },
    { "lock_uid", &Entries::lock_uid },
    { "mime_type", &Entries::mime_type },
    { "modified", &Entries::modified },
    { "neid", &Entries::neid },
    { "nsid", &Entries::nsid },
    { "path", &Entries::path },
    { "path_depth", &Entries::path_depth },
    { "path_type", &Entries::path_type },
    { "rev", &Entries::rev },
    { "rev_index", &Entries::rev_index },
};

// "id" fills share_id.
const KeyedField<ShareEntry> kShareEntryFields[] = {
    { "agent_id", &ShareEntry::agent_id },
    { "agent_name", &ShareEntry::agent_name },
    { "agent_type", &ShareEntry::agent_type },
    { "allowed_mask", &ShareEntry::allowed_mask },
    { "denied_mask", &ShareEntry::denied_mask },
    { "id", &ShareEntry::share_id },
    { "is_subteam_inheritable", &ShareEntry::is_subteam_inheritable },
    { "mtime", &ShareEntry::mtime },
    { "neid", &ShareEntry::neid },
    { "nsid", &ShareEntry::nsid },
    { "path", &ShareEntry::path },
    { "path_type", &ShareEntry::path_type },
    { "privilege_id", &ShareEntry::privilege_id },
    { "privilege_name", &ShareEntry::privilege_name },
};


}

std::shared_ptr<Entry> Entry::create()
{
    // Uses make_shared rather than create, so the child list stays unset.
    auto entry = std::make_shared<Entry>();
    // Engages the child list, so a made entry has an empty list rather than an unset one.
    // readListingBody's children and fillFromAttributes's children both come from here.
    entry->entryArray.emplace();
    return entry;
}

void Entry::fillFields(const kit::Dict& attributes)
{
    // Uses the single-pass filler, which relies on this entry's keyed fields still being unset.
    fillKeyedFresh(*this, attributes, kEntryFields);
}

void Entry::fillFromAttributes(const kit::Value& attributes)
{
    const kit::Dict* dict = attributes.dict();
    // A value that is not a dictionary returns at once, leaving every field and the child list
    // unset.
    if (!dict)
        return;
    fillFields(*dict);
    // Engaged even when "content" is missing, so any dictionary gives a list, possibly empty.
    entryArray.emplace();
    const kit::Array& content = (*dict)["content"].arrayOrEmpty();
    // Reserves for every element, including those that are skipped below.
    entryArray->reserve(content.size());
    // One level deep: a child's own "content" is not read.
    for (const kit::Value& element : content) {
        // A child the listing's reader made: shared by one count of the object taken as it is,
        // rather than a cast copy of it (10,000 of them in a large listing).
        if (std::shared_ptr<kit::Object> object = element.object()) {
            // The aliasing constructor shares the object's own count while pointing at its Entry
            // part, so nothing is copied. An object of any other type is dropped.
            if (auto* made = dynamic_cast<Entry*>(object.get()))
                entryArray->push_back(std::shared_ptr<Entry>(std::move(object), made));
            // An object element never falls through to the dictionary path below.
            continue;
        }
        const kit::Dict* childAttributes = element.dict();
        // Elements that are neither objects nor dictionaries are dropped.
        if (!childAttributes)
            continue;
        // Made through create, so each child built here has an empty child list of its own.
        auto child = Entry::create();
        child->fillFields(*childAttributes);
        entryArray->push_back(std::move(child));
    }
}

std::shared_ptr<Entry> Entry::createWithAttributes(const kit::Value& attributes)
{
    // Uses make_shared rather than create, so the child list stays unset unless fillFromAttributes
    // finds a dictionary.
    auto entry = std::make_shared<Entry>();
    entry->fillFromAttributes(attributes);
    return entry;
}

kit::Value Entry::readListingBody(std::string_view body)
{
    kit::JsonReadOptions options;
    // The reading every reply body gets (kit::net's responseJson).
    options.nulEndsText = true;
    // Also part of the common reply-body reading: integers too large for the reader are saturated
    // instead of failing the parse.
    options.saturateLargeIntegers = true;
    // Only the elements of the top object's "content" go through the callbacks below.
    options.elementsOf = "content";
    // Anything but an object stays as it is (createWithAttributes passes over it); an object
    // becomes its child Entry member by member, as it is read.
    options.element = [](kit::Value&& element) -> kit::Value { return std::move(element); };
    // One slot shared by the three object callbacks. objectStart makes an empty Entry,
    // objectMember fills it key by key, and objectEnd hands it over.
    std::shared_ptr<Entry> child;
    options.objectStart = [&child] { child = Entry::create(); };
    options.objectMember = [&child](std::string_view key, kit::Value&& value) {
        fillKeyedMember(*child, key, value, kEntryFields);
    };
    // Moving the child out leaves the slot empty until the next objectStart.
    options.objectEnd = [&child] { return kit::Value(std::move(child)); };
    auto parsed = kit::parseJson(body, options);
    // A failed parse gives an absent value, which createWithAttributes treats like any other
    // non-dictionary.
    if (!parsed.ok())
        return {};
    return std::move(parsed).value();
}

std::shared_ptr<Revision> Revision::createWithAttributes(const kit::Value& attributes)
{
    auto revision = std::make_shared<Revision>();
    // Fills the inherited Entry part, "content" children included, before Revision's own three
    // keys.
    revision->fillFromAttributes(attributes);
    // Checked again because fillFromAttributes returns silently for a non-dictionary. In that case
    // the revision keeps every field unset.
    if (const kit::Dict* dict = attributes.dict())
        fillKeyed(*revision, *dict, kRevisionFields);
    return revision;
}

std::shared_ptr<Delivery> Delivery::createWithAttributes(const kit::Value& attributes)
{
    auto delivery = std::make_shared<Delivery>();
    if (const kit::Dict* dict = attributes.dict()) {
        fillKeyed(*delivery, *dict, kDeliveryFields);
        // These two are plain bools, so they keep false when the reply is not a dictionary.
        delivery->is_checked_watermark = kit::boolValue((*dict)["is_checked_watermark"]);
        delivery->is_open_watermark = kit::boolValue((*dict)["is_open_watermark"]);
    }
    return delivery;
}

std::shared_ptr<Version> Version::createWithAttributes(const kit::Value& attributes)
{
    auto version = std::make_shared<Version>();
    if (const kit::Dict* dict = attributes.dict())
        fillKeyed(*version, *dict, kVersionFields);
    return version;
}

std::shared_ptr<Entries> Entries::createWithAttributes(const kit::Value& attributes)
{
    auto list = std::make_shared<Entries>();
    // A value that is not an array gives an empty record whose entriesArray is unset.
    const kit::Array* items = attributes.array();
    if (!items)
        return list;
    list->entriesArray.emplace();
    for (const kit::Value& item : *items) {
        auto changed = std::make_shared<Entries>();
        // Every item's first element goes to fileHash, whether the item is deleted or not.
        changed->fileHash = decoded(item[0]);
        const kit::Array* pair = item.array();
        // Metadata counts only when the item is a two-element array whose second element is a
        // dictionary. [hash, null] and a one-element item both count as deleted.
        const kit::Dict* metadata = pair && pair->size() == 2 ? (*pair)[1].dict() : nullptr;
        if (metadata) {
            // The table includes "hash", so for a live item fileHash is replaced by the metadata's
            // own value.
            fillKeyed(*changed, *metadata, kEntriesFields);
            changed->isDeleted = false;
        } else {
            changed->isDeleted = true;
        }
        list->entriesArray->push_back(std::move(changed));
    }
    return list;
}

void ShareEntry::fillFields(const kit::Dict& attributes)
{
    fillKeyed(*this, attributes, kShareEntryFields);
}

std::shared_ptr<ShareEntry> ShareEntry::createWithAttributes(const kit::Value& attributes)
{
    // The holder is itself a ShareEntry whose grant fields stay unset; only shareArray is used.
    auto list = std::make_shared<ShareEntry>();
    const kit::Array* grants = attributes.array();
    if (!grants)
        return list;
    list->shareArray.emplace();
    for (const kit::Value& element : *grants) {
        auto grant = std::make_shared<ShareEntry>();
        // A non-dictionary element still adds an empty grant, so positions match the source array.
        if (const kit::Dict* dict = element.dict())
            grant->fillFields(*dict);
        list->shareArray->push_back(std::move(grant));
    }
    return list;
}

std::shared_ptr<EmailResult> EmailResult::createWithAttributes(const kit::Value& attributes)
{
    auto result = std::make_shared<EmailResult>();
    if (const kit::Dict* dict = attributes.dict()) {
        // code is read from the "version" key.
        result->code = decoded((*dict)["version"]);
        result->user = decoded((*dict)["user"]);
    }
    return result;
}

std::shared_ptr<HVDomain> HVDomain::createWithAttributes(const kit::Value& attributes)
{
    auto domain = std::make_shared<HVDomain>();
    if (const kit::Dict* dict = attributes.dict()) {
        domain->name = kit::textOrNumberText((*dict)["dnName"]);
        domain->domain = kit::textOrNumberText((*dict)["domain"]);
        domain->host = kit::textOrNumberText((*dict)["host"]);
        domain->timeSid = kit::textOrNumberText((*dict)["timesid"]);
        domain->type = kit::textOrNumberText((*dict)["type"]);
    }
    return domain;
}

std::vector<std::shared_ptr<HVDomain>> HVDomain::listWithAttributes(const kit::Value& attributes)
{
    std::vector<std::shared_ptr<HVDomain>> list;
    // Anything but an array gives an empty list.
    for (const kit::Value& element : attributes.arrayOrEmpty())
        list.push_back(createWithAttributes(element));
    return list;
}

std::shared_ptr<NetworkParam> NetworkParam::createWithServer(kit::Text server, kit::Text fileServer, kit::Text sessionId)
{
    // Needs no lock: no other thread can reach the object before it is returned.
    auto param = std::make_shared<NetworkParam>();
    param->m_server = std::move(server);
    param->m_fileServer = std::move(fileServer);
    param->m_sessionId = std::move(sessionId);
    return param;
}

kit::Text NetworkParam::server() const
{
    // Returns a copy taken under the lock, so a concurrent set is never seen half-written.
    std::scoped_lock lock(m_mutex);
    return m_server;
}

kit::Text NetworkParam::fileServer() const
{
    std::scoped_lock lock(m_mutex);
    return m_fileServer;
}

kit::Text NetworkParam::sessionId() const
{
    std::scoped_lock lock(m_mutex);
    return m_sessionId;
}

void NetworkParam::setServer(kit::Text server)
{
    std::scoped_lock lock(m_mutex);
    // Each accessor takes the lock alone. A caller that reads server and then fileServer can
    // therefore see values from two different updates.
    m_server = std::move(server);
}

void NetworkParam::setFileServer(kit::Text fileServer)
{
    std::scoped_lock lock(m_mutex);
    m_fileServer = std::move(fileServer);
}

void NetworkParam::setSessionId(kit::Text sessionId)
{
    std::scoped_lock lock(m_mutex);
    m_sessionId = std::move(sessionId);
}
