/*
 * Helpers for file lists: sort keys for collection stamps, date texts in fixed and device formats,
 * space display names, icon names by extension, and ordering of user records by creation time.
 * Stamps made by now() and displayed stamps both reduce to the same fourteen digits, which lets
 * sortKeyOfStamp and getResultSting order either shape. The extension table is built once on first
 * use and only read afterwards.
 */
#include "core/record/hv_util_file_lists.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "api/records/server_model_records.h"
#include "api/records/server_records.h"
#include "core/helpers/date_helpers.h"
#include "core/interface/hv_unity_file_types.h"
#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_path_components.h"
#include "core/util/hv_util_paths.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/text_values.h"

namespace HVUtil {

namespace {

constexpr const char* kStampFormat = "yyyyMMddHHmmss";
constexpr const char* kDisplayFormat = "yyyy-MM-dd HH:mm:ss";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "yyyy-MM-dd HH:mm:ss" as its 14 digits; nullopt for any other text.
std::optional<std::int64_t> displayStampDigits(std::string_view text)
{
    // Each 'd' must be an ASCII digit and every other character must match exactly. The text is
    // therefore 19 characters long and yields 14 digits, well inside int64.
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
    if (text.size() != shape.size())
        return std::nullopt;
    std::int64_t digits = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd') {
            if (!isDigit(text[i]))
                return std::nullopt;
            // Digits accumulate left to right, so the result reads like the compact stamp of
            // now(). A display stamp and its compact form give equal keys.
            digits = digits * 10 + (text[i] - '0');
        } else if (text[i] != shape[i]) {
            return std::nullopt;
        }
    }
    return digits;
}

}

std::int64_t sortKeyOfStamp(const kit::Text& stamp)
{
    if (!stamp)
        return 0;
    // Read as a leading integer, the displayed stamp of recently seen rows would order by its
    // year alone.
    if (auto digits = displayStampDigits(*stamp))
        return *digits;
    // Any other shape, the compact stamp included, goes through kit::integerValue.
    return kit::integerValue(*stamp);
}

std::optional<HVFileListModels> sortFileModels(const std::optional<HVFileListModels>& models, std::int32_t orderBy)
{
    // A missing list gives an empty one, but any orderBy other than 0 gives nullopt, so callers
    // must tell the two results apart.
    if (!models)
        return HVFileListModels {};
    if (orderBy != 0)
        return std::nullopt;
    std::vector<std::pair<std::int64_t, std::shared_ptr<HVFileListModel>>> keyed;
    keyed.reserve(models->size());
    for (const auto& model : *models)
        keyed.emplace_back(model ? sortKeyOfStamp(model->colloctTime()) : 0, model);
    // Ascending by key, oldest stamp first; stable_sort keeps records with equal keys in their
    // incoming order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    HVFileListModels sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, model] : keyed)
        sorted.push_back(std::move(model));
    return sorted;
}

std::string now()
{
    return nowDateStringWithFormatString(kStampFormat);
}

std::string nowDateStringWithFormatString(const std::string& format)
{
    // The POSIX locale keeps the stamp's form fixed whatever the device's settings, so stored
    // stamps stay comparable; the display texts below use the device's locale instead.
    return kit::DateFormatter(format, {}, kit::DateFormatter::kPosixLocale).format(kit::Clock::now());
}

std::string dateStringFromDate(kit::Date date, const std::string& format)
{
    return kit::DateFormatter(format, {}, deviceLocaleIdentifier()).format(date);
}

std::string convertDateToString(kit::Date date)
{
    return dateStringFromDate(date, kDisplayFormat);
}

std::string convertDateToString(kit::Date date, const std::string& format)
{
    return dateStringFromDate(date, format);
}

std::string currentDateAndTime()
{
    return dateStringFromDate(kit::Clock::now(), kDisplayFormat);
}

