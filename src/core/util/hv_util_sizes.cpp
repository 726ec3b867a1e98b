/*
 * Turns byte counts into "x.xx KB/MB/GB" texts, parses size texts that carry a unit, and totals
 * file and folder sizes on disk. resultSizeForBytes feeds capacityWithAll. getSizeByString splits
 * at blanks and scales by a lowercased unit, while resultLengh matches fixed, case-sensitive
 * suffixes. fileSizeForPath walks folders through folderSize, and only regular files add to the
 * total.
 */
#include "core/util/hv_util_sizes.h"

#include <string_view>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "kit/foundation/file_system.h"
#include "kit/foundation/text_values.h"

namespace HVUtil {

std::string resultSizeForBytes(std::int64_t bytes)
{
    // Single precision on purpose: the texts must match what other clients of the service show.
    const auto count = static_cast<float>(bytes);
    // 0x1p-10f is 1/1024: 1536 gives "1.50 KB" and 1048576 gives "1.00 MB". Negative counts fall
    // into this KB branch.
    if (bytes < 1024 * 1024)
        return kit::format("%@ KB", kit::format("%.2f", count * 0x1p-10f));
    if (bytes < 1024 * 1024 * 1024)
        return kit::format("%@ MB", kit::format("%.2f", count * 0x1p-20f));
    return kit::format("%@ GB", kit::format("%.2f", count * 0x1p-30f));
}

std::string capacityWithAll(const kit::Text& all, const kit::Text& usedCapacity)
{
    const std::int64_t total = kit::integerValue(all);
    const std::int64_t used = kit::integerValue(usedCapacity);
    // A negative used value prints as 0, e.g. "0/1.00 GB" for a total of 1073741824.
    if (used < 0)
        return "0/" + resultSizeForBytes(total);
    return resultSizeForBytes(used) + "/" + resultSizeForBytes(total);
}

namespace {

// Space separators and the tab split; line breaks do not.
bool splitsSizeText(UChar32 c)
{
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// Consecutive blanks give empty parts, so "1.5  MB" splits into "1.5", "" and "MB". The last part
// is always pushed, so the result is never empty.
std::vector<std::string> splitAtBlanks(std::string_view text)
{
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::vector<std::string> parts;
    icu::UnicodeString part;
    for (int32_t i = 0; i < units.length();) {
        UChar32 c = units.char32At(i);
        i += U16_LENGTH(c);
        if (splitsSizeText(c)) {
            std::string utf8;
            parts.push_back(part.toUTF8String(utf8));
            part.remove();
        } else {
            part.append(c);
        }
    }
    std::string utf8;
    parts.push_back(part.toUTF8String(utf8));
    return parts;
}

std::string lowered(std::string text)
{
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
    // The root locale keeps case folding independent of the device language.
    units.toLower(icu::Locale::getRoot());
    std::string result;
    return units.toUTF8String(result);
}

}

std::int64_t getSizeByString(const kit::Text& text)
{
    if (!text)
        return 0;
    auto parts = splitAtBlanks(*text);
    if (parts.size() < 2)
        return 0;
    // The unit comes from the last part and the number from the first: "1.5 MB" gives 1.5 ×
    // 1048576 = 1572864. An unknown unit such as "B" leaves the number unscaled.
    const std::string unit = lowered(parts.back());
    float number = kit::floatValue(parts.front());
    if (unit == "kb")
        number *= 1024.0f;
    else if (unit == "mb")
        number *= 1024.0f * 1024.0f;
    else if (unit == "gb")
        number *= 1024.0f * 1024.0f * 1024.0f;
    // Beyond the 64-bit range (or not a number) a float has no faithful integer.
    if (!(number > -9.2e18f && number < 9.2e18f))
        return 0;
    // The cast truncates toward zero, so "1.9 KB" (1945.6) gives 1945.
    return static_cast<std::int64_t>(number);
}

std::int64_t resultLengh(const kit::Text& text)
{
    if (!text)
        return 0;
    std::string_view view(*text);
    struct Suffix {
        std::string_view text;
        std::int64_t factor;
    };
    static constexpr Suffix kSuffixes[] = {
        { "bytes", 1 },
        { "KB", 1024 },
        { "MB", 1024 * 1024 },
        { "GB", 1024 * 1024 * 1024 },
    };
    // The suffixes are case-sensitive and none ends another, so their order does not matter. "3KB"
    // gives 3 × 1024 = 3072, while "3kb" falls through to integerValue of the whole text.
    for (const auto& suffix : kSuffixes) {
        if (view.size() >= suffix.text.size() && view.substr(view.size() - suffix.text.size()) == suffix.text) {
            // Formed in 64 bits: a product of 2 GiB or more stays right instead of wrapping.
            return static_cast<std::int64_t>(kit::intValue(view.substr(0, view.size() - suffix.text.size()))) * suffix.factor;
        }
    }
    return kit::integerValue(view);
}

std::int64_t fileSizeForPathString(const std::string& path)
{
    auto status = kit::FileSystem::current().status(path, true);
    // A missing path, or anything that is not a regular file after following links, such as a
    // folder, counts as 0.
    if (!status || !status.value().isRegular())
        return 0;
    return static_cast<std::int64_t>(status.value().size);
}

std::int64_t fileSystemFreeSize(const std::string& path)
{
    auto space = kit::FileSystem::current().availableSpace(path);
    // Gives 0 when the space cannot be read, so callers cannot tell a failure from a full disk.
    return space ? static_cast<std::int64_t>(space.value()) : 0;
}

namespace {

// Links to folders are not followed, so a loop of links cannot make this endless; links to
// files count with their target's size.
std::int64_t folderSize(kit::FileSystem& fileSystem, const std::string& folder)
{
    auto names = fileSystem.list(folder);
    // An unreadable folder counts as 0, and the walk goes on with its siblings.
    if (!names)
        return 0;
    std::int64_t total = 0;
    for (const auto& name : names.value()) {
        std::string path = folder + "/" + name;
        // Because links are not followed here, a link to a folder goes to fileSizeForPathString,
        // which follows it, finds a folder and counts 0.
        auto status = fileSystem.status(path, false);
        if (status && status.value().isDirectory())
            total += folderSize(fileSystem, path);
        else
            total += fileSizeForPathString(path);
    }
    return total;
}

}

std::int64_t fileSizeForPath(const std::vector<std::string>& paths)
{
    auto& fileSystem = kit::FileSystem::current();
    std::int64_t total = 0;
    for (const auto& path : paths)
        total += fileSystem.isDirectory(path) ? folderSize(fileSystem, path) : fileSizeForPathString(path);
    return total;
}

}
