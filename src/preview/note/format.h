#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/value.h"

class HVFileListModel;
class HVTaskInfo;

// The stored form of a note and its pictures: names, paths, the metadata text of a picture and
// the list of pictures a page reports. Pure functions, shared by the editor and its tests.
namespace NoteFormat {

inline constexpr std::string_view kExtension = "riradozuz";
inline constexpr std::string_view kImagesFolder = "riradozuz images";
inline constexpr std::string_view kLoadingPicture = "imageloading.gif";
inline constexpr std::string_view kErrorPicture = "imageloaderror.png";

// The name without a final ".riradozuz" (exact, lower case); any other name is its own base.
std::string baseName(std::string_view noteName);
// "<base>.riradozuz".
std::string fileName(std::string_view baseName);
// "IMAGE_<n>".
std::string pictureId(long long index);

// The records a note works with: the folder it lives in (nil when opened from a list that is
// not a folder) and the note itself. A field is read from the folder when there is one.
struct Records {
    std::shared_ptr<HVFileListModel> folder;
    std::shared_ptr<HVFileListModel> note;

    kit::Text pathType() const;
    kit::Text from() const;
    kit::Text prefixNeid() const;
    // The folder's server path, else the note's server path less its last component.
    std::string noteFolder() const;
};

// The note's server path: the folder's path and the file name, else the note's own path.
std::string noteServerPath(const Records& records, std::string_view baseName);
// "/riradozuz images/<base>.riradozuz images/<name>".
std::string pictureTail(std::string_view baseName, std::string_view pictureName);
// Where pictures of the note go on the server: the note's folder and the tail.
std::string pictureServerPath(const Records& records, std::string_view baseName, std::string_view pictureName);
// The two folders made before a picture is uploaded, in order.
std::vector<std::string> pictureFolders(const Records& records, std::string_view baseName);

// A server path joined under a local root: nullopt when it would leave the root ("." or ".."
// components, NUL, a space name that is not one plain component).
std::optional<std::string> localPathUnder(const std::string& root, std::string_view pathType, std::string_view serverPath);
// The note's local file under "Documents/File"; without a folder record, the note's local
// copy. nullopt when there is no safe place.
std::optional<std::string> noteLocalPath(const Records& records, std::string_view baseName);
std::optional<std::string> pictureLocalPath(const Records& records, std::string_view baseName, std::string_view pictureName);

// The name of an album picture: its date as "yyyyMMddHHmmss" in the device's time zone and
// the extension; when `taken` says the name is in use, "-2", "-3" ... go before the extension.
std::string albumPictureName(kit::Date date, std::string_view extension, const std::function<bool(const std::string&)>& taken);

// Percent-encoding of a metadata value: everything but letters, digits, "-._~/" is escaped,
// so "&", "=", ":", "|" and "%" in a path cannot end a field.
std::string encodeValue(std::string_view value);
// Decodes "%XX"; a "%" not followed by two hex digits stays as it is (older texts were not
// encoded).
std::string decodeValue(std::string_view value);
// "type=pic&root=nimbrel&path=..&path_type=..&neid=..&from=..&prefix_neid=..&hash=..&rev=..",
// values encoded.
std::string metadataText(const HVTaskInfo& task);
// "<id>:<meta>|<id>:<meta>..." parsed into picture records by id, in the order the ids first
// appear; a later entry of an id replaces the earlier one in its place. An entry is split at
// its first ":" and a pair at its first "=". Entries whose metadata text is shorter than two
// characters are left out, as is an entry without ":"; a pair without "=" gives an empty value.
using PictureRecords = std::vector<std::pair<std::string, std::shared_ptr<HVFileListModel>>>;
PictureRecords parseMetas(std::string_view metas);

// A picture's metadata is part of the note, which anyone sharing its folder may write: only a
// picture of the note's own picture folder (its space, the folder, one plain name) is fetched
// when the note opens, and at most this many; the rest show a placeholder.
inline constexpr std::size_t kMaxFetchedPictures = 1000;
bool isOwnPicture(const Records& records, std::string_view baseName, const HVFileListModel& picture);

struct FetchPlan {
    std::vector<std::size_t> fetch;        // indexes into the pictures, in order
    std::vector<std::string> placeholders; // ids of the note's own pictures past the limit
    std::vector<std::string> foreign;      // ids whose metadata names another place
};
FetchPlan planFetches(const Records& records, std::string_view baseName, const PictureRecords& pictures,
    std::size_t limit = kMaxFetchedPictures);

}
