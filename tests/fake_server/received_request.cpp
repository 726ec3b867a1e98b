/*
 * Reads what an incoming request carries and shapes outgoing JSON replies for the fake server.
 * Header names match without regard to case, parameters join the query string with a form-encoded
 * body, and cookies are split out of every Cookie header. percentDecode and parseFormText do the
 * decoding the parameters rely on, and lastComponent serves the tree's search. Reply::error
 * numbers each error body from a counter shared by all threads.
 */
#include "fake_server/fake_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include <nlohmann/json.hpp>

#include "fake_server/server_internal.h"

namespace fake {

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    // Lengths are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a non-hex character, which makes percentDecode keep the '%' as it is.
    return -1;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}

std::string percentDecode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // With plusIsSpace, "a%2Fb+c" becomes "a/b c"; a malformed escape such as "%zz" is copied
        // through literally.
        if (c == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += (plusIsSpace && c == '+') ? ' ' : c;
    }
    return out;
}

HeaderList parseFormText(std::string_view text)
{
    HeaderList items;
    // "a=1&&b" gives ("a","1") then ("b",""): empty items are skipped, an item without '=' gets an
    // empty value, both sides are decoded, and order and duplicates are kept.
    while (!text.empty()) {
        auto amp = text.find('&');
        auto item = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (item.empty())
            continue;
        auto eq = item.find('=');
        if (eq == std::string_view::npos)
            items.emplace_back(percentDecode(item, true), std::string());
        else
            items.emplace_back(percentDecode(item.substr(0, eq), true), percentDecode(item.substr(eq + 1), true));
    }
    return items;
}

std::string lastComponent(std::string_view path)
{
    auto normalized = normalizePath(path);
    // "/a/b/" gives "b"; for "/" rfind finds position 0 and the result is empty.
    return normalized.substr(normalized.rfind('/') + 1);
}

std::string ReceivedRequest::header(std::string_view name) const
{
    // The first matching header wins; an absent header returns an empty string, the same as one
    // that is present but empty.
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

std::size_t ReceivedRequest::headerCount(std::string_view name) const
{
    return std::size_t(std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); }));
}

std::string ReceivedRequest::query() const
{
    auto mark = target.find('?');
    // Everything after the first '?', without the mark itself; a target with no '?' has an empty
    // query.
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

HeaderList ReceivedRequest::params() const
{
    auto items = parseFormText(query());
    // Body pairs are added only for form-encoded content and come after the query pairs; a
    // substring match lets a "; charset=..." suffix through.
    if (header("Content-Type").find("application/x-www-form-urlencoded") != std::string::npos) {
        auto form = parseFormText(body);
        items.insert(items.end(), form.begin(), form.end());
    }
    return items;
}

std::optional<std::string> ReceivedRequest::param(std::string_view name) const
{
    // The first match wins, so a query value hides a body value of the same name; names compare
    // exactly after decoding, and each call parses the request again.
    for (auto& [key, value] : params()) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

std::optional<std::string> ReceivedRequest::cookie(std::string_view name) const
{
    // Cookie names match exactly, values are not percent-decoded, and the first match across all
    // Cookie headers wins; items without '=' are skipped.
    for (const auto& [key, value] : headers) {
        if (!sameName(key, "Cookie"))
            continue;
        std::string_view text = value;
        while (!text.empty()) {
            auto semicolon = text.find(';');
            auto item = trim(text.substr(0, semicolon));
            text = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
            auto eq = item.find('=');
            if (eq != std::string_view::npos && item.substr(0, eq) == name)
                return std::string(item.substr(eq + 1));
        }
    }
    return std::nullopt;
}

Reply Reply::json(std::string body, int status)
{
    return Reply { status, { { "Content-Type", "application/json; charset=utf-8" } }, std::move(body) };
}

Reply Reply::error(int status, std::string code, std::string message)
{
    // Atomic, so replies built on different threads get distinct ids; the third error reply in a
    // process carries "req-3". An empty message falls back to the code.
    static std::atomic<std::uint64_t> nextRequestId { 1 };
    nlohmann::ordered_json object;
    object["type"] = "error";
    object["code"] = code;
    object["message"] = message.empty() ? code : message;
    object["state"] = status;
    object["request_id"] = "req-" + std::to_string(nextRequestId++);
    return json(object.dump(), status);
}

}
