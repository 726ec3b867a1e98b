/*
 * Classifies file names by their extension and does a few small file-system steps. Every type test
 * first takes the extension with pathExtensionOf. It then either compares it byte for byte with a
 * fixed list or lower-cases its ASCII letters first; isWatermarkSupport joins three of the
 * lower-casing tests. getImageUrl keeps one icon table behind a mutex and rereads it only when the
 * bundle path changes. createFile calls createDir for the parent folder, and both skip anything
 * already present, as existsAt reports it.
 */
#include "core/interface/hv_unity_file_types.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string_view>

#include "kit/foundation/bundle.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/property_list.h"

namespace HVUnity {

namespace {

using List = std::initializer_list<std::string_view>;

// A linear search with exact byte comparison, so letter case and any stray bytes in the extension
// count.
bool contains(List list, std::string_view extension)
{
    return std::find(list.begin(), list.end(), extension) != list.end();
}

// Only spellings written into the list match: with "jpg" and "JPG" listed, "photo.Jpg" is not an
// image.
bool matchesExactly(const kit::Text& name, List list)
{
    return contains(list, pathExtensionOf(name));
}

// Only A to Z change; the bytes of multi-byte UTF-8 characters are above 0x7F and pass through, so
// no character is split.
std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Case-blind on ASCII: "Report.Pdf" passes isPDFFile, yet isDocumentType, which matches exactly,
// rejects it.
bool matchesLowered(const kit::Text& name, List list)
{
    return contains(list, asciiLower(pathExtensionOf(name)));
}

// A dangling symbolic link counts: something is there.
bool existsAt(const std::string& path)
{
    // An empty path answers false without asking the file system.
    return !path.empty() && kit::FileSystem::current().status(path, false).ok();
}

}

std::string pathExtensionOf(const kit::Text& name)
{
    // A nil name has no extension, and the empty result matches none of the lists.
    if (!name)
        return {};
    std::string_view text = *name;
    // A trailing slash does not end the last component, as the platform's paths read.
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    // Worked cases: "a/b.tar.gz" gives "gz"; "docs.d/" loses its slash and gives "d"; "/" keeps
    // its one slash, which leaves an empty component and so "".
    std::size_t slash = text.rfind('/');
    std::string_view component = slash == std::string_view::npos ? text : text.substr(slash + 1);
    // The last dot wins and a leading dot counts: ".profile" gives "profile", while "name." gives
    // "".
    std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return std::string(component.substr(dot + 1));
}

bool isImageType(const kit::Text& name)
{
    return matchesExactly(name,
        { "jpeg", "JPEG", "exif", "EXIF", "tiff", "TIFF", "tif", "TIF", "bmp", "BMP", "gif", "GIF", "pcx", "PCX", "tga", "TGA",
            "png", "PNG", "fpx", "FPX", "cdr", "CDR", "pcd", "PCD", "ufo", "UFO", "eps", "EPS", "raw", "RAW", "psd", "PSD", "jpg",
            "JPG", "svg", "SVG", "ai", "AI" });
}

bool isMovType(const kit::Text& name)
{
    return matchesExactly(name, { "mov", "MOV", "mp3", "MP3", "mp4", "MP4", "m4v", "M4V", "avi", "AVI" });
}

bool isMp3Type(const kit::Text& name)
{
    return matchesExactly(name, { "mp3", "MP3", "3gp", "3GP", "mp4", "MP4" });
}

bool isPreviewMovieType(const kit::Text& name)
{
    return matchesExactly(name,
        { "mov", "MOV", "mp3", "MP3", "mp4", "MP4", "m4v", "M4V", "avi", "AVI", "vob", "VOB", "mkv", "MKV", "mpg", "MPG", "flv",
            "FLV", "wmv", "WMV", "asf", "ASF", "f4v", "F4V", "aac", "AAC", "wma", "WMA", "wav", "WAV", "rmvb", "RMVB" });
}

bool isDocumentType(const kit::Text& name)
{
    return matchesExactly(name, { "pdf", "PDF", "doc", "DOC", "docx", "DOCX", "xls", "XLS", "xlsx", "XLSX", "ppt", "PPT", "pptx", "PPTX" });
}

bool isPPTDocumentType(const kit::Text& name) { return matchesExactly(name, { "ppt", "PPT" }); }

bool isTextType(const kit::Text& name) { return matchesExactly(name, { "txt", "TXT" }); }

bool isOFFICEFile(const kit::Text& name) { return matchesLowered(name, { "doc", "docx", "xls", "xlsx", "ppt", "pptx" }); }

bool isWPSFile(const kit::Text& name) { return matchesLowered(name, { "wps", "wpt", "dps", "dpt", "et", "ett" }); }

bool isPDFFile(const kit::Text& name) { return matchesLowered(name, { "pdf" }); }

bool isNotePage(const kit::Text& name) { return matchesExactly(name, { "riradozuz" }); }

bool isWatermarkSupport(const kit::Text& name) { return isOFFICEFile(name) || isWPSFile(name) || isPDFFile(name); }

kit::Text getImageUrl(const kit::Text& extension)
{
    if (!extension)
        return std::nullopt;
    // The resource path is looked up on every call; only the file's contents are cached.
    kit::Text path = kit::Bundle::main().pathForResource("FileIconResource", "plist");
    if (!path)
        return std::nullopt;
    // Every row asks while it is bound: the table is read once per resource file.
    static std::mutex mutex;
    static std::string cachedPath;
    static std::optional<kit::Value> cachedTable;
    std::scoped_lock lock(mutex);
    // The cache is keyed on the path just looked up, so the table is reread only when that path
    // changes. A failed read is remembered as nil too and is not retried while the path stays the
    // same.
    if (cachedPath != *path) {
        auto table = kit::PropertyList::readFile(*path);
        cachedPath = *path;
        cachedTable = table ? std::optional<kit::Value>(table.value()) : std::nullopt;
    }
    if (!cachedTable)
        return std::nullopt;
    // The key is lower-cased, so "PNG" and "png" find the same row.
    return (*cachedTable)[asciiLower(*extension)].optionalText();
}

bool fileExist(const std::string& path) { return existsAt(path); }

bool isExistFile(const std::string& path, bool) { return existsAt(path); }

void createDir(const std::string& path)
{
    // Returns early if anything is at the path, even a file, so a file there means no folder is
    // made and no error is reported.
    if (path.empty() || existsAt(path))
        return;
    // As mkdir -p does: the umask decides the mode.
    (void)kit::FileSystem::current().createDirectories(path, 0777);
}

void createFile(const std::string& path)
{
    if (path.empty())
        return;
    std::string folder = kit::parentPath(path);
    // An empty parent path skips the folder step.
    if (!folder.empty())
        createDir(folder);
    // Checked after the folders exist; the exclusive open below still refuses a file that appears
    // between this check and the open.
    if (existsAt(path))
        return;
    kit::OpenOptions options = kit::OpenOptions::forWriting(0666);
    options.exclusive = true; // never truncates a file made meanwhile
    // Only a successful open is closed; a failed open is dropped silently, and the result of the
    // close is discarded.
    if (auto created = kit::FileSystem::current().open(path, options))
        (void)created.value()->close();
}

}
