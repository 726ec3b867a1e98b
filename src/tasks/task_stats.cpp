/*
 * Reads and writes TaskStats in the stored dictionary form and lists the keys of its attribute
 * map. err_code gets a round trip of its own. objectToDictionary writes the signed field cast to
 * unsigned, and readErrorCode parses text above INT64_MAX itself and reinterprets its bits,
 * leaving everything else to kit::integerValue. The other fields go through text, int, 64-bit and
 * bool readers keyed as the writer writes them.
 */
#include "tasks/task_stats.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "kit/foundation/text_values.h"
#include "tasks/record_fields.h"

namespace {

// err_code is written as unsigned decimal text; a code above the signed range (a negative code
// seen as unsigned) is read back as the same bits, so it survives the store.
std::int64_t readErrorCode(const kit::Value& value)
{
    // Only text takes the unsigned path; a value stored as a number goes straight to integerValue.
    if (const std::string* text = value.text()) {
        std::string_view digits = *text;
        // std::from_chars does not skip leading blanks, so spaces and tabs are stripped first.
        while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
            digits.remove_prefix(1);
        std::uint64_t code = 0;
        // An unsigned parse rejects a sign, so "-5" fails here and falls through to integerValue;
        // digits past 2^64-1 fail as out of range.
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
        // Worked: -2 is written as "18446744073709551614", which is above INT64_MAX and comes back
        // as -2. "42" is in range and is left to integerValue. Trailing text after the digits does
        // not stop the parse.
        if (error == std::errc() && end != digits.data() && code > std::uint64_t(INT64_MAX))
            return static_cast<std::int64_t>(code);
    }
    return kit::integerValue(value);
}

}

std::shared_ptr<TaskStats> TaskStats::createWithAttributes(const kit::Value& attributes)
{
    auto stats = create();
    stats->initWithAttributes(attributes);
    return stats;
}

std::optional<kit::Dict> TaskStats::attributeMapDictionary() const
{
    kit::Dict map;
    for (const char* name : { "task_id", "parent_task_id", "sync_id", "direction", "is_dir", "is_search_finished",
             "src_path", "src_path_type", "src_from", "src_prefix_neid", "dst_path", "dst_path_type", "dst_from",
             "dst_prefix_neid", "rev" })
        map.set(name, name);
    // The fileHash property is stored under "hash", the one key in this map whose name differs.
    map.set("fileHash", "hash");
    // serverPath, userOperType and start_transferred_bytes get no entry.
    for (const char* name : { "task_state", "start_time_ms", "total_elapsed_ms", "total_delayed_ms", "files_complete",
             "files_failed", "precalc_total_bytes", "precalc_total_files", "total_lost_bytes",
             "total_transferred_bytes", "pause_reason", "err_code", "server_status_code", "server_error_code",
             "message" })
        map.set(name, name);
    return map;
}

void TaskStats::initWithAttributes(const kit::Value& attributes)
{
    // Anything but a dictionary leaves the record as it was.
    const kit::Dict* dictionary = attributes.dict();
    if (!dictionary)
        return;
    auto text = [&](const char* key) { return hv_model::toText(dictionary->get(key)); };
    auto number = [&](const char* key) { return kit::intValue(dictionary->get(key)); };
    auto wide = [&](const char* key) { return kit::integerValue(dictionary->get(key)); };
    auto flag = [&](const char* key) { return kit::boolValue(dictionary->get(key)); };
    m_task_id = text("task_id");
    m_parent_task_id = text("parent_task_id");
    m_sync_id = text("sync_id");
    m_serverPath = text("serverPath");
    m_direction = number("direction");
    m_is_dir = flag("is_dir");
    m_is_search_finished = flag("is_search_finished");
    m_src_path = text("src_path");
    m_src_path_type = text("src_path_type");
    m_src_from = text("src_from");
    m_src_prefix_neid = text("src_prefix_neid");
    m_dst_path = text("dst_path");
    m_dst_path_type = text("dst_path_type");
    m_dst_from = text("dst_from");
    m_dst_prefix_neid = text("dst_prefix_neid");
    m_rev = text("rev");
    m_fileHash = text("hash");
    m_task_state = number("task_state");
    m_start_time_ms = wide("start_time_ms");
    m_total_elapsed_ms = wide("total_elapsed_ms");
    m_total_delayed_ms = wide("total_delayed_ms");
    m_files_complete = wide("files_complete");
    m_files_failed = wide("files_failed");
    m_precalc_total_bytes = wide("precalc_total_bytes");
    m_precalc_total_files = wide("precalc_total_files");
    m_total_lost_bytes = wide("total_lost_bytes");
    m_total_transferred_bytes = wide("total_transferred_bytes");
    m_pause_reason = number("pause_reason");
    // Not wide(): a code written above the signed range keeps its bits only through readErrorCode.
    m_err_code = readErrorCode(dictionary->get("err_code"));
    m_server_status_code = text("server_status_code");
    m_server_error_code = text("server_error_code");
    m_message = text("message");
}

