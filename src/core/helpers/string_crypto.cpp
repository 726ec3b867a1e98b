/*
 * Wraps kit's digest, DES and random services as text helpers. Digests go through digestOf, which
 * turns away nil or empty text before hashing. The DES pair checks the key and the buffer limit,
 * then hex-encodes the cipher output or hex-decodes the input before deciphering; the vector
 * variants pass straight to those two. UUIDs and passwords draw from randomBytes, which uses the
 * per-thread generator of random_source only when kit's secure source fails.
 */
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/helpers/data_helpers.h"
#include "core/helpers/random_source.h"
#include "core/helpers/string_helpers.h"
#include "kit/crypto/cipher.h"
#include "kit/crypto/digest.h"
#include "kit/crypto/random.h"
#include "kit/foundation/text_values.h"

namespace {

kit::Text digestOf(kit::crypto::Algorithm algorithm, const kit::Text& text)
{
    if (!text || text->empty())
        return std::nullopt;
    return kit::crypto::digestHex(algorithm, *text);
}

// The cipher works in a buffer of this size: a longer result is a failure.
constexpr std::size_t kDesBufferSize = 1024;
constexpr std::size_t kDesKeySize = 8;

kit::Text desEncrypt(const kit::Text& text, const kit::Text& key)
{
    // Only the first 8 key bytes are used, so keys that differ after byte 8 encrypt alike; with
    // the padding check, 1023 text bytes pad to 1024 and fit, while 1024 bytes would pad to 1032
    // and are refused.
    if (!text || !key || key->size() < kDesKeySize)
        return std::nullopt;
    // PKCS#7 always adds 1 to 8 bytes.
    if ((text->size() / 8 + 1) * 8 > kDesBufferSize)
        return std::nullopt;
    auto cipher = kit::crypto::desEcbEncrypt(std::string_view(*key).substr(0, kDesKeySize), *text);
    if (!cipher)
        return std::nullopt;
    return hv_HEXString(cipher.value());
}

kit::Text desDecrypt(const kit::Text& hex, const kit::Text& key)
{
    if (!hex || !key || key->size() < kDesKeySize)
        return std::nullopt;
    // Hex that does not decode gives nil here, and a ciphertext longer than the buffer is refused
    // before the cipher sees it.
    auto cipher = hv_dataWithHexString(hex);
    if (!cipher || cipher->size() > kDesBufferSize)
        return std::nullopt;
    auto plain = kit::crypto::desEcbDecrypt(std::string_view(*key).substr(0, kDesKeySize), cipher->view());
    if (!plain)
        return std::nullopt;
    return hv_toUTF8String(plain.value());
}

}

kit::Text hv_toMD5(const kit::Text& text) { return digestOf(kit::crypto::Algorithm::Md5, text); }
kit::Text hv_sha1(const kit::Text& text) { return digestOf(kit::crypto::Algorithm::Sha1, text); }
kit::Text hv_sha256(const kit::Text& text) { return digestOf(kit::crypto::Algorithm::Sha256, text); }
kit::Text hv_sha512(const kit::Text& text) { return digestOf(kit::crypto::Algorithm::Sha512, text); }

kit::Text hv_to16MD5(const kit::Text& text)
{
    // The 32-digit MD5 hex loses 8 digits on each side, since substr(8, 16) keeps indexes 8 to 23;
    // nil or empty text gives nil, which is passed on unchanged.
    auto md5 = hv_toMD5(text);
    if (!md5)
        return md5;
    return md5->substr(8, 16);
}

// ECB takes no initialisation vector: the vector variants ignore it.
kit::Text hv_toDesEncryptHexStringWithKey(const kit::Text& text, const kit::Text& key) { return desEncrypt(text, key); }
kit::Text hv_toDesEncryptHexStringWithKeyIvData(const kit::Text& text, const kit::Text& key, const kit::Data&) { return desEncrypt(text, key); }
kit::Text hv_toDesEncryptHexStringWithKeyIvString(const kit::Text& text, const kit::Text& key, const kit::Text&) { return desEncrypt(text, key); }
kit::Text hv_toDesDecryptFromeHexStringWithKey(const kit::Text& text, const kit::Text& key) { return desDecrypt(text, key); }
kit::Text hv_toDesDecryptFromeHexStringWithKeyIvData(const kit::Text& text, const kit::Text& key, const kit::Data&) { return desDecrypt(text, key); }
kit::Text hv_toDesDecryptFromeHexStringWithKeyIvString(const kit::Text& text, const kit::Text& key, const kit::Text&) { return desDecrypt(text, key); }

namespace {

// Secure random bytes; the per-thread generator only if the system's source fails.
void randomBytes(void* buffer, std::size_t size)
{
    if (kit::crypto::fillRandom(buffer, size))
        return;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(hv_detail::randomIndex(256));
}

}

std::string hv_stringWithUUID()
{
    std::array<std::uint8_t, 16> bytes;
    // The random bytes are then marked as a version 4 UUID: bytes[6] = 0xAB becomes 0x4B and
    // bytes[8] = 0xFF becomes 0xBF, and every byte becomes two hex digits.
    randomBytes(bytes.data(), bytes.size());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A dash goes before bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0xF]);
    }
    return text;
}

std::string hv_randomPasswordWithLength(std::size_t length)
{
    std::string password;
    password.reserve(length);
    // One byte is drawn per try, so the loop may take more draws than `length`, and a length of 0
    // returns empty text at once; byte 27 gives 27 % 26 = 1, the letter 'b'.
    while (password.size() < length) {
        std::uint8_t byte = 0;
        randomBytes(&byte, 1);
        // 26 * 9 = 234: bytes above that are drawn again so that every letter is equally likely.
        if (byte < 234)
            password.push_back(static_cast<char>('a' + byte % 26));
    }
    return password;
}

std::string hv_randomDeliveryPassword()
{
    return hv_randomPasswordWithLength(4);
}
