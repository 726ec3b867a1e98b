/*
 * Checks the kit digest functions (MD5, SHA-1, SHA-256, SHA-512) against published test vectors,
 * checks that streaming a Digest in uneven pieces gives the same result as hashing all at once,
 * and checks that file hashing matches in-memory hashing. Each result is checked both as raw bytes
 * and as hex. patternBytes supplies large deterministic inputs. TemporaryFolder gives the file
 * tests a scratch directory that is removed when the test ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/crypto/crypto_error.h"
#include "kit/crypto/digest.h"

namespace {

using kit::crypto::Algorithm;

// Every test that loops over algorithms uses this list, so an algorithm added here is covered by
// each of those loops.
constexpr Algorithm kAlgorithms[] = { Algorithm::Md5, Algorithm::Sha1, Algorithm::Sha256, Algorithm::Sha512 };

// Deterministic bytes that differ from block to block.
std::string patternBytes(std::size_t size)
{
    // Each byte is the top 8 bits of a 32-bit linear congruential state that wraps modulo 2^32.
    // The output depends only on size, so a file written in one test can be rebuilt exactly as the
    // expected digest input.
    std::string bytes(size, '\0');
    std::uint32_t state = 0x12345678;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kit-crypto-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place and returns null on failure. A
        // failure leaves m_path empty, which callers check with ASSERT_FALSE(path().empty()).
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TemporaryFolder()
    {
        // The error_code overload of remove_all reports failure instead of throwing, so cleanup
        // cannot throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

TEST(Digest, OneShotMatchesPublishedVectors)
{
    // This 56-byte string pads past a single 64-byte block for MD5, SHA-1 and SHA-256, so it
    // exercises the path where padding spills into a second block.
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    struct Case {
        Algorithm algorithm;
        std::string input;
        const char* hex;
    };
    const Case cases[] = {
        { Algorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e" },
        { Algorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { Algorithm::Md5, twoBlocks, "8215ef0796a20bcaaae116d3876c664a" },
        { Algorithm::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
        { Algorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { Algorithm::Sha1, twoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1" },
        { Algorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { Algorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { Algorithm::Sha256, twoBlocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { Algorithm::Sha512, "",
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e" },
        { Algorithm::Sha512, "abc",
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f" },
        { Algorithm::Sha512, twoBlocks,
            "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c335"
            "96fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hex) + " of \"" + c.input + "\"");
        EXPECT_EQ(kit::crypto::digestHex(c.algorithm, c.input), c.hex);
        // The raw digest must have the algorithm's fixed size, and hex-encoding it must give the
        // same text as digestHex. Together these check that both entry points agree.
        kit::Data raw = kit::crypto::digest(c.algorithm, c.input);
        EXPECT_EQ(raw.size(), kit::crypto::digestSize(c.algorithm));
        EXPECT_EQ(kit::crypto::toHex(raw), c.hex);
    }
    EXPECT_EQ(kit::crypto::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(kit::crypto::sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(kit::crypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Only the first 16 hex digits are compared here, because the full SHA-512 vector is already
    // checked in the table above.
    EXPECT_EQ(kit::crypto::sha512Hex("abc").substr(0, 16), "ddaf35a193617aba");
}

TEST(Digest, StreamingInPiecesEqualsOneShotAndRestartsAfterFinish)
{
    const std::string input = patternBytes(100'000);
    // The sizes sit around the 64-byte block of MD5, SHA-1 and SHA-256 and the 128-byte block of
    // SHA-512. The 0 checks that an empty update changes nothing.
    const std::size_t pieceSizes[] = { 1, 63, 64, 65, 0, 127, 4096, 111 };
    for (Algorithm algorithm : kAlgorithms) {
        SCOPED_TRACE(static_cast<int>(algorithm));
        kit::crypto::Digest digest(algorithm);
        std::size_t offset = 0;
        for (std::size_t i = 0; offset < input.size(); ++i) {
            std::size_t piece = std::min(pieceSizes[i % std::size(pieceSizes)], input.size() - offset);
            // Odd pieces go through the pointer-and-length overload and even pieces through the
            // string_view overload, so both overloads feed one running state.
            if (i % 2)
                digest.update(input.data() + offset, piece);
            else
                digest.update(std::string_view(input).substr(offset, piece));
            offset += piece;
            // After the first eight pieces the offset is 1+63+64+65+0+127+4096+111 = 4527. That is
            // 47 bytes into a block for every algorithm, so the moves must carry a partly filled
            // buffer along.
            if (i == 7) {
                kit::crypto::Digest moved = std::move(digest); // a move carries the state along
                digest = std::move(moved);
            }
        }
        EXPECT_EQ(digest.finish(), kit::crypto::digest(algorithm, input));
        // finish must reset the object. The "abc" fed here has to hash on its own, with nothing
        // left over from the 100,000 bytes before it.
        digest.update("abc");
        EXPECT_EQ(digest.finishHex(), kit::crypto::digestHex(algorithm, "abc"));
        // finishHex resets too, so a second call with no update in between yields the digest of
        // empty input.
        EXPECT_EQ(digest.finishHex(), kit::crypto::digestHex(algorithm, ""));
    }
}

TEST(Digest, MillionRepeatedCharactersMatchPublishedVectors)
{
    struct Case {
        Algorithm algorithm;
        const char* hex;
    };
    const Case cases[] = {
        { Algorithm::Md5, "7707d6ae4e027c70eea2a935c2296f21" },
        { Algorithm::Sha1, "34aa973cd4c4daa4f61eeb2bdbad27316534016f" },
        { Algorithm::Sha256, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
        { Algorithm::Sha512,
            "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
            "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b" },
    };
    const std::string thousand(1000, 'a');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        kit::crypto::Digest digest(c.algorithm);
        // One thousand updates of 1000 'a' bytes feed the million-character input without building
        // it as one string.
        for (int i = 0; i < 1000; ++i)
            digest.update(thousand);
        EXPECT_EQ(digest.finishHex(), c.hex);
    }
}

TEST(FileDigest, EqualsOneShotFromEmptyToSeveralMebibytes)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // Sizes around the reader's 1 MiB pieces, and one that ends mid-piece.
    const std::size_t sizes[] = { 0, 1, std::size_t(1) << 20, (std::size_t(3) << 20) + 17 };
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string contents = patternBytes(size);
        std::string path = folder.path() + "/file-" + std::to_string(size);
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is hashed.
        std::ofstream(path, std::ios::binary).write(contents.data(), std::streamsize(contents.size()));
        for (Algorithm algorithm : kAlgorithms) {
            auto hex = kit::crypto::fileDigestHex(algorithm, path);
            ASSERT_TRUE(hex.ok()) << hex.error().message;
            EXPECT_EQ(hex.value(), kit::crypto::digestHex(algorithm, contents));
            auto raw = kit::crypto::fileDigest(algorithm, path);
            ASSERT_TRUE(raw.ok());
            EXPECT_EQ(raw.value(), kit::crypto::digest(algorithm, contents));
        }
    }
}

TEST(FileDigest, MissingOrUnreadableFileIsAnErrorNotTheEmptyDigest)
{
    TemporaryFolder folder;
    // The second path is the folder itself, so reading a directory must fail the same way a
    // missing file does.
    const std::string paths[] = { folder.path() + "/missing", folder.path() };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        auto hex = kit::crypto::fileDigestHex(Algorithm::Md5, path);
        ASSERT_FALSE(hex.ok());
        EXPECT_EQ(hex.error().code, kit::crypto::kErrorFile);
        EXPECT_EQ(hex.error().domain, kit::crypto::kErrorDomain);
        // The error message must name the path that failed.
        EXPECT_NE(hex.error().message.find(path), std::string::npos);
    }
}

}
