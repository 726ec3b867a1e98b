/*
 * Builds preview page addresses from the configured server host and an entry's fields. Fixed parts
 * are escaped with escapeAddress, and the entry's path parts go through the parameter encoding.
 * The host is read from the configuration on every call, and both builders return nil when there
 * is none.
 */
#include "core/util/hv_util_preview.h"

#include <string>

#include "api/records/server_records.h"
#include "core/record/hv_path_components.h"
#include "core/settings/hv_config.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/text_values.h"

namespace HVUtil {

namespace {

// The platform's whole-address escaping: characters that may stand in an address stay
// (letters, digits, the marks - _ . ! ~ * ' ( ) and the delimiters ; / ? : @ & = + $ , #),
// every other UTF-8 byte becomes %XX.
std::string escapeAddress(const std::string& text)
{
    // All ASCII; the c < 0x80 test keeps UTF-8 lead and continuation bytes out of this lookup, so
    // "é" (bytes C3 A9) becomes %C3%A9 and a space becomes %20.
    static constexpr std::string_view kKept = "-_.!~*'();/?:@&=+$,#";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alphanumeric || (c < 0x80 && kKept.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

kit::Text serverHost()
{
    auto config = HVConfig::getInfoFromXMLConfig();
    // An empty host counts as none, so no address starts with a bare path.
    if (!config || !config->serverHost() || config->serverHost()->empty())
        return {};
    return config->serverHost();
}

// The entry's path as text; a missing path reads as the empty one.
std::string pathText(const Entry& entry)
{
    if (const std::string* text = entry.path.text())
        return *text;
    if (entry.path.isAbsent() || entry.path.isNull())
        return {};
    // A path that is neither text, absent nor null is written as its description rather than
    // dropped.
    return kit::describe(entry.path);
}

std::string encoded(const std::string& text)
{
    // When the parameter encoding fails, the raw text is used so that an address is still
    // produced.
    return stringByURLEncodingStringParameter(text).value_or(text);
}

}

kit::Text previewFile(const Entry& entry)
{
    auto host = serverHost();
    if (!host)
        return {};
    std::string address = escapeAddress(*host + "/v2/preview_router?type=doc&root=nimbrel&path=");
    // The path gets the parameter encoding, not escapeAddress, which would keep any '&', '=' or
    // '?' in the path as they are.
    address += encoded(pathText(entry));
    address += escapeAddress(kit::format("&rev=%@&hash=%@&path_type=%@&from=%@&prefix_neid=%@", entry.rev, entry.fileHash,
        entry.path_type, entry.from, entry.prefix_neid));
    return address;
}

kit::Text previewImage(const Entry& entry, const kit::Text& orderBy, std::int64_t listCount)
{
    auto host = serverHost();
    if (!host)
        return {};
    std::string path = pathText(entry);
    std::string address = escapeAddress(*host + "/thumbs.html?path=");
    // The folder part of the entry's path goes into path, and its last component goes into cur
    // below.
    address += encoded(HVPath::deletingLastPathComponent(path));
    // neid is always empty and offset always 0; the host is repeated as storageUrl.
    address += escapeAddress(kit::format("&path_type=%@&from=%@&prefix_neid=%@&neid=%@&offset=0&limit=%lld&orderby=%@&storageUrl=%@&cur=",
        entry.path_type, entry.from, entry.prefix_neid, std::string(), static_cast<long long>(listCount), orderBy, *host));
    address += encoded(HVPath::lastPathComponent(path));
    address += "&sort=asc";
    return address;
}

}
