#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// The transfer engine's settings, read once from the bundle resource "Engine.plist": how many
// transfers and blocks run at once, and the block sizes of downloads and uploads. Read from
// the main thread and from transfer threads.
class EngineConfig final : public kit::Object {
    struct Passkey { };

public:
    // Used when a size is missing or not a positive number of bytes: the engine divides by it.
    static constexpr std::int64_t kDefaultDownloadBlockSize = 1024 * 1024;
    static constexpr std::int64_t kDefaultUploadBlockSize = 4 * 1024 * 1024;

    // Made once, thread-safely, on the first call.
    static std::shared_ptr<EngineConfig> enginConfig();
    // A configuration from a settings dictionary (the root of Engine.plist).
    static std::shared_ptr<EngineConfig> createWithSettings(const kit::Value& settings);
    explicit EngineConfig(Passkey) { }

    std::string className() const override { return "EngineConfig"; }

    void initWithSettings(const kit::Value& settings);

    // "<n>KB" is n × 1,024 bytes, "<n>MB" n × 1,048,576, a plain number n bytes (64-bit, so
    // large sizes do not wrap).
    static std::int64_t blockSizeFromText(const kit::Value& value);

    std::int64_t maxTransferCount() const { return m_maxTransferCount.load(); }
    void setMaxTransferCount(std::int64_t value) { m_maxTransferCount = value; }
    std::int64_t maxBlockCount() const { return m_maxBlockCount.load(); }
    void setMaxBlockCount(std::int64_t value) { m_maxBlockCount = value; }
    std::int64_t downloadBlockSize() const { return m_downloadBlockSize.load(); }
    void setDownloadBlockSize(std::int64_t value) { m_downloadBlockSize = value; }
    std::int64_t uploadBlockSize() const { return m_uploadBlockSize.load(); }
    void setUploadBlockSize(std::int64_t value) { m_uploadBlockSize = value; }

private:
    std::atomic<std::int64_t> m_maxTransferCount { 1 };
    std::atomic<std::int64_t> m_maxBlockCount { 1 };
    std::atomic<std::int64_t> m_downloadBlockSize { kDefaultDownloadBlockSize };
    std::atomic<std::int64_t> m_uploadBlockSize { kDefaultUploadBlockSize };
};
