/*
 * Computes the names, server paths and local paths of a note and its pictures, and writes and
 * reads the metadata text that records each picture. Server paths come from a Records pair and are
 * read from the folder when there is one. localPathUnder is the single point where a server path
 * becomes a local one under "Documents/File". A picture list goes through parseMetas and then
 * planFetches, which sorts each entry into fetch, placeholder or foreign.
 */
#include "preview/note/format.h"

#include <unordered_map>

#include "core/record/hv_file_list_model.h"
#include "core/record/hv_path_components.h"
#include "core/record/hv_unity_local_copies.h"
#include "core/util/hv_util_paths.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/text_values.h"
#include "store/hv_task_info.h"

namespace NoteFormat {

namespace {

// A missing text becomes "", so an absent field and an empty one compare the same everywhere
// below.
std::string textOf(const kit::Text& text) { return text.value_or(""); }

// "/a" + "b" = "/a/b"; "/" + "b" = "/b"; "" + "b" = "/b".
std::string joinServerPath(std::string_view folder, std::string_view name)
{
    std::string joined(folder);
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += name;
    return joined;
}

}

// The name must be longer than the suffix, so a name that is exactly ".riradozuz" keeps itself as
// its base instead of becoming "". For example, "trip.riradozuz" gives "trip".
std::string baseName(std::string_view noteName)
{
    std::string suffix = ".";
    suffix += kExtension;
    if (noteName.size() > suffix.size() && noteName.ends_with(suffix))
        return std::string(noteName.substr(0, noteName.size() - suffix.size()));
    return std::string(noteName);
}

std::string fileName(std::string_view base) { return std::string(base) + "." + std::string(kExtension); }

std::string pictureId(long long index) { return "IMAGE_" + std::to_string(index); }

// Each field tries the folder record, then the note record, and is nullopt when neither exists.
kit::Text Records::pathType() const { return folder ? folder->pathType() : note ? note->pathType() : std::nullopt; }
kit::Text Records::from() const { return folder ? folder->from() : note ? note->from() : std::nullopt; }
kit::Text Records::prefixNeid() const { return folder ? folder->prefix_neid() : note ? note->prefix_neid() : std::nullopt; }

// The folder record's fileName is used as its server path; otherwise the last component is dropped
// from the note's fileName.
std::string Records::noteFolder() const
{
    if (folder)
        return textOf(folder->fileName());
    return note ? HVPath::deletingLastPathComponent(textOf(note->fileName())) : std::string();
}

std::string noteServerPath(const Records& records, std::string_view base)
{
    // With a folder, the path is rebuilt from the canonical file name: base "trip" in "/docs"
    // gives "/docs/trip.riradozuz". Without one, the note's filePath is used as it is and base is
    // ignored.
    if (records.folder)
        return joinServerPath(textOf(records.folder->fileName()), fileName(base));
    return records.note ? textOf(records.note->filePath()) : std::string();
}

std::string pictureTail(std::string_view base, std::string_view pictureName)
{
    return "/" + std::string(kImagesFolder) + "/" + std::string(base) + "." + std::string(kImagesFolder) + "/"
        + std::string(pictureName);
}

std::string pictureServerPath(const Records& records, std::string_view base, std::string_view pictureName)
{
    std::string folder = records.noteFolder();
    // Only one trailing slash is dropped, so that folder "/docs/" plus the tail starting with "/"
    // yields "/docs/riradozuz images/...".
    if (folder.ends_with('/'))
        folder.pop_back();
    return folder + pictureTail(base, pictureName);
}

std::vector<std::string> pictureFolders(const Records& records, std::string_view base)
{
    // The second folder lies inside the first, so it is listed after it.
    std::string first = joinServerPath(records.noteFolder(), kImagesFolder);
    std::string second = first + "/" + std::string(base) + "." + std::string(kImagesFolder);
    return { first, second };
}

std::optional<std::string> localPathUnder(const std::string& root, std::string_view pathType, std::string_view serverPath)
{
    // The space is one plain component; the server path is confined below it.
    if (pathType.empty() || pathType == "." || pathType == ".." || pathType.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return std::nullopt;
    // The space becomes the first component under the root: pathType "ent" and server path
    // "/docs/a" give "/ent//docs/a". Confinement to the root is then decided by
    // HVUtil::confinedPath.
    std::string path = "/";
    path.append(pathType).append("/").append(serverPath);
    return HVUtil::confinedPath(root, path);
}

static std::string fileRoot() { return kit::AppHome::documents() + "/File"; }

std::optional<std::string> noteLocalPath(const Records& records, std::string_view base)
{
    // A folder note always maps its computed server path. A lone note first takes the local copy
    // that HVUnity reports, and only then falls back to its own server path.
    if (records.folder)
        return localPathUnder(fileRoot(), textOf(records.folder->pathType()), noteServerPath(records, base));
    if (!records.note)
        return std::nullopt;
    if (auto existing = HVUnity::getLocalFilePath(records.note))
        return *existing;
    return localPathUnder(fileRoot(), textOf(records.note->pathType()), textOf(records.note->filePath()));
}

std::optional<std::string> pictureLocalPath(const Records& records, std::string_view base, std::string_view pictureName)
{
    std::string name(pictureName);
    // The picture name must be one plain component. It is checked here, before it is joined into
    // the picture folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        return std::nullopt;
    return localPathUnder(fileRoot(), textOf(records.pathType()), pictureServerPath(records, base, name));
}

std::string albumPictureName(kit::Date date, std::string_view extension, const std::function<bool(const std::string&)>& taken)
{
    // "yyyyMMddHHmmss" has one-second resolution, so two pictures from the same second collide.
    // With no `taken` callback, the plain name is returned unchecked.
    std::string stamp = kit::DateFormatter("yyyyMMddHHmmss").format(date);
    std::string name = stamp + "." + std::string(extension);
    // The counter starts at 2: the first clash gives "<stamp>-2.<ext>", the next
    // "<stamp>-3.<ext>".
    for (int n = 2; taken && taken(name); ++n)
        name = stamp + "-" + std::to_string(n) + "." + std::string(extension);
    return name;
}

std::string encodeValue(std::string_view value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        // The byte is cast to unsigned char so that bytes above 0x7F shift to a valid index of
        // kHex rather than a negative one.
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            out += c;
        } else {
            // Each escaped byte becomes "%" and two upper-case hex digits: a space gives "%20" and
            // "&" gives "%26".
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}


std::string metadataText(const HVTaskInfo& task)
{
    // The table fixes the order of the keys. The key names do not all match the members; fileHash
    // is written as "hash".
    const std::pair<const char*, const kit::Text*> fields[] = {
        { "path", &task.path },
        { "path_type", &task.path_type },
        { "neid", &task.neid },
        { "from", &task.from },
        { "prefix_neid", &task.prefix_neid },
        { "hash", &task.fileHash },
        { "rev", &task.rev },
    };
    // Every key is always written, so an empty field still appears as "key=".
    std::string text = "type=pic&root=nimbrel";
    for (const auto& [key, value] : fields) {
        text += '&';
        text += key;
        text += '=';
        text += encodeValue(textOf(*value));
    }
    return text;
}

PictureRecords parseMetas(std::string_view metas)
{
    PictureRecords pictures;
    std::unordered_map<std::string, std::size_t> positions;
    std::size_t start = 0;
    // Using "<=" lets the last entry after the final "|" be read. When no "|" remains, end is the
    // size and start becomes size + 1, which ends the loop.
    while (start <= metas.size()) {
        std::size_t end = metas.find('|', start);
        if (end == std::string_view::npos)
            end = metas.size();
        std::string_view entry = metas.substr(start, end - start);
        start = end + 1;
        std::size_t colon = entry.find(':');
        if (entry.empty() || colon == std::string_view::npos)
            continue;
        std::string id(entry.substr(0, colon));
        std::string_view meta = entry.substr(colon + 1);
        // For example, in "IMAGE_0:ab|IMAGE_1:x" the second entry is dropped because its metadata
        // is one character.
        if (meta.size() < 2)
            continue;
        kit::Dict fields;
        std::size_t pairStart = 0;
        while (pairStart <= meta.size()) {
            std::size_t pairEnd = meta.find('&', pairStart);
            if (pairEnd == std::string_view::npos)
                pairEnd = meta.size();
            std::string_view pair = meta.substr(pairStart, pairEnd - pairStart);
            pairStart = pairEnd + 1;
            if (pair.empty())
                continue;
            std::size_t equals = pair.find('=');
            std::string key(pair.substr(0, equals));
            // Only the value is percent-decoded; the key is kept exactly as written.
            std::string value = equals == std::string_view::npos ? std::string() : kit::percentDecoded(pair.substr(equals + 1));
            fields.set(key, kit::Value(value));
        }
        auto record = HVFileListModel::fileListModelWithDictionary(kit::Value(fields));
        // Looked up by id: a note may hold tens of thousands of pictures.
        auto [known, added] = positions.try_emplace(id, pictures.size());
        if (added)
            pictures.emplace_back(std::move(id), std::move(record));
        else
            pictures[known->second].second = std::move(record);
    }
    return pictures;
}

bool isOwnPicture(const Records& records, std::string_view base, const HVFileListModel& picture)
{
    if (textOf(picture.pathType()) != textOf(records.pathType()) || textOf(records.pathType()).empty())
        return false;
    // An empty name leaves the picture folder ending in "/", which becomes the prefix a path must
    // start with. Requiring a longer path means the remaining name cannot be empty.
    std::string folder = pictureServerPath(records, base, "");
    std::string path = textOf(picture.fileName());
    if (path.size() <= folder.size() || !path.starts_with(folder))
        return false;
    std::string_view name = std::string_view(path).substr(folder.size());
    return name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

FetchPlan planFetches(const Records& records, std::string_view base, const PictureRecords& pictures, std::size_t limit)
{
    FetchPlan plan;
    // Each index lands in exactly one list. The limit counts only the note's own pictures, and a
    // null record counts as foreign.
    for (std::size_t index = 0; index < pictures.size(); ++index) {
        const auto& [id, record] = pictures[index];
        if (!record || !isOwnPicture(records, base, *record))
            plan.foreign.push_back(id);
        else if (plan.fetch.size() < limit)
            plan.fetch.push_back(index);
        else
            plan.placeholders.push_back(id);
    }
    return plan;
}


}
