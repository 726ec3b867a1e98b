#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/foundation/value.h"

// Byte counts to display texts and back, and sizes of local files. KB, MB and GB are
// multiples of 1,024.
namespace HVUtil {

// "0.50 KB", "1.00 MB", "2.25 GB": the count scaled in single precision, two decimals.
std::string resultSizeForBytes(std::int64_t bytes);
// "<used>/<total>" as display sizes; a negative used count shows as "0".
std::string capacityWithAll(const kit::Text& all, const kit::Text& usedCapacity);
// A size text of the server ("12.5 MB", "0.5 kb", "100 bytes") as bytes; 0 without a unit part.
std::int64_t getSizeByString(const kit::Text& text);
// A block-size text of the transfer settings ("4MB", "512KB", "65536bytes", "131072") as bytes.
// Suffixes are case-sensitive; an unknown one reads the whole text as a number.
std::int64_t resultLengh(const kit::Text& text);

// The file's size; 0 for a folder or a path that cannot be read.
std::int64_t fileSizeForPathString(const std::string& path);
// Free bytes for this user on the file system holding the path; 0 when it cannot be read.
std::int64_t fileSystemFreeSize(const std::string& path);
// The total of the files: a folder counts every file below it at any depth.
std::int64_t fileSizeForPath(const std::vector<std::string>& paths);

}
