/*
 * Builds the transfer engine's settings once per process from the Engine.plist resource and clamps
 * every value read from it. enginConfig reads the file under std::call_once and passes the root to
 * createWithSettings. initWithSettings then raises counts to at least 1 and replaces any
 * non-positive block size with the class default.
 */
#include "store/engine_config.h"

#include <limits>
#include <mutex>
#include <string_view>
#include <utility>

#include "kit/foundation/bundle.h"
#include "kit/foundation/log.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/text_values.h"

namespace {

// Any value below 1 becomes 1, e.g. 0 or -3 gives 1 and 8 stays 8.
std::int64_t atLeastOne(const kit::Value& value)
{
    auto number = kit::integerValue(value);
    return number < 1 ? 1 : number;
}

// blockSizeFromText answers 0 for an out-of-range size, so that case also takes the fallback.
std::int64_t positiveOr(std::int64_t size, std::int64_t fallback)
{
    return size > 0 ? size : fallback;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}

std::shared_ptr<EngineConfig> EngineConfig::enginConfig()
{
    static std::once_flag once;
    static std::shared_ptr<EngineConfig>* config = nullptr;
    // A missing or unreadable file only logs a warning: settings stays an empty value and the
    // object is still built, with counts of at least 1 and positive block sizes.
    std::call_once(once, [] {
        kit::Value settings;
        if (auto path = kit::Bundle::main().pathForResource("Engine", "plist")) {
            auto read = kit::PropertyList::readFile(*path);
            if (read)
                settings = std::move(read.value());
            else
                kit::Log::warning("engine settings: cannot read Engine.plist: " + read.error().message);
        } else {
            kit::Log::warning("engine settings: no Engine.plist among the resources; using defaults");
        }
        // Never destroyed: transfer threads may read it while the process exits.
        config = new std::shared_ptr<EngineConfig>(createWithSettings(settings));
    });
    return *config;
}

std::shared_ptr<EngineConfig> EngineConfig::createWithSettings(const kit::Value& settings)
{
    // Passkey is private, so only members can name it, while make_shared can still reach the
    // public constructor.
    auto config = std::make_shared<EngineConfig>(Passkey {});
    config->initWithSettings(settings);
    return config;
}

void EngineConfig::initWithSettings(const kit::Value& settings)
{
    setMaxTransferCount(atLeastOne(settings["maxTransferCount"]));
    setMaxBlockCount(atLeastOne(settings["maxBlockCount"]));
    setDownloadBlockSize(positiveOr(blockSizeFromText(settings["downloadBlockSize"]), kDefaultDownloadBlockSize));
    setUploadBlockSize(positiveOr(blockSizeFromText(settings["uploadBlockSize"]), kDefaultUploadBlockSize));
}

std::int64_t EngineConfig::blockSizeFromText(const kit::Value& value)
{
    std::string text = value.isText() ? *value.text() : value.isNumber() ? kit::describe(value) : std::string();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    // A number, then (after optional white space) its unit; no unit is bytes.
    static constexpr std::pair<std::string_view, std::int64_t> kUnits[] = {
        { "bytes", 1 }, { "KB", std::int64_t(1) << 10 }, { "MB", std::int64_t(1) << 20 }, { "GB", std::int64_t(1) << 30 }
    };
    std::int64_t unit = 1;
    // Suffixes are tried in table order and the first match wins, e.g. "4MB" leaves "4" and unit
    // 1<<20, giving 4,194,304.
    for (const auto& [suffix, size] : kUnits) {
        if (endsWith(text, suffix)) {
            unit = size;
            text.resize(text.size() - suffix.size());
            break;
        }
    }
    auto number = kit::integerValue(text);
    // Dividing the limits by the unit tests the product before it is formed: with unit 1<<30 any
    // number above 8,589,934,591 is rejected.
    if (number > std::numeric_limits<std::int64_t>::max() / unit || number < std::numeric_limits<std::int64_t>::min() / unit)
        return 0; // out of range: not a size
    return number * unit;
}
