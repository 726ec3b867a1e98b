/*
 * Serves a photo library from a test fixture. The library's state is an immutable `Library` held
 * in a process-wide `shared_ptr`. `installFixture` and `setAuthorizationStatus` replace it under a
 * mutex, while readers take a copy of the pointer through `snapshot` and then work without the
 * lock. `Asset` and `AssetRepresentation` read their fixture files on demand, and `pictureOf`
 * decodes a file and passes its pixels through a transform built from the scaling helpers. Answers
 * from `enumerateGroups` and `assetForURL` are posted to the main dispatch queue, while
 * `lookUpAsset` answers at once.
 */
#include "kit/media/photo_library.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "kit/foundation/dispatch.h"
#include "kit/media/image_scaling.h"
#include "kit/ui/screen.h"

namespace kit::media {

namespace {

constexpr const char* kScheme = "assets-library://asset/asset.";

// What the installed fixture holds; replaced whole, so readers keep a consistent snapshot.
struct Library {
    AuthorizationStatus status { AuthorizationStatus::Authorized };
    std::map<std::string, std::shared_ptr<Asset>> assetsByURL;
    struct Album {
        std::string name;
        AssetsGroupType type;
        std::vector<std::shared_ptr<Asset>> assets;
    };
    std::vector<Album> albums;
};

std::mutex& libraryMutex()
{
    // Allocated once and never destroyed, so it stays valid during static destruction.
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::shared_ptr<const Library>& currentLibrary() // guarded by libraryMutex()
{
    // Starts as an empty library whose status is `Authorized`, the `Library` default.
    static auto* library = new std::shared_ptr<const Library>(std::make_shared<Library>());
    return *library;
}

// The returned pointer keeps its snapshot alive even after a later install replaces the current
// library.
std::shared_ptr<const Library> snapshot()
{
    std::scoped_lock lock(libraryMutex());
    return currentLibrary();
}

Error accessDenied()
{
    return makeError(kPhotoAccessDenied, "The user has not allowed access to the photo library", PhotoLibrary::kErrorDomain);
}

bool isAssetId(const std::string& id)
{
    if (id.empty())
        return false;
    for (char c : id) {
        // The cast to `unsigned char` keeps `std::isalnum` defined for bytes with the high bit
        // set.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
            return false;
    }
    return true;
}

std::string upperExtension(const std::string& file)
{
    // Example: "photo.jpeg" gives ".jpeg", then "jpeg", then "JPEG", and finally "JPG". A file
    // with no extension gives an empty string.
    std::string extension = std::filesystem::path(file).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    for (auto& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == "JPEG" ? "JPG" : extension;
}

bool shows(AssetsFilter filter, AssetType type)
{
    switch (filter) {
    case AssetsFilter::AllPhotos:
        return type == AssetType::Photo;
    case AssetsFilter::AllVideos:
        return type == AssetType::Video;
    case AssetsFilter::AllAssets:
        // `AllAssets` breaks out to the final `return true`, so every type passes.
        break;
    }
    return true;
}

// Returns nullptr for an empty path, an undecodable file or unreadable pixels. Otherwise it wraps
// `transform`'s output at `scale`.
std::shared_ptr<ui::Image> pictureOf(const std::string& file, const std::function<Pixels(const Pixels&)>& transform, double scale)
{
    if (file.empty())
        return nullptr;
    auto image = ui::Image::fromFile(file);
    if (!image)
        return nullptr;
    auto pixels = image->pixels();
    if (!pixels)
        return nullptr;
    return ui::Image::fromPixels(transform(pixels.value()), scale);
}

}

std::uint64_t AssetRepresentation::size() const
{
    std::error_code error;
    auto bytes = std::filesystem::file_size(m_file, error);
    // A failed size query, such as for a deleted file, reports 0 instead of throwing.
    return error ? 0 : bytes;
}

Size AssetRepresentation::dimensions() const
{
    if (m_type != AssetType::Photo)
        return {};
    auto image = ui::Image::fromFile(m_file);
    return image ? image->pixelSize() : Size {};
}

// Opens its own stream on each call, so concurrent readers do not share a read position.
Result<Data> AssetRepresentation::getBytes(std::uint64_t offset, std::size_t length) const
{
    std::ifstream in(m_file, std::ios::binary);
    if (!in)
        return makeError(kPhotoUnreadable, "The asset's content cannot be read", PhotoLibrary::kErrorDomain);
    std::uint64_t total = size();
    // Because `size()` is 0 for an unreadable file, such a file also yields empty `Data` here
    // instead of an error.
    if (offset >= total || length == 0)
        return Data();
    // Example: a 1000-byte file read at offset 900 with length 256 returns 100 bytes.
    auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, total - offset));
    std::vector<std::uint8_t> bytes(count);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    // A short read sets the stream's failbit and is reported as unreadable.
    if (!in)
        return makeError(kPhotoUnreadable, "The asset's content cannot be read", PhotoLibrary::kErrorDomain);
    return Data(std::move(bytes));
}

std::shared_ptr<ui::Image> AssetRepresentation::fullResolutionImage() const
{
    if (m_type != AssetType::Photo)
        return nullptr;
    return pictureOf(m_file, [](const Pixels& pixels) { return pixels; }, 1);
}

std::shared_ptr<ui::Image> AssetRepresentation::fullScreenImage() const
{
    if (m_type != AssetType::Photo)
        return nullptr;
    auto& screen = ui::Screen::main();
    double scale = screen.scale();
    // Converts the screen from points to pixels. Example: 390×844 points at scale 3 gives bounds
    // of 1170×2532.
    Size bounds { screen.bounds().size.width * scale, screen.bounds().size.height * scale };
    return pictureOf(
        m_file,
        [bounds](const Pixels& pixels) {
            Size fitted = fittingSize({ static_cast<double>(pixels.width), static_cast<double>(pixels.height) }, bounds);
            // A photo already within the bounds is returned unchanged, because `fittingSize` never
            // enlarges.
            if (static_cast<int>(fitted.width) == pixels.width && static_cast<int>(fitted.height) == pixels.height)
                return pixels;
            return resample(pixels, static_cast<int>(fitted.width), static_cast<int>(fitted.height));
        },
        scale);
}

// `Passkey` is private, so only `make` can call this constructor through `std::make_shared`.
Asset::Asset(Passkey, AssetFixture fixture, std::string url)
    : m_fixture(std::move(fixture)), m_url(std::move(url))
{
}

std::shared_ptr<Asset> Asset::make(AssetFixture fixture, std::string url)
{
    return std::make_shared<Asset>(Passkey {}, std::move(fixture), std::move(url));
}

AssetRepresentation Asset::defaultRepresentation() const
{
    return AssetRepresentation(m_url, m_fixture.file, std::filesystem::path(m_fixture.file).filename().string(), m_fixture.type);
}

const std::string& Asset::pictureFile() const
{
    // A static empty string, so the returned reference stays valid; `pictureOf` answers it with
    // nullptr.
    static const std::string none;
    if (!m_fixture.thumbnailFile.empty())
        return m_fixture.thumbnailFile;
    return m_fixture.type == AssetType::Photo ? m_fixture.file : none;
}

// Decoding happens outside the lock, so other callers are not blocked. If two threads race, both
// build a thumbnail, the first one stored is kept, and both return that one.
std::shared_ptr<ui::Image> Asset::thumbnail() const
{
    {
        std::scoped_lock lock(m_mutex);
        if (m_thumbnail)
            return m_thumbnail;
    }
    auto made = thumbnail(Size { kThumbnailPixels, kThumbnailPixels });
    std::scoped_lock lock(m_mutex);
    if (!m_thumbnail)
        m_thumbnail = made;
    return m_thumbnail;
}

std::shared_ptr<ui::Image> Asset::thumbnail(Size pixelSize) const
{
    // The size is rounded to whole pixels; anything that rounds to zero or below yields nullptr.
    int width = static_cast<int>(std::lround(pixelSize.width));
    int height = static_cast<int>(std::lround(pixelSize.height));
    if (width <= 0 || height <= 0)
        return nullptr;
    return pictureOf(pictureFile(), [width, height](const Pixels& pixels) { return scaleToFill(pixels, width, height); }, 1);
}

AssetsGroup::AssetsGroup(Passkey, std::string name, AssetsGroupType type, std::vector<std::shared_ptr<Asset>> assets)
    : m_name(std::move(name)), m_type(type), m_assets(std::move(assets))
{
}

std::shared_ptr<AssetsGroup> AssetsGroup::make(std::string name, AssetsGroupType type, std::vector<std::shared_ptr<Asset>> assets)
{
    return std::make_shared<AssetsGroup>(Passkey {}, std::move(name), type, std::move(assets));
}

std::vector<std::shared_ptr<Asset>> AssetsGroup::assets() const
{
    // Applies the current filter on every call and returns a new vector, so callers never see the
    // stored list.
    std::vector<std::shared_ptr<Asset>> shown;
    for (const auto& asset : m_assets) {
        if (shows(m_filter, asset->type()))
            shown.push_back(asset);
    }
    return shown;
}

void AssetsGroup::enumerateAssets(const std::function<void(const std::shared_ptr<Asset>& asset, long index, bool& stop)>& onAsset) const
{
    bool stop = false;
    long index = 0;
    // The filtered list is taken once, so a filter change made by the callback does not affect
    // this enumeration.
    for (const auto& asset : assets()) {
        onAsset(asset, index++, stop);
        if (stop)
            return;
    }
    // Reached only when no callback set `stop`.
    onAsset(nullptr, -1, stop);
}

std::shared_ptr<ui::Image> AssetsGroup::posterImage() const
{
    auto shown = assets();
    return shown.empty() ? nullptr : shown.back()->thumbnail();
}

std::shared_ptr<PhotoLibrary> PhotoLibrary::create()
{
    return std::make_shared<PhotoLibrary>(Passkey {});
}

AuthorizationStatus PhotoLibrary::authorizationStatus()
{
    return snapshot()->status;
}

std::string PhotoLibrary::assetURL(const std::string& id, const std::string& fileExtension)
{
    std::string extension = upperExtension("x." + fileExtension);
    return kScheme + extension + "?id=" + id + "&ext=" + extension;
}

void PhotoLibrary::enumerateGroups(unsigned types, std::function<void(const std::shared_ptr<AssetsGroup>&)> onGroup,
    std::function<void(const Error&)> onFailure) const
{
    // The snapshot is taken at call time and captured by the task, so an install between the call
    // and delivery does not change what is delivered.
    auto library = snapshot();
    if (library->status != AuthorizationStatus::Authorized) {
        dispatch::main().async([onFailure = std::move(onFailure)] {
            if (onFailure)
                onFailure(accessDenied());
        });
        return;
    }
    // Each album is a new group object, so one caller's filter does not change another's.
    dispatch::main().async([library, types, onGroup = std::move(onGroup)] {
        if (!onGroup)
            return;
        for (const auto& album : library->albums) {
            // An album is included when its type shares any bit with `types`; `kGroupAll` matches
            // every album.
            if (album.type & types)
                onGroup(AssetsGroup::make(album.name, album.type, album.assets));
        }
        onGroup(nullptr);
    });
}

void PhotoLibrary::assetForURL(const std::string& url, std::function<void(const std::shared_ptr<Asset>&)> onResult,
    std::function<void(const Error&)> onFailure) const
{
    auto found = lookUpAsset(url);
    dispatch::main().async([found = std::move(found), onResult = std::move(onResult), onFailure = std::move(onFailure)] {
        // Only a denial reaches `onFailure`. A missing asset arrives through `onResult` as
        // nullptr.
        if (!found && found.error().code == kPhotoAccessDenied) {
            if (onFailure)
                onFailure(found.error());
        } else if (onResult) {
            onResult(found ? found.value() : nullptr);
        }
    });
}

Result<std::shared_ptr<Asset>> PhotoLibrary::lookUpAsset(const std::string& url)
{
    auto library = snapshot();
    if (library->status != AuthorizationStatus::Authorized)
        return accessDenied();
    auto found = library->assetsByURL.find(url);
    if (found == library->assetsByURL.end())
        return makeError(kPhotoAssetNotFound, "No asset at that address", kErrorDomain);
    return found->second;
}

Status PhotoLibrary::installFixture(const PhotoLibraryFixture& fixture)
{
    // Every check runs on a new `Library` before the swap, so a refused fixture leaves the current
    // library untouched.
    auto invalid = [](const std::string& why) { return makeError(kPhotoFixtureInvalid, why, kErrorDomain); };
    auto library = std::make_shared<Library>();
    library->status = fixture.status;
    std::map<std::string, std::shared_ptr<Asset>> byId;
    for (const auto& asset : fixture.assets) {
        if (!isAssetId(asset.id))
            return invalid("An asset id must be letters, digits and \"-\"");
        if (byId.count(asset.id))
            return invalid("Two assets share the id " + asset.id);
        std::error_code error;
        if (!std::filesystem::is_regular_file(asset.file, error))
            return invalid("The file of asset " + asset.id + " does not exist");
        if (!asset.thumbnailFile.empty() && !std::filesystem::is_regular_file(asset.thumbnailFile, error))
            return invalid("The thumbnail of asset " + asset.id + " does not exist");
        // The address comes from the asset's id and the extension of its content file, not its
        // thumbnail. Different ids therefore always give different addresses.
        std::string url = assetURL(asset.id, upperExtension(asset.file));
        auto made = Asset::make(asset, url);
        byId[asset.id] = made;
        library->assetsByURL[url] = made;
    }
    for (const auto& album : fixture.albums) {
        Library::Album made { album.name, album.type, {} };
        for (const auto& id : album.assetIds) {
            auto found = byId.find(id);
            if (found == byId.end())
                return invalid("Album " + album.name + " names the unknown asset " + id);
            made.assets.push_back(found->second);
        }
        library->albums.push_back(std::move(made));
    }
    // The lock is held only for the swap; the building above runs unlocked.
    std::scoped_lock lock(libraryMutex());
    currentLibrary() = std::move(library);
    return {};
}

void PhotoLibrary::setAuthorizationStatus(AuthorizationStatus status)
{
    std::scoped_lock lock(libraryMutex());
    // Copy-on-write: snapshots already handed out keep their old status.
    auto changed = std::make_shared<Library>(*currentLibrary());
    changed->status = status;
    currentLibrary() = std::move(changed);
}

}
