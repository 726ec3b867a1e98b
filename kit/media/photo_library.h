#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/foundation/geometry.h"
#include "kit/foundation/object.h"
#include "kit/foundation/result.h"
#include "kit/foundation/value.h"
#include "kit/ui/image.h"

namespace kit::media {

enum class AssetType { Photo, Video, Unknown };

enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// Kinds of albums, as a mask for enumerating them.
enum AssetsGroupType : unsigned {
    kGroupLibrary = 1,
    kGroupAlbum = 2,
    kGroupEvent = 4,
    kGroupFaces = 8,
    kGroupSavedPhotos = 16,
    kGroupPhotoStream = 32,
    kGroupAll = 0xFFFFFFFFu,
};

// Which assets an album shows.
enum class AssetsFilter { AllAssets, AllPhotos, AllVideos };

// Error codes of the photo library's domain "kit.photos".
enum PhotoLibraryError {
    kPhotoAccessDenied = 1, // the user (or a restriction) does not allow access
    kPhotoAssetNotFound = 2, // no asset at that address
    kPhotoUnreadable = 3, // the asset's file cannot be read
    kPhotoFixtureInvalid = 4, // a test's fixture that cannot stand for a library
};

// The photo library's content, as a test describes it: assets backed by real files, and
// albums listing assets by id. An asset's address is made from its id and the extension of
// its file (see PhotoLibrary::assetURL).
struct AssetFixture {
    std::string id; // letters, digits and "-"
    AssetType type { AssetType::Photo };
    Date date;
    double duration { 0 }; // seconds, for a video
    std::string file; // the asset's content: a PNG or JPEG for a photo, any file for a video
    std::string thumbnailFile; // a picture standing for the asset; empty: the photo itself
};

struct AlbumFixture {
    std::string name;
    AssetsGroupType type { kGroupAlbum };
    std::vector<std::string> assetIds; // in the album's order
};

struct PhotoLibraryFixture {
    AuthorizationStatus status { AuthorizationStatus::Authorized };
    std::vector<AssetFixture> assets;
    std::vector<AlbumFixture> albums;
};

// An asset's content as stored: its address, its size in bytes and its bytes, read at an
// offset (uploads read it block by block, on their own threads), and its pictures.
class AssetRepresentation final {
public:
    AssetRepresentation(std::string url, std::string file, std::string filename, AssetType type)
        : m_url(std::move(url)), m_file(std::move(file)), m_filename(std::move(filename)), m_type(type)
    {
    }

    const std::string& url() const { return m_url; }
    const std::string& filename() const { return m_filename; }
    // 0 when the file can no longer be read.
    std::uint64_t size() const;
    // A photo's size in pixels, read from its file's header; zero for a video or a file that
    // is not a picture.
    Size dimensions() const;
    // Up to `length` bytes from `offset`: fewer at the end, none past it.
    Result<Data> getBytes(std::uint64_t offset, std::size_t length) const;

    // The photo itself, and the photo fitted into the main screen (never enlarged), at the
    // screen's scale. nullptr for a video or a file that does not decode.
    std::shared_ptr<ui::Image> fullResolutionImage() const;
    std::shared_ptr<ui::Image> fullScreenImage() const;

private:
    std::string m_url;
    std::string m_file;
    std::string m_filename;
    AssetType m_type;
};

class Asset final : public Object {
    struct Passkey {};

public:
    static constexpr int kThumbnailPixels = 150;

    Asset(Passkey, AssetFixture fixture, std::string url);
    static std::shared_ptr<Asset> make(AssetFixture fixture, std::string url);

    std::string className() const override { return "Asset"; }

    const std::string& id() const { return m_fixture.id; }
    AssetType type() const { return m_fixture.type; }
    Date date() const { return m_fixture.date; }
    // Seconds; 0 for anything but a video.
    double duration() const { return m_fixture.type == AssetType::Video ? m_fixture.duration : 0; }
    const std::string& url() const { return m_url; }
    AssetRepresentation defaultRepresentation() const;

