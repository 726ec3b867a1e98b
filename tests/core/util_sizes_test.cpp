/*
 * Checks the size helpers of HVUtil: turning byte counts into KB, MB or GB text, building a
 * two-part quota text, reading size text back into bytes in two differently strict ways, and
 * measuring files, folders and free disk space. Each table-driven case runs under SCOPED_TRACE, so
 * a failing row names its own input. The file tests build a small tree under the test's home path
 * and compare the results against byte counts known from what was written.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kit/foundation/text_values.h"
#include "core/util/hv_util_sizes.h"
#include "kit/testing/testing.h"

namespace {

// Sizes under 1048576 bytes stay in KB with two decimals, even when rounding reaches 1024: 1048575
// / 1024 = 1023.999..., which prints as "1024.00 KB" rather than switching to "1.00 MB". 5 *
// 1073741824 / 2 is exactly 2.5 GiB, so "2.50 GB" tests the decimals. Minus one byte keeps its
// sign on the rounded zero.
TEST(HVUtilSizes, DisplaySizeAndQuotaTexts)
{
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        { 0, "0.00 KB" },
        { 1023, "1.00 KB" },
        { 1048575, "1024.00 KB" },
        { 1048576, "1.00 MB" },
        { 1073741824, "1.00 GB" },
        { 5LL * 1073741824 / 2, "2.50 GB" },
        { -1, "-0.00 KB" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(HVUtil::resultSizeForBytes(c.bytes), c.text);
    }
    // The second argument is shown before the slash and the first after it. A negative value
    // before the slash becomes a bare "0" without a unit, zero is formatted as "0.00 KB", and a
    // missing first argument shows as "0.00 KB".
    EXPECT_EQ(HVUtil::capacityWithAll(std::string("1073741824"), std::string("-5")), "0/1.00 GB");
    EXPECT_EQ(HVUtil::capacityWithAll(std::string("1073741824"), std::string("0")), "0.00 KB/1.00 GB");
    EXPECT_EQ(HVUtil::capacityWithAll(std::nullopt, std::string("1048576")), "1.00 MB/0.00 KB");
}

// Units are read without regard to case ("kb" counts as KB), and a fraction is applied before
// truncation: 12.5 * 1048576 = 13107200. A number with no unit after it gives 0. When the unit
// part is empty, the integer part alone is kept, which is why "12.5 MB " gives 12.
TEST(HVUtilSizes, SizeTextsReadBackAsBytes)
{
    struct Case {
        kit::Text text;
        std::int64_t bytes;
    };
    const Case cases[] = {
        { "12.5 MB", 13107200 },
        { "0.5 kb", 512 },
        { "100 bytes", 100 },
        { "100", 0 },
        { "12.5 MB ", 12 }, // the last part is then empty: no unit applies
        { "2\tGB", 2147483648 },
        { "3\u00a0KB", 3072 }, // a no-break space separates too
        { "3\nKB", 0 }, // a line break does not
        { std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::describe(c.text));
        EXPECT_EQ(HVUtil::getSizeByString(c.text), c.bytes);
    }
}

// Unlike getSizeByString, suffixes must be upper case ("MB", "KB", "GB") or "bytes". A bare number
// counts as bytes, and an unmatched lower-case suffix leaves just the number: "4mb" gives 4. Text
// with no number gives 0. The result is 64-bit, so 2048 * 1048576 = 2147483648 is exact.
TEST(HVUtilSizes, BlockSizeTextsTakeCaseSensitiveSuffixes)
{
    struct Case {
        const char* text;
        std::int64_t bytes;
    };
    const Case cases[] = {
        { "4MB", 4194304 },
        { "512KB", 524288 },
        { "65536bytes", 65536 },
        { "1GB", 1073741824 },
        { "131072", 131072 },
        { "4mb", 4 },
        { "2048MB", 2147483648 }, // past 31 bits the product stays right
        { "x", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HVUtil::resultLengh(std::string(c.text)), c.bytes);
    }
}

class FileSizeTest : public kit::testing::KitTest { };

// fileSizeForPathString counts only a regular file: a folder or a missing path gives 0.
// fileSizeForPath walks folders, so the list sums to 10 (a) + 5 (inner/b) + 3 (c) = 18, and the
// missing path adds nothing. Free space is positive for an existing path and 0 for one that does
// not exist.
TEST_F(FileSizeTest, FilesCountTheirSizeFoldersTheirContentsOnlyWhenListed)
{
    std::filesystem::create_directories(homePath() + "/folder/inner");
    std::ofstream(homePath() + "/folder/a") << std::string(10, 'a');
    std::ofstream(homePath() + "/folder/inner/b") << std::string(5, 'b');
    std::ofstream(homePath() + "/c") << std::string(3, 'c');

    EXPECT_EQ(HVUtil::fileSizeForPathString(homePath() + "/c"), 3);
    EXPECT_EQ(HVUtil::fileSizeForPathString(homePath() + "/folder"), 0);
    EXPECT_EQ(HVUtil::fileSizeForPathString(homePath() + "/missing"), 0);
    EXPECT_EQ(HVUtil::fileSizeForPath({ homePath() + "/folder", homePath() + "/c", homePath() + "/missing" }), 18);
    EXPECT_GT(HVUtil::fileSystemFreeSize(homePath()), 0);
    EXPECT_EQ(HVUtil::fileSystemFreeSize(homePath() + "/missing"), 0);
}

TEST_F(FileSizeTest, LinksToFilesCountTheirTargetAndLinksToFoldersAreNotFollowed)
{
    std::filesystem::create_directories(homePath() + "/folder/inner");
    std::ofstream(homePath() + "/folder/inner/b") << std::string(5, 'b');
    std::ofstream(homePath() + "/outside") << std::string(7, 'o');
    // A loop back to the folder itself, and a link to a file outside it.
    std::filesystem::create_directory_symlink(homePath() + "/folder", homePath() + "/folder/inner/loop");
    std::filesystem::create_symlink(homePath() + "/outside", homePath() + "/folder/linked");

    // 12 = 5 (inner/b) + 7 (the file behind the "linked" link). The "loop" link inside the folder
    // is not followed, so the walk ends and nothing is counted twice.
    EXPECT_EQ(HVUtil::fileSizeForPath({ homePath() + "/folder" }), 12);
    // A link named directly is a path the caller chose: a folder behind it is counted.
    EXPECT_EQ(HVUtil::fileSizeForPath({ homePath() + "/folder/inner/loop" }), 12);
}

}