kit::Dict TaskStats::objectToDictionary() const
{
    kit::Dict dictionary;
    // Unset texts are left out, so their keys are absent when the form is read back.
    setTextWhenSet(dictionary, "task_id", m_task_id);
    setTextWhenSet(dictionary, "parent_task_id", m_parent_task_id);
    setTextWhenSet(dictionary, "sync_id", m_sync_id);
    setTextWhenSet(dictionary, "src_path", m_src_path);
    setTextWhenSet(dictionary, "src_path_type", m_src_path_type);
    setTextWhenSet(dictionary, "src_from", m_src_from);
    setTextWhenSet(dictionary, "src_prefix_neid", m_src_prefix_neid);
    setTextWhenSet(dictionary, "dst_path", m_dst_path);
    setTextWhenSet(dictionary, "dst_path_type", m_dst_path_type);
    setTextWhenSet(dictionary, "dst_from", m_dst_from);
    setTextWhenSet(dictionary, "dst_prefix_neid", m_dst_prefix_neid);
    setTextWhenSet(dictionary, "rev", m_rev);
    setTextWhenSet(dictionary, "hash", m_fileHash);
    setTextWhenSet(dictionary, "serverPath", m_serverPath);
    setTextWhenSet(dictionary, "server_status_code", m_server_status_code);
    setTextWhenSet(dictionary, "server_error_code", m_server_error_code);
    setTextWhenSet(dictionary, "message", m_message);
    dictionary.set("direction", m_direction);
    dictionary.set("userOperType", m_userOperType);
    dictionary.set("is_search_finished", m_is_search_finished);
    dictionary.set("is_dir", m_is_dir);
    // task_state and pause_reason are Int fields written as text and read back with number().
    dictionary.set("task_state", std::to_string(m_task_state));
    dictionary.set("pause_reason", std::to_string(m_pause_reason));
    // The 64-bit counters are written as decimal text in one loop; a counter added here needs a
    // matching wide() read in initWithAttributes to be restored.
    const std::pair<const char*, std::int64_t> counters[] = {
        { "start_time_ms", m_start_time_ms },
        { "total_elapsed_ms", m_total_elapsed_ms },
        { "total_delayed_ms", m_total_delayed_ms },
        { "files_complete", m_files_complete },
        { "files_failed", m_files_failed },
        { "precalc_total_bytes", m_precalc_total_bytes },
        { "precalc_total_files", m_precalc_total_files },
        { "total_lost_bytes", m_total_lost_bytes },
        { "total_transferred_bytes", m_total_transferred_bytes },
        { "start_transferred_bytes", m_start_transferred_bytes },
    };
    for (const auto& [key, value] : counters)
        dictionary.set(key, std::to_string(value));
    // The cast keeps the bits: -1 becomes "18446744073709551615", and 5 stays "5".
    dictionary.set("err_code", std::to_string(static_cast<std::uint64_t>(m_err_code)));
    return dictionary;
}