    // A square thumbnail of kThumbnailPixels, made once. nullptr when the asset has no
    // picture (a video without a thumbnail file, or a file that does not decode).
    std::shared_ptr<ui::Image> thumbnail() const;
    // The thumbnail picture scaled to cover `pixelSize` and cropped to its middle.
    std::shared_ptr<ui::Image> thumbnail(Size pixelSize) const;

private:
    const std::string& pictureFile() const;

    AssetFixture m_fixture;
    std::string m_url;
    mutable std::mutex m_mutex; // guards m_thumbnail
    mutable std::shared_ptr<ui::Image> m_thumbnail;
};

// An album. The filter decides which of its assets it shows and counts.
class AssetsGroup final : public Object {
    struct Passkey {};

public:
    AssetsGroup(Passkey, std::string name, AssetsGroupType type, std::vector<std::shared_ptr<Asset>> assets);
    static std::shared_ptr<AssetsGroup> make(std::string name, AssetsGroupType type, std::vector<std::shared_ptr<Asset>> assets);

    std::string className() const override { return "AssetsGroup"; }

    const std::string& name() const { return m_name; }
    AssetsGroupType type() const { return m_type; }
    void setAssetsFilter(AssetsFilter filter) { m_filter = filter; }
    AssetsFilter assetsFilter() const { return m_filter; }
    long numberOfAssets() const { return static_cast<long>(assets().size()); }
    // The assets the filter lets through, in the album's order.
    std::vector<std::shared_ptr<Asset>> assets() const;
    // Calls `onAsset` with each asset and its index, then once with nullptr, unless the
    // callee sets `stop`.
    void enumerateAssets(const std::function<void(const std::shared_ptr<Asset>& asset, long index, bool& stop)>& onAsset) const;
    // The thumbnail of the album's last asset (the newest, as albums show it); nullptr when empty.
    std::shared_ptr<ui::Image> posterImage() const;

private:
    std::string m_name;
    AssetsGroupType m_type;
    std::vector<std::shared_ptr<Asset>> m_assets;
    AssetsFilter m_filter { AssetsFilter::AllAssets };
};

// The device's photo library, filled by a test fixture (empty and authorised until one is
// installed). Answers arrive on the main run loop, as the platform's do; the synchronous
// look-up serves threads that read assets on their own. Thread-safe.
class PhotoLibrary final {
    struct Passkey {};

public:
    static constexpr const char* kErrorDomain = "kit.photos";

    static std::shared_ptr<PhotoLibrary> create();
    explicit PhotoLibrary(Passkey) { }

    static AuthorizationStatus authorizationStatus();

    // "assets-library://asset/asset.<EXT>?id=<id>&ext=<EXT>", EXT the file's extension in
    // upper case ("JPG" for .jpg and .jpeg).
    static std::string assetURL(const std::string& id, const std::string& fileExtension);

    // The albums whose type is in `types`, one call each on the main run loop, in the
    // library's order, then one call with nullptr. Without access, `onFailure` is called
    // instead (kPhotoAccessDenied).
    void enumerateGroups(unsigned types, std::function<void(const std::shared_ptr<AssetsGroup>&)> onGroup,
        std::function<void(const Error&)> onFailure) const;

    // The asset at `url` on the main run loop: nullptr when there is none. Without access,
    // `onFailure` instead.
    void assetForURL(const std::string& url, std::function<void(const std::shared_ptr<Asset>&)> onResult,
        std::function<void(const Error&)> onFailure) const;
    // The same at once, on any thread: kPhotoAccessDenied or kPhotoAssetNotFound.
    static Result<std::shared_ptr<Asset>> lookUpAsset(const std::string& url);

    // Test controls. A fixture is refused (kPhotoFixtureInvalid) when an id is repeated or
    // malformed, an album names an unknown asset, or an asset's file does not exist.
    static Status installFixture(const PhotoLibraryFixture& fixture);
    static void setAuthorizationStatus(AuthorizationStatus status);
};

}
