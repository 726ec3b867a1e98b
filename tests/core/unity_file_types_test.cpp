/*
 * Checks the HVUnity extension tests, the extension-to-icon lookup against the bundle's icon
 * table, and the createFile, createDir and fileExist helpers under the test home path. Each type
 * test reads only the text after the last dot of the last path part. Some tests match only lower-
 * or all-upper-case extensions, while others ignore case.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/interface/hv_unity_file_types.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/property_list.h"
#include "kit/testing/testing.h"

namespace {

using namespace HVUnity;

TEST(UnityFileTypes, TypeTestsFollowTheirCaseRules)
{
    // Columns: image, mov, mp3, preview movie, document, ppt, text, office, second suite, pdf, note, watermark.
    struct Case {
        const char* name;
        std::vector<bool> answers;
    };
    // Image and document tests accept an all-lower or all-upper extension but not a mixed one
    // ("photo.Jpg" fails), and the note test takes only lower case. Office, PDF and watermark also
    // accept mixed case, so "plan.Docx" is still an office file. A dot in a folder name counts for
    // nothing, and only the last extension counts: ".tar.gz" matches nothing while ".tar.png" is
    // an image.
    const Case cases[] = {
        { "a.jpg", { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "/x/y/photo.JPG", { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "photo.Jpg", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "logo.svg", { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "logo.SVG", { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "song.mp3", { 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "clip.3gp", { 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "film.rmvb", { 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "plan.DOCX", { 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1 } },
        { "plan.Docx", { 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1 } },
        { "talk.ppt", { 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1 } },
        { "sheet.ET", { 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1 } },
        { "book.Pdf", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1 } },
        { "book.pdf", { 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1 } },
        { "notes.txt", { 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 } },
        { "memo.riradozuz", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0 } },
        { "memo.RIRADOZUZ", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "README", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "dir.jpg/README", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "archive.tar.gz", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "photo.tar.png", { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    };
    bool (*tests[])(const kit::Text&) = { isImageType, isMovType, isMp3Type, isPreviewMovieType, isDocumentType, isPPTDocumentType,
        isTextType, isOFFICEFile, isWPSFile, isPDFFile, isNotePage, isWatermarkSupport };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < std::size(tests); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(tests[i](std::string(c.name)), c.answers[i]);
        }
    }
    // A missing name is rejected by every type test.
    for (auto test : tests)
        EXPECT_FALSE(test(std::nullopt));
}

TEST(UnityFileTypes, IconLookupLowerCasesTheExtension)
{
    // The lookup lower-cases the extension first, so "PDF" and "pdf" reach the same entry; an
    // unknown or missing extension gives nothing.
    EXPECT_EQ(getImageUrl(std::string("PDF")), getImageUrl(std::string("pdf")));
    EXPECT_TRUE(getImageUrl(std::string("pdf")).has_value());
    EXPECT_FALSE(getImageUrl(std::string("no-such-extension")).has_value());
    EXPECT_FALSE(getImageUrl(std::nullopt).has_value());
}

TEST(UnityFileTypes, IconTableNamesImagesThatExistForEveryKindTheListsShow)
{
    // Folder kinds of the file record, then one extension of each family the lists show.
    const char* keys[] = { "clouds", "cloud", "team", "share", "file", "jpg", "png", "doc", "xlsx", "pptx", "wps", "et", "dps", "pdf",
        "txt", "mp3", "wav", "mp4", "mov", "riradozuz", "other" };
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        // Each key must map to a base name whose "_80" PNG exists in the bundle, or the lists
        // would show no icon.
        kit::Text base = getImageUrl(std::string(key));
        ASSERT_TRUE(base.has_value());
        EXPECT_TRUE(kit::Bundle::main().pathForResource(*base + "_80", "png").has_value()) << *base;
    }
    // Every key is already lower case, or the lookup could never reach it.
    auto path = kit::Bundle::main().pathForResource("FileIconResource", "plist");
    ASSERT_TRUE(path.has_value());
    auto table = kit::PropertyList::readFile(*path);
    ASSERT_TRUE(table.ok());
    // Every value must be text, since it is used as an image base name.
    for (const auto& [key, value] : table.value().dictOrEmpty()) {
        SCOPED_TRACE(key);
        for (char c : key)
            EXPECT_FALSE(c >= 'A' && c <= 'Z');
        EXPECT_TRUE(value.isText());
    }
}

class UnityFiles : public kit::testing::KitTest { };

TEST_F(UnityFiles, CreateFileMakesMissingParentsAndLeavesOneEmptyFile)
{
    std::string file = homePath() + "/a/b/c/file.txt";
    EXPECT_FALSE(fileExist(file));
    createFile(file);
    EXPECT_TRUE(fileExist(file));
    EXPECT_TRUE(isExistFile(homePath() + "/a/b", false)); // the flag does not change the answer
    std::ofstream(file) << "kept";
    // The second call leaves the 4 written bytes, so createFile does not truncate an existing
    // file.
    createFile(file);
    EXPECT_EQ(std::filesystem::file_size(file), 4u);
}

TEST_F(UnityFiles, WhatStandsAtAPathBlocksTheOtherKind)
{
    std::string file = homePath() + "/plain";
    createFile(file);
    // createDir over an existing file leaves the file, just as createFile over an existing folder
    // below leaves the folder.
    createDir(file);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));

    std::string folder = homePath() + "/folder/inner";
    createDir(folder);
    createFile(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(isExistFile(folder, false));
    EXPECT_FALSE(fileExist(homePath() + "/nothing"));
}

}
