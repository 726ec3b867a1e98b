#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/record/hv_file_list_model.h"
#include "kit/foundation/value.h"

class Entry;

// Lists of file records (the order of stored rows, the parallel lists of batch requests),
// display names of paths, and time texts. Date patterns are ICU's; display texts use the
// device's locale and time zone.
namespace HVUtil {

// Order code 0: a new list in ascending order of each record's colloctTime; any other code
// nil; a nil list an empty list. A stored stamp orders by its full time whether it is the
// 14-digit "yyyyMMddHHmmss" or "yyyy-MM-dd HH:mm:ss"; any other text by its leading integer.
std::optional<HVFileListModels> sortFileModels(const std::optional<HVFileListModels>& models, std::int32_t orderBy);
// The sort key of one stamp (see sortFileModels).
std::int64_t sortKeyOfStamp(const kit::Text& stamp);

// Stamps stored with rows: the present time in the given pattern. Machine stamps, so written
// with the POSIX locale and the Gregorian calendar whatever the device's locale.
std::string now(); // "yyyyMMddHHmmss"
std::string nowDateStringWithFormatString(const std::string& format);

// Display texts in the device's locale and time zone.
std::string dateStringFromDate(kit::Date date, const std::string& format);
std::string convertDateToString(kit::Date date); // "yyyy-MM-dd HH:mm:ss"
std::string convertDateToString(kit::Date date, const std::string& format);
std::string currentDateAndTime(); // "yyyy-MM-dd HH:mm:ss" of the present time
// Milliseconds since 1970 (cut to whole seconds) as "yyyy-MM-dd HH:mm:ss".
std::string stringWithDateSince1970NSNumber(std::int64_t milliseconds);
// "yyyy-MM-dd'T'HH:mm:ssZ" in the POSIX locale.
std::string dateStringWithISOFormatFromDate(kit::Date date);
// A server time "2015-06-08T10:20:30+08:00" as "2015-06-08 10:20:30"; a text without "+" as it
// is; nil for nil.
kit::Text dateFromServerDate(const kit::Text& serverDate);

// The six parallel lists of the batch copy and move requests, one item per record: path
// types, file names, froms, prefix_neids, file versions, neids; "" stands for an unset value,
// so the lists always have the same length.
using AnalysisResult = std::function<void(const std::vector<std::string>& pathTypes, const std::vector<std::string>& fileNames,
    const std::vector<std::string>& froms, const std::vector<std::string>& prefixNeids,
    const std::vector<std::string>& fileVersions, const std::vector<std::string>& neids)>;
// Calls `result` once, also for an empty list.
void analysisFileModels(const HVFileListModels& models, const AnalysisResult& result);

// The last component of the path; for "/" the localized name of the space's root ("/" for an
// unknown space).
kit::Text fileNamewithPath(const kit::Text& path, const kit::Text& pathType);
// The folder's dir_type; 0 for a file or nil.
std::int64_t typeOfFileModel(const std::shared_ptr<HVFileListModel>& model);

// The text without white space, line breaks, "-" and ":".
kit::Text getResultSting(const kit::Text& text);
// User records in ascending order of their ctime compared as getResultSting texts; any other
// list as it is.
kit::Array sortArrayUsingComparatorArray(const kit::Array& list);

// The icon kind of a lower-case extension ("doc" gives "word"); "" for an unknown extension,
// an upper-case one or "".
std::string getFileImageForExtension(const kit::Text& extension);
// The small icon of an entry: a folder's by its flags, a file's by its extension.
std::string getImageName(const std::shared_ptr<Entry>& entry);

}