std::string stringWithDateSince1970NSNumber(std::int64_t milliseconds)
{
    // Integer division drops the milliseconds before conversion: 1999 gives second 1, and a
    // negative value truncates toward zero.
    return dateStringFromDate(kit::Date::fromSeconds(static_cast<double>(milliseconds / 1000)), kDisplayFormat);
}

std::string dateStringWithISOFormatFromDate(kit::Date date)
{
    return hv_stringWithISOFormat(date);
}

kit::Text dateFromServerDate(const kit::Text& serverDate)
{
    if (!serverDate)
        return std::nullopt;
    // Only the first '+' is looked for. The part before it loses its 'T', while a text without '+'
    // comes back unchanged, with its 'T' and any 'Z' or '-' offset.
    std::size_t plus = serverDate->find('+');
    if (plus == std::string::npos)
        return serverDate;
    std::string first = serverDate->substr(0, plus);
    std::replace(first.begin(), first.end(), 'T', ' ');
    return first;
}

void analysisFileModels(const HVFileListModels& models, const AnalysisResult& result)
{
    std::vector<std::string> pathTypes, fileNames, froms, prefixNeids, fileVersions, neids;
    for (const auto& model : models) {
        // Nil records are skipped in all six lists at once, so index i of each list describes the
        // same record; missing fields become empty texts.
        if (!model)
            continue;
        pathTypes.push_back(model->pathType().value_or(""));
        fileNames.push_back(model->fileName().value_or(""));
        froms.push_back(model->from().value_or(""));
        prefixNeids.push_back(model->prefix_neid().value_or(""));
        fileVersions.push_back(model->fileVersion().value_or(""));
        neids.push_back(model->neid().value_or(""));
    }
    // The callback runs even when every list is empty; with no callback set, the lists are built
    // and then dropped.
    if (result)
        result(pathTypes, fileNames, froms, prefixNeids, fileVersions, neids);
}

kit::Text fileNamewithPath(const kit::Text& path, const kit::Text& pathType)
{
    if (!path)
        return std::nullopt;
    // Only the exact text "/" names a space root; "/a/b/" gives "b" through lastPathComponent.
    if (*path != "/")
        return HVPath::lastPathComponent(*path);
    if (pathType == "ent")
        return HVUnity::getLocalizedString("Company space");
    if (pathType == "self")
        return HVUnity::getLocalizedString("personal documents");
    if (pathType == "share_out")
        return HVUnity::getLocalizedString("My sharing");
    if (pathType == "share_in")
        return HVUnity::getLocalizedString("Sharing Received");
    // An unknown or missing space at the root keeps "/" as its name.
    return "/";
}

std::int64_t typeOfFileModel(const std::shared_ptr<HVFileListModel>& model)
{
    if (!model || !model->isDir())
        return 0;
    // Files and nil give 0; folders give their dir_type as an integer.
    return kit::integerValue(model->dir_type());
}

kit::Text getResultSting(const kit::Text& text)
{
    if (!text)
        return std::nullopt;
    std::string result;
    result.reserve(text->size());
    for (char c : *text) {
        // Drops ASCII whitespace, '-' and ':' and keeps everything else. A displayed stamp thus
        // becomes its 14 digits and sorts as text in time order.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '-' || c == ':')
            continue;
        result += c;
    }
    return result;
}

