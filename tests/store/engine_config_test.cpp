/*
 * Checks how EngineConfig turns a dictionary of settings into transfer and block counts and block
 * sizes, and how it loads the bundled settings. The first test runs a table of cases through
 * createWithSettings and compares all four values for each. The second sets the main bundle's
 * resource path, then expects enginConfig to return the same object on two calls, holding the
 * bundled values.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "kit/foundation/bundle.h"
#include "store/engine_config.h"

namespace {

TEST(EngineConfig, SettingsAreReadWithTheirSizeSuffixesAndLowerBounds)
{
    struct Case {
        const char* name;
        kit::Dict settings;
        std::int64_t maxTransferCount, maxBlockCount, downloadBlockSize, uploadBlockSize;
    };
    // Worked numbers: "128KB" gives 128 × 1024 = 131072 and "4MB" gives 4 × 1024 × 1024 = 4194304,
    // so suffixes count in powers of 1024. Counts below one, and sizes that are missing,
    // unreadable or not positive, fall back to 1 or to the defaults.
    const Case cases[] = {
        { "suffixes", { { "downloadBlockSize", "128KB" }, { "uploadBlockSize", "4MB" } }, 1, 1, 131'072, 4'194'304 },
        { "plain bytes, numeric counts", { { "downloadBlockSize", "512" }, { "uploadBlockSize", 2048 },
                                             { "maxTransferCount", "3" }, { "maxBlockCount", 4 } },
            3, 4, 512, 2048 },
        { "counts below one", { { "maxTransferCount", 0 }, { "maxBlockCount", "-2" } }, 1, 1,
            EngineConfig::kDefaultDownloadBlockSize, EngineConfig::kDefaultUploadBlockSize },
        { "missing keys", {}, 1, 1, EngineConfig::kDefaultDownloadBlockSize, EngineConfig::kDefaultUploadBlockSize },
        // 4096MB does not wrap to 0 in 64 bits; a size that is not positive keeps the default.
        { "large and unusable sizes", { { "downloadBlockSize", "4096MB" }, { "uploadBlockSize", "0KB" } }, 1, 1,
            4'294'967'296, EngineConfig::kDefaultUploadBlockSize },
        { "gigabytes", { { "downloadBlockSize", "1GB" }, { "uploadBlockSize", "2 GB" } }, 1, 1, 1'073'741'824, 2'147'483'648 },
        { "bytes spelt out", { { "downloadBlockSize", "65536 bytes" }, { "uploadBlockSize", "512bytes" } }, 1, 1, 65'536, 512 },
        { "text that is not a size", { { "downloadBlockSize", "big" }, { "uploadBlockSize", "-1MB" } }, 1, 1,
            EngineConfig::kDefaultDownloadBlockSize, EngineConfig::kDefaultUploadBlockSize },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = EngineConfig::createWithSettings(c.settings);
        EXPECT_EQ(config->maxTransferCount(), c.maxTransferCount);
        EXPECT_EQ(config->maxBlockCount(), c.maxBlockCount);
        EXPECT_EQ(config->downloadBlockSize(), c.downloadBlockSize);
        EXPECT_EQ(config->uploadBlockSize(), c.uploadBlockSize);
    }
}

TEST(EngineConfig, TheBundledSettingsAreReadOnce)
{
    kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
    auto config = EngineConfig::enginConfig();
    ASSERT_NE(config, nullptr);
    // Comparing the two pointers checks that a second call hands back the same object rather than
    // a new one.
    EXPECT_EQ(config, EngineConfig::enginConfig());
    // These values come from the settings file under TOLVAR_RESOURCES_DIR; if that file changes,
    // these expectations must change with it.
    EXPECT_EQ(config->uploadBlockSize(), 4 * 1024 * 1024);
    EXPECT_EQ(config->downloadBlockSize(), 1024 * 1024);
    EXPECT_EQ(config->maxBlockCount(), 4);
    EXPECT_EQ(config->maxTransferCount(), 1);
}

}
