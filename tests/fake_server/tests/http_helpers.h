#pragma once

// A small libcurl client for the fake server's own tests: it sends exactly what it is given.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace fake::testing {

struct Exchange {
    CURLcode result { CURLE_OK };
    long status { 0 };
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body {};

    std::string header(const std::string& name) const;
    std::vector<std::string> headerValues(const std::string& name) const;
};

struct Call {
    std::string method { "GET" };
    std::string url {};
    std::vector<std::string> headers {}; // "Name: value", sent in this order
    std::string body {};
    std::string caFile {};               // HTTPS: trust this CA (else the system store)
    long timeoutSeconds { 10 };
};

Exchange perform(const Call& call);

// Waits (without a run loop to turn) until `condition` holds; false after `limit`.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}