std::string getFileImageForExtension(const kit::Text& extension)
{
    // Kind -> its extensions, all lower case: the lookup is case-sensitive.
    static const std::map<std::string, std::string, std::less<>> table = [] {
        const std::pair<const char*, std::vector<const char*>> kinds[] = {
            { "word", { "doc", "docx", "dot", "dotx", "docm", "dotm", "rtf", "wps", "wpt", "odt" } },
            { "excel", { "xls", "xlsx", "xlsm", "xlsb", "xlt", "xltx", "xltm", "csv", "et", "ett", "ods" } },
            { "ppt", { "ppt", "pptx", "pptm", "pps", "ppsx", "pot", "potx", "potm", "dps", "dpt", "odp", "key" } },
            { "pdf", { "pdf" } },
            { "txt", { "txt", "log", "md", "ini", "conf", "cfg" } },
            { "pic",
                { "jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "svg", "psd", "ai", "ico", "webp", "heic", "raw", "exif",
                    "pcx", "tga", "fpx", "cdr", "pcd", "ufo", "eps", "jfif", "dib" } },
            { "music", { "mp3", "wav", "wma", "aac", "m4a", "amr", "flac", "ogg", "ape", "mid", "midi", "ra", "aiff", "m4r", "opus", "au" } },
            { "video",
                { "mp4", "mov", "m4v", "avi", "vob", "mkv", "mpg", "mpeg", "flv", "wmv", "asf", "f4v", "rm", "rmvb", "3gp", "webm",
                    "ts", "m2ts", "ogv", "divx" } },
            { "zip", { "zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "cab", "jar", "arj", "lzh", "z" } },
            { "cad", { "dwg", "dxf", "dwf", "dws", "dwt" } },
            { "html", { "html", "htm", "xhtml", "mht", "mhtml", "shtml", "xml", "css", "js", "jsp", "asp", "aspx", "php", "json" } },
            { "font", { "ttf", "otf", "ttc", "fon", "woff", "woff2" } },
            { "iso", { "iso", "img", "dmg", "bin", "cue", "nrg", "vcd" } },
            { "other", { "exe", "msi", "apk", "ipa", "dll", "bat", "cmd", "sh", "chm", "epub", "vsd", "vsdx" } },
        };
        std::map<std::string, std::string, std::less<>> byExtension;
        for (const auto& [kind, extensions] : kinds) {
            for (const char* known : extensions)
                byExtension.emplace(known, kind);
        }
        return byExtension;
    }();
    if (!extension)
        return {};
    // The lookup is case-sensitive, so "PDF" finds nothing. An unknown or missing extension gives
    // an empty kind.
    auto found = table.find(*extension);
    return found == table.end() ? std::string() : found->second;
}

std::string getImageName(const std::shared_ptr<Entry>& entry)
{
    // A nil entry still gets a name, built from the empty kind.
    if (!entry)
        return getFileImageForExtension(std::nullopt) + "_50.png";
    if (kit::boolValue(entry->isDir)) {
        // A deleted folder shows the plain folder, whatever else it is.
        std::string base = "文件夹";
        if (!kit::boolValue(entry->isDeleted)) {
            // teamId is tested before isShared, so a folder with both takes the team picture.
            if (kit::boolValue(entry->teamId))
                base += "team";
            else if (kit::boolValue(entry->isShared))
                base += "share";
        }
        return base + ".png";
    }
    // A file takes its extension's kind plus "_50.png", so a .pdf path gives "pdf_50.png".
    return getFileImageForExtension(HVUnity::pathExtensionOf(hv_model::toText(entry->path))) + "_50.png";
}

kit::Array sortArrayUsingComparatorArray(const kit::Array& list)
{
    // Only the first item's type is checked. A list whose front is no HVUserInfo comes back as it
    // is, and later items of other types get an empty key and sort first.
    if (list.empty() || !list.front().objectAs<HVUserInfo>())
        return list;
    auto keyOf = [](const kit::Value& item) {
        auto user = item.objectAs<HVUserInfo>();
        return getResultSting(user ? user->ctime() : std::nullopt).value_or("");
    };
    // Ascending by the cleaned creation time, equal times in their first order.
    std::vector<std::pair<std::string, kit::Value>> keyed;
    keyed.reserve(list.size());
    for (const kit::Value& item : list)
        keyed.emplace_back(keyOf(item), item);
    // Comparing digit texts of equal length as strings gives time order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    kit::Array sorted;
    for (auto& [key, item] : keyed)
        sorted.append(std::move(item));
    return sorted;
}

}
