/*
 * Wraps libcurl's easy interface for the tests: perform runs one blocking request described by a
 * Call and gathers the curl result, the status, the headers and the body into an Exchange. The
 * callbacks fill the Exchange while curl_easy_perform runs, and header look-ups compare names
 * without regard to case.
 */
#include "http_helpers.h"

#include <algorithm>
#include <cctype>

namespace fake::testing {

namespace {

// ASCII case-insensitive name comparison, where the cast to unsigned char keeps std::tolower
// defined for bytes above 127.
bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user)
{
    // Returning the full count tells curl that the chunk was taken, since any other value would
    // abort the transfer.
    static_cast<Exchange*>(user)->body.append(data, size * count);
    return size * count;
}

// curl calls this once per header line, including each status line and the blank line that ends a
// block. Trailing CR and LF are stripped, the blank line has no colon and is skipped, and leading
// spaces are trimmed from the value.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.starts_with("HTTP/")) {
        // Clearing on each status line keeps only the final response's headers, so the headers of
        // an interim 100 Continue do not linger.
        exchange->headers.clear(); // a new status line (after "100 Continue")
        return size * count;
    }
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        exchange->headers.emplace_back(line.substr(0, colon), value);
    }
    return size * count;
}

}

// Returns the first match, or an empty string, so a missing header and an empty one look the same,
// as the Content-Range checks rely on.
std::string Exchange::header(const std::string& name) const
{
    for (auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

std::vector<std::string> Exchange::headerValues(const std::string& name) const
{
    std::vector<std::string> values;
    for (auto& [key, value] : headers) {
        if (sameName(key, name))
            values.push_back(value);
    }
    return values;
}

// Every exchange uses its own curl handle. The status stays 0 when no response arrived, as happens
// when the server drops the connection before sending anything.
Exchange perform(const Call& call)
{
    Exchange exchange;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (auto& header : call.headers)
        headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    // An explicit size lets the body hold any bytes, including zeros, and a GET without a body
    // sends none.
    if (call.method == "POST" || !call.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(call.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, call.timeoutSeconds);
    // NOSIGNAL keeps curl from using signals for its time-outs, which the tests need because they
    // run perform on several threads at once.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!call.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, call.caFile.c_str());
    exchange.result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return exchange;
}

}
