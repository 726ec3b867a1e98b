/*
 * Tests the HVUtil file and text digests against digests computed directly with OpenSSL. The
 * expected content hash is rebuilt independently: the content is cut into 4 MiB blocks, each
 * block's SHA-256 is written as lowercase hex, the hex strings are joined with commas, and the MD5
 * of that text is the result. Test files are filled by a repeatable pseudo-random generator and
 * written under the test's home path. Other cases cover block boundaries, missing and unreadable
 * paths, hashing on several threads at once, and the letter case of the text digests.
 */
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core/util/hv_util_hash.h"
#include "kit/testing/testing.h"

namespace {

// Computed here with OpenSSL directly, so that the code under test is not its own oracle.
std::string opensslHex(const EVP_MD* type, std::string_view bytes)
{
    // EVP_MAX_MD_SIZE is large enough for any digest, so one buffer serves both MD5 and SHA-256;
    // length reports the real size.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, type, nullptr);
    static const char* hex = "0123456789abcdef";
    std::string text;
    // Each byte becomes two lowercase hex digits, high nibble first, so a 32-byte SHA-256 gives 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::string expectedContentHash(const std::string& content, std::string* joinedOut = nullptr)
{
    // A block is 4,194,304 bytes; content of 4 MiB plus one byte makes two blocks, the second only
    // one byte long.
    constexpr std::size_t block = 4 * 1024 * 1024;
    std::string joined;
    // Empty content runs no iteration, so joined stays empty and the result is the MD5 of empty
    // text.
    for (std::size_t offset = 0; offset < content.size(); offset += block) {
        // Commas go only between digests: two blocks give 64 + 1 + 64 = 129 characters, matching
        // the table below.
        if (offset)
            joined += ',';
        joined += opensslHex(EVP_sha256(), std::string_view(content).substr(offset, block));
    }
    if (joinedOut)
        *joinedOut = joined;
    return opensslHex(EVP_md5(), joined);
}

std::string patterned(std::size_t size, unsigned seed)
{
    std::string content(size, '\0');
    // Each byte comes from one linear congruential step, keeping bits 16 to 23 of the state after
    // the cast to char, so the same size and seed always give the same content.
    unsigned state = seed;
    for (auto& c : content) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return content;
}

class FileHashTest : public kit::testing::KitTest {
protected:
    std::string write(const std::string& name, const std::string& content)
    {
        std::string path = homePath() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(FileHashTest, ContentHashIsTheMd5OfTheCommaJoinedBlockDigests)
{
    constexpr std::size_t MiB = 1024 * 1024;
    struct Case {
        const char* name;
        std::size_t size;
        // blocks is the number of per-block digests getHash256 must return; joinedLength is the
        // length of the comma-joined text.
        std::size_t blocks;
        std::size_t joinedLength;
    };
    const Case cases[] = {
        { "empty", 0, 0, 0 },
        { "small", 1000, 1, 64 },
        { "one block", 4 * MiB, 1, 64 },
        { "one block and a byte", 4 * MiB + 1, 2, 129 },
        { "two whole blocks", 8 * MiB, 2, 129 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeding with the size gives each case different content.
        std::string content = patterned(c.size, static_cast<unsigned>(c.size));
        std::string path = write(c.name, content);
        std::string joined;
        std::string expected = expectedContentHash(content, &joined);
        EXPECT_EQ(joined.size(), c.joinedLength);
        // getHash256 gives the list of per-block SHA-256 digests, one entry per 4 MiB block, and a
        // false result when it fails.
        auto blocks = HVUtil::getHash256(path);
        ASSERT_TRUE(blocks);
        EXPECT_EQ(blocks->size(), c.blocks);
        EXPECT_EQ(HVUtil::createFileHash(path), expected);
    }
    // Fixed expected values for the empty file and a three-byte file guard against the helper and
    // the code under test sharing the same wrong scheme.
    EXPECT_EQ(HVUtil::createFileHash(write("empty2", "")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(HVUtil::createFileHash(write("abc", "abc")), "6ea923f0bba18e2a736ecae8cb61ff78");
}

TEST_F(FileHashTest, MissingOrUnreadableFileHasNoHash)
{
    EXPECT_EQ(HVUtil::createFileHash(homePath() + "/missing"), std::nullopt);
    // A directory path also gives nullopt rather than a hash.
    EXPECT_EQ(HVUtil::createFileHash(homePath()), std::nullopt); // a folder
    EXPECT_EQ(HVUtil::file_md5(homePath() + "/missing"), std::nullopt);
    // The locked-file case is skipped when the effective user is root, since root can still read a
    // file whose permissions are all cleared.
    if (::geteuid() != 0) { // root reads anything
        std::string locked = write("locked", "secret");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        EXPECT_EQ(HVUtil::createFileHash(locked), std::nullopt);
    }
}

TEST_F(FileHashTest, ConcurrentHashesGiveTheSameResultsAsSequentialOnes)
{
    std::vector<std::string> paths;
    std::vector<std::string> expected;
    for (unsigned i = 0; i < 4; ++i) {
        // 5 MiB plus i bytes gives each file two blocks, and a different seed gives each file
        // different content.
        std::string content = patterned(5 * 1024 * 1024 + i, i);
        paths.push_back(write("file" + std::to_string(i), content));
        expected.push_back(expectedContentHash(content));
    }
    std::vector<kit::Text> results(paths.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < paths.size(); ++i)
        threads.emplace_back([&, i] { results[i] = HVUtil::createFileHash(paths[i]); });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(results[i], expected[i]);
}

TEST(HVUtilDigests, TextAndDataDigestsUseTheirOwnCase)
{
    // For the same input, createMD5 gives uppercase hex while md5 gives lowercase; md5 passes
    // nullopt through unchanged.
    EXPECT_EQ(HVUtil::createMD5(std::string("abc")), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(HVUtil::md5(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(HVUtil::md5(std::nullopt), std::nullopt);
    EXPECT_EQ(HVUtil::sha256(kit::Data()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HVUtil::getSha256String(std::string("abc")), opensslHex(EVP_sha256(), "abc"));
}

TEST_F(FileHashTest, FileMd5DigestsTheWholeFile)
{
    std::string content = patterned(70000, 3);
    EXPECT_EQ(HVUtil::file_md5(write("f", content)), opensslHex(EVP_md5(), content));
}

}
