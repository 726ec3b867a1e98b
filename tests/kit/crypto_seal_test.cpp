/*
 * Tests seal and open, which turn a secret into one line of prefixed base64 text and back, using a
 * key file kept under the app home's library folder. The Seal fixture points AppHome at a new
 * temporary root before each test, so each test creates its own key and can switch homes mid-test
 * to simulate another key. The tests cover round trips, tampering, truncation, foreign or missing
 * keys, the key file's mode and size, a damaged key file, and concurrent first use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "kit/crypto/base64.h"
#include "kit/crypto/crypto_error.h"
#include "kit/crypto/seal.h"
#include "kit/foundation/app_home.h"

namespace {

std::string makeTemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kit-seal-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place. An empty string signals failure, which useFreshHome
    // asserts against.
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test seals under a home of its own, so that it makes its own key.
class Seal : public ::testing::Test {
protected:
    // Every folder made by useFreshHome is recorded so that TearDown removes all of them,
    // including the extra homes a test switches to.
    void SetUp() override { useFreshHome(); }
    void TearDown() override
    {
        std::error_code ignored;
        for (const std::string& folder : m_folders)
            std::filesystem::remove_all(folder, ignored);
    }

    void useFreshHome()
    {
        std::string folder = makeTemporaryFolder();
        ASSERT_FALSE(folder.empty());
        m_folders.push_back(folder);
        // Setting the root is what gives later seal calls a different key file location.
        kit::AppHome::setRoot(folder);
    }

    // This helper uses EXPECT rather than ASSERT so it can return a value. A failed seal gives an
    // empty string, and the test goes on to fail on that value.
    std::string sealOrFail(std::string_view plain)
    {
        auto sealed = kit::crypto::seal(plain);
        EXPECT_TRUE(sealed.ok()) << sealed.error().message;
        return sealed.ok() ? sealed.value() : std::string();
    }

    std::vector<std::string> m_folders;
};

// Returns the text up to and including the first ':'. If there is no ':', npos + 1 wraps to 0 and
// the prefix is empty.
std::string prefixOf(const std::string& sealed) { return sealed.substr(0, sealed.find(':') + 1); }

TEST_F(Seal, RoundTripsAnyValueAsOneLineOfText)
{
    const std::string values[] = {
        "",
        "secret password",
        "\xe5\xaf\x86\xe7\xa0\x81 and \xf0\x9f\x94\x91",
        std::string("nul\0inside\xff", 12),
        std::string(100'000, 'x'),
    };
    for (const std::string& plain : values) {
        SCOPED_TRACE(plain.substr(0, 20));
        std::string sealed = sealOrFail(plain);
        EXPECT_TRUE(kit::crypto::isSealed(sealed));
        // A sealed value must be a single token with no spaces, tabs or line breaks.
        EXPECT_EQ(sealed.find_first_of(" \r\n\t"), std::string::npos);
        // Searching for an empty string always matches at position 0, so the empty value is
        // checked with a one-byte string instead.
        EXPECT_EQ(sealed.find(plain.empty() ? "\x01" : plain), std::string::npos);
        auto opened = kit::crypto::open(sealed);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        EXPECT_EQ(opened.value(), plain);
        // A fresh nonce each time: equal secrets do not give equal sealed texts.
        EXPECT_NE(sealOrFail(plain), sealed);
    }
    EXPECT_FALSE(kit::crypto::isSealed("secret password"));
}

TEST_F(Seal, RefusesEveryFlippedByte)
{
    std::string sealed = sealOrFail("secret password");
    std::string prefix = prefixOf(sealed);
    auto body = kit::crypto::base64Decode(std::string_view(sealed).substr(prefix.size()));
    ASSERT_TRUE(body.ok());
    for (std::size_t i = 0; i < body.value().size(); ++i) {
        SCOPED_TRACE(i);
        kit::Data flipped = body.value();
        // Only the lowest bit of each decoded byte is flipped, one position at a time, so every
        // byte of the body is shown to be covered by the integrity check.
        flipped.vector()[i] ^= 0x01;
        auto opened = kit::crypto::open(prefix + kit::crypto::base64Encode(flipped));
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().code, kit::crypto::kErrorSealBroken);
    }
    std::string otherPrefix = sealed;
    // Damage to the prefix is reported as not sealed, whereas damage to the body is reported as
    // broken.
    otherPrefix[0] ^= 0x01;
    auto opened = kit::crypto::open(otherPrefix);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, kit::crypto::kErrorNotSealed);
}

TEST_F(Seal, RefusesTruncatedValues)
{
    std::string sealed = sealOrFail("secret password");
    std::string prefix = prefixOf(sealed);
    auto body = kit::crypto::base64Decode(std::string_view(sealed).substr(prefix.size())).value().toString();
    const std::string truncated[] = {
        sealed.substr(0, sealed.size() - 1),
        sealed.substr(0, sealed.size() - 4),
        prefix + kit::crypto::base64Encode(body.substr(0, body.size() - 1)),
        prefix + kit::crypto::base64Encode(body.substr(0, 12 + 16)),
        prefix + kit::crypto::base64Encode(body.substr(0, 27)),
        prefix,
    };
    for (const std::string& text : truncated) {
        SCOPED_TRACE(text);
        auto opened = kit::crypto::open(text);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().code, kit::crypto::kErrorSealBroken);
    }
    EXPECT_EQ(kit::crypto::open("").error().code, kit::crypto::kErrorNotSealed);
}

TEST_F(Seal, RefusesAValueSealedUnderAnotherKey)
{
    std::string sealedHere = sealOrFail("secret password");

    // A home without a key: opening does not make one.
    useFreshHome();
    // The new home has no key file yet. open must fail as broken and must not create a key as a
    // side effect.
    auto withoutKey = kit::crypto::open(sealedHere);
    ASSERT_FALSE(withoutKey.ok());
    EXPECT_EQ(withoutKey.error().code, kit::crypto::kErrorSealBroken);
    EXPECT_FALSE(std::filesystem::exists(kit::crypto::sealKeyPath()));

    // Sealing in the new home creates a different key. The old value must still fail, while the
    // new one opens.
    std::string sealedThere = sealOrFail("other");
    auto foreign = kit::crypto::open(sealedHere);
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error().code, kit::crypto::kErrorSealBroken);
    EXPECT_EQ(kit::crypto::open(sealedThere).value(), "other");
}

TEST_F(Seal, KeyFileIsPrivateAndKeptAcrossUses)
{
    std::string first = sealOrFail("one");
    std::string path = kit::crypto::sealKeyPath();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(kit::AppHome::library()));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Masking with 07777 compares the permission, setuid, setgid and sticky bits, so the file must
    // be exactly owner read and write.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 32);

    std::string key = readFile(path);
    std::string second = sealOrFail("two");
    // A second seal reuses the key file unchanged, so values sealed earlier stay readable.
    EXPECT_EQ(readFile(path), key);
    EXPECT_EQ(kit::crypto::open(first).value(), "one");
    EXPECT_EQ(kit::crypto::open(second).value(), "two");
}

TEST_F(Seal, DamagedKeyFileIsAnErrorAndIsNotReplaced)
{
    std::string sealed = sealOrFail("secret password");
    std::string path = kit::crypto::sealKeyPath();
    // Overwriting the key with five bytes leaves a file of the wrong size. Both seal and open must
    // report a key file error rather than making a new key, which would strand the first value.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";

    auto resealed = kit::crypto::seal("x");
    ASSERT_FALSE(resealed.ok());
    EXPECT_EQ(resealed.error().code, kit::crypto::kErrorKeyFile);
    auto opened = kit::crypto::open(sealed);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, kit::crypto::kErrorKeyFile);
    EXPECT_EQ(readFile(path), "short");
}

TEST_F(Seal, ConcurrentFirstUsesAgreeOnOneKey)
{
    constexpr int kThreads = 8;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        useFreshHome();
        std::atomic<int> ready { 0 };
        std::vector<std::string> sealed(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                // This spin barrier holds every thread until all eight have started, so their
                // first seal calls race on creating the missing key.
                while (ready.load() < kThreads) { }
                auto result = kit::crypto::seal("value " + std::to_string(i));
                // On failure the error message is stored instead of a sealed value, so the ASSERT
                // below prints it.
                sealed[i] = result.ok() ? result.value() : result.error().message;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int i = 0; i < kThreads; ++i) {
            // Every value opening with the one surviving key shows that all threads sealed under
            // the same key.
            auto opened = kit::crypto::open(sealed[i]);
            ASSERT_TRUE(opened.ok()) << sealed[i];
            EXPECT_EQ(opened.value(), "value " + std::to_string(i));
        }
        // No temporary key files are left behind.
        std::vector<std::string> names;
        // Only regular files are listed, so the check is that the key is the only file and no
        // leftover files remain.
        for (const auto& entry : std::filesystem::directory_iterator(kit::AppHome::library()))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string> { "kit.sealkey" });
    }
}

}
