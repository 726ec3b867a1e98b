/*
 * Tests how HVUnity finds the local copy of a server record on disk. Downloaded copies sit under
 * Documents/File/<pathType><filePath>, preview copies under tmp/tolvarNet named
 * "<revision>-<name>", and transfer copies under Documents/tolvarnet. makeFile creates real files
 * in the app home folders, and each lookup must answer only paths inside those folders. Dot
 * components, empty or missing spaces, and bare roots are refused.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/record/hv_file_list_model.h"
#include "core/record/hv_unity_local_copies.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/text_values.h"
#include "kit/testing/testing.h"

namespace {

namespace fs = std::filesystem;

class LocalCopiesTest : public kit::testing::KitTest {
protected:
    static std::string documents() { return kit::AppHome::documents(); }
    static std::string previews() { return kit::AppHome::tmp() + "/tolvarNet"; }
    static std::string transfers() { return documents() + "/tolvarnet"; }

    // Creates any missing parent folders first, then writes one byte so the path exists as a
    // regular file.
    static void makeFile(const std::string& path)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
    }

    // Uses the same text for filePath and fileName, so lookups keyed on either field see the same
    // path.
    static std::shared_ptr<HVFileListModel> record(kit::Text pathType, kit::Text filePath)
    {
        auto model = HVFileListModel::create();
        model->setPathType(std::move(pathType));
        model->setFilePath(filePath);
        model->setFileName(filePath);
        return model;
    }
};

// localFileCopyPath joins the space and the path below Documents/File and collapses doubled
// slashes, so "a//b.txt" becomes "self/a/b.txt". It refuses a "." or ".." component in either
// part, an empty or missing space or path, and a path that names only the root.
TEST_F(LocalCopiesTest, ServerPathsMapBelowTheirSpaceAndDotComponentsAreRefused)
{
    struct Case {
        kit::Text pathType;
        kit::Text filePath;
        std::optional<std::string> expected; // below Documents/File; nullopt: refused
    };
    const Case cases[] = {
        { "ent", "/a/b.txt", "ent/a/b.txt" },
        { "self", "a//b.txt", "self/a/b.txt" },
        { "share_in", "/", std::nullopt }, // the space's folder is no file's copy
        { "ent", "//", std::nullopt },
        { "ent", "/a/../b.txt", std::nullopt },
        { "ent", "/../../../../etc/passwd", std::nullopt },
        { "ent", "/./b.txt", std::nullopt },
        { "ent", "/a/..", std::nullopt },
        { "..", "/b.txt", std::nullopt },
        { ".", "/b.txt", std::nullopt },
        { "ent/..", "/b.txt", std::nullopt },
        { "", "/b.txt", std::nullopt },
        { std::nullopt, "/b.txt", std::nullopt },
        { "ent", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::describe(c.pathType) + " " + kit::describe(c.filePath));
        auto path = HVUnity::localFileCopyPath(c.pathType, c.filePath);
        if (c.expected)
            EXPECT_EQ(path, documents() + "/File/" + *c.expected);
        else
            EXPECT_FALSE(path.has_value());

        // Even with a file where an escaping path would lead, no local copy is found.
        auto model = record(c.pathType, c.filePath);
        // Refused cases must still give no copy even when files exist where a resolved path would
        // have landed.
        if (!c.expected) {
            makeFile(documents() + "/File/b.txt");
            makeFile(documents() + "/b.txt");
            EXPECT_EQ(HVUnity::getLocalFilePath(model), std::nullopt);
        } else {
            EXPECT_EQ(HVUnity::getLocalFilePath(model), std::nullopt);
            makeFile(*path);
            EXPECT_EQ(HVUnity::getLocalFilePath(model), *path);
        }
    }
}

// getLocalFilePath first tries the downloaded copy under Documents/File for the record's space and
// path. Otherwise it answers the record's own filePath when that names an existing file in the
// transfer or preview folder. A null record gives nullopt.
TEST_F(LocalCopiesTest, DownloadedCopyComesFirstThenAnUploadSourceInACopyFolder)
{
    std::string source = transfers() + "/photo.jpg";
    makeFile(source);
    auto upload = record("self", source);
    EXPECT_EQ(HVUnity::getLocalFilePath(upload), source);

    // Once the copy of that path is downloaded, it is the answer.
    std::string downloaded = documents() + "/File/self" + source;
    // source is absolute, so the downloaded copy's path is Documents/File/self followed by the
    // whole transfer path.
    makeFile(downloaded);
    EXPECT_EQ(HVUnity::getLocalFilePath(upload), downloaded);

    std::string preview = previews() + "/3-photo.jpg";
    makeFile(preview);
    EXPECT_EQ(HVUnity::getLocalFilePath(record("ent", preview)), preview);
    EXPECT_EQ(HVUnity::getLocalFilePath(nullptr), std::nullopt);
}

TEST_F(LocalCopiesTest, ARecordPathNamingAnyOtherFileOfTheMachineOrTheHomeIsNoCopy)
{
    // A server record may carry any filePath; the ones below exist, yet none may be answered
    // (and so deleted or shown) as a local copy.
    std::string outside = (fs::path(homePath()).parent_path() / ("outside-" + std::to_string(::getpid()) + ".txt")).string();
    const std::string files[] = {
        outside,
        kit::AppHome::library() + "/kit.sealkey",
        kit::AppHome::root() + "/Documents/tolvar/tolvarNet/HVTask.db",
        kit::AppHome::preferences() + "/settings.plist",
        kit::AppHome::tmp() + "/upload/photo.jpg",
        documents() + "/other.txt",
    };
    for (const auto& file : files)
        makeFile(file);
    fs::create_directories(documents() + "/File");
    fs::create_directories(transfers());
    fs::create_directories(previews() + "/a");
    std::vector<std::string> paths(std::begin(files), std::end(files));
    // Each of these appended paths leaves the transfer folder or names the folder itself, so none
    // of them may count as a file inside it.
    for (const char* path : { "/../tolvar/tolvarNet/HVTask.db", "/../../Library/kit.sealkey", "", "/", "/." })
        paths.push_back(transfers() + path);
    paths.push_back(previews() + "/a/../../../Library/kit.sealkey");
    paths.push_back(documents() + "/File");
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        // Recorded under a space without a downloaded copy, so only the fallback could answer.
        EXPECT_EQ(HVUnity::getLocalFilePath(record("nowhere", path)), std::nullopt);
    }
    fs::remove(outside);
}

// getLocalFileFullPath uses only the last component of the given path. Kind 2 tries the transfer
// folder and then the preview folder, kind 1 tries only the transfer folder, kind 0 only the
// preview folder, and any other kind finds nothing. For example, kind 0 with only a transfer copy
// gives nothing.
TEST_F(LocalCopiesTest, FullPathPrefersTheTransferCopyByKind)
{
    const std::string name = "report.pdf";
    struct Case {
        bool transferCopy, previewCopy;
        std::int32_t kind;
        const char* expected; // "transfer", "preview" or "" for nothing
    };
    const Case cases[] = {
        { true, true, 2, "transfer" },
        { false, true, 2, "preview" },
        { true, true, 1, "transfer" },
        { false, true, 1, "" },
        { true, true, 0, "preview" },
        { true, false, 0, "" },
        { true, true, 3, "" },
        { false, false, 2, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.transferCopy << c.previewCopy << " kind " << c.kind);
        // Both folders are emptied for each row so files from earlier rows can't answer.
        fs::remove_all(transfers());
        fs::remove_all(previews());
        if (c.transferCopy)
            makeFile(transfers() + "/" + name);
        if (c.previewCopy)
            makeFile(previews() + "/" + name);
        kit::Text expected;
        if (std::string(c.expected) == "transfer")
            expected = transfers() + "/" + name;
        else if (std::string(c.expected) == "preview")
            expected = previews() + "/" + name;
        EXPECT_EQ(HVUnity::getLocalFileFullPath("/any/folder/" + name, c.kind), expected);
    }

    // Only a plain file name is looked up: the folder itself is never a copy.
    makeFile(transfers() + "/x");
    // When the last component is "..", "." or missing, nothing is found, even though the transfer
    // folder holds a file "x".
    for (const char* path : { "/a/..", "/a/.", "/", "" })
        EXPECT_EQ(HVUnity::getLocalFileFullPath(std::string(path), 2), std::nullopt) << path;
}

// With false, getPreviewFilePath looks in the preview folder for "<fileVersion>-<last component of
// fileName>", so revision 17 and "plan.docx" give "17-plan.docx". With true, it looks in the
// transfer folder for the last component of localPath.
TEST_F(LocalCopiesTest, PreviewCopiesAreNamedByRevisionAndFileName)
{
    auto model = record("ent", "/docs/plan.docx");
    model->setFileVersion("17");
    EXPECT_EQ(HVUnity::getPreviewFilePath(model, false), std::nullopt);
    makeFile(previews() + "/17-plan.docx");
    EXPECT_EQ(HVUnity::getPreviewFilePath(model, false), previews() + "/17-plan.docx");

    // A revision that would make the name a path has no copy.
    makeFile(previews() + "/x/y-plan.docx");
    // "x/y" would make the name "x/y-plan.docx", which contains a slash, so nothing is answered
    // even though that file exists.
    model->setFileVersion("x/y");
    EXPECT_EQ(HVUnity::getPreviewFilePath(model, false), std::nullopt);

    // From the transfer list: its own copy of the row's local file.
    model->setLocalPath("/somewhere/else/plan.docx");
    // The transfer folder does not yet hold plan.docx, so there is no copy; the folder of
    // localPath plays no part.
    EXPECT_EQ(HVUnity::getPreviewFilePath(model, true), std::nullopt);
    makeFile(transfers() + "/plan.docx");
    EXPECT_EQ(HVUnity::getPreviewFilePath(model, true), transfers() + "/plan.docx");
    // A localPath whose last component is ".." names no file, so there is no copy.
    model->setLocalPath("/somewhere/..");
    EXPECT_EQ(HVUnity::getPreviewFilePath(model, true), std::nullopt);
}

}
