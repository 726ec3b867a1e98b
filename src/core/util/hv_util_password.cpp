/*
 * Scrambles passwords with a fixed-key RC4 variant over UTF-16 code units, and wraps the scrambled
 * form in a seal for storage. It also offers plain RC4 over text and bytes, and a file reader that
 * appends a trailer built from the scrambled password. rc4EncryptPassword reads the key from a
 * bundle property list on each call. sealStoredPassword scrambles and then seals;
 * openStoredPassword opens and then scrambles again, which undoes the first pass because the
 * transform is its own inverse. keySchedule builds the permutation used by both rc4String and
 * Rc4Stream, which differ only in whether the output phase swaps entries.
 */
#include "core/util/hv_util_password.h"

#include <array>
#include <cstdint>

#include <unicode/unistr.h>

#include "core/helpers/utf16.h"
#include "kit/crypto/cipher.h"
#include "kit/crypto/seal.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/text_values.h"

namespace HVUtil {

namespace {

// The resource and entry that passwordScramblingKey looks up; renaming either without changing the
// bundle makes every key lookup give nil.
constexpr const char* kKeyResource = "PasswordScrambling";
constexpr const char* kKeyEntry = "passwordScramblingKey";
// The stored format's position counter is a signed 16-bit number.
constexpr int32_t kScrambledUnits = 32768;

using hv_detail::toUnicode;
using hv_detail::toUtf8;

using State = std::array<std::uint8_t, 256>;

// The RC4 key schedule, using only the low byte of each UTF-16 unit and cycling through the key: a
// key "ab" feeds 0x61, 0x62, 0x61, and so on over the 256 steps. The key must be non-empty because
// i % length divides by its length; every caller here refuses an empty key first.
State keySchedule(const icu::UnicodeString& key)
{
    State s {};
    for (int n = 0; n < 256; ++n)
        s[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(n);
    const int32_t length = key.length();
    // j is 8-bit, so its sums wrap modulo 256 as the schedule requires.
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        auto keyByte = static_cast<std::uint8_t>(key.charAt(i % length) & 0xFF);
        j = static_cast<std::uint8_t>(j + s[static_cast<std::size_t>(i)] + keyByte);
        std::swap(s[static_cast<std::size_t>(i)], s[j]);
    }
    return s;
}

// The standard RC4 keystream; the caller XORs it in.
class Rc4Stream {
public:
    // Copies the scheduled state into m_s, so each stream starts fresh and one State can seed
    // several streams.
    explicit Rc4Stream(const State& s) : m_s(s) { }
    std::uint8_t next()
    {
        // Standard output step: advance i, add s[i] to j, swap, then index by the sum. The swap
        // means this keystream can differ from rc4String's from the second byte on.
        m_i = static_cast<std::uint8_t>(m_i + 1);
        m_j = static_cast<std::uint8_t>(m_j + m_s[m_i]);
        std::swap(m_s[m_i], m_s[m_j]);
        return m_s[static_cast<std::uint8_t>(m_s[m_i] + m_s[m_j])];
    }

private:
    State m_s;
    std::uint8_t m_i { 0 };
    std::uint8_t m_j { 0 };
};

}

kit::Text rc4String(const kit::Text& text, const kit::Text& key)
{
    if (!text || !key || key->empty())
        return std::nullopt;
    if (text->empty())
        return text;
    // The key is scheduled afresh on each call; s can stay const because this output phase never
    // writes to it.
    const State s = keySchedule(toUnicode(*key));
    icu::UnicodeString units = toUnicode(*text);
    const int32_t length = std::min(units.length(), kScrambledUnits);
    std::uint8_t i = 0;
    std::uint8_t j = 0;
    // With no swap, the keystream depends only on the position and never on the text. The first
    // unit uses i = 1, j = s[1] and k = s[2·s[1] mod 256].
    for (int32_t x = 0; x < length; ++x) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + s[i]);
        // No exchange of s[i] and s[j] here: the stored format depends on it.
        std::uint8_t k = s[static_cast<std::uint8_t>(s[i] + s[j])];
        units.setCharAt(x, static_cast<char16_t>(units.charAt(x) ^ k));
    }
    // Only low bytes change, so surrogate pairs stay pairs and the text stays valid UTF-16.
    return toUtf8(units);
}

// Reads the property list from disk on every call with no caching, so a changed resource is seen
// at once.
kit::Text passwordScramblingKey()
{
    kit::Text path = kit::Bundle::main().pathForResource(kKeyResource, "plist");
    if (!path)
        return std::nullopt;
    auto settings = kit::PropertyList::readFile(*path);
    if (!settings)
        return std::nullopt;
    return settings.value()[kKeyEntry].optionalText();
}

kit::Text rc4EncryptPassword(const kit::Text& text)
{
    if (!text)
        return std::nullopt;
    // This repeats rc4String's empty-key check only to add the log line; rc4String alone would
    // return nil silently.
    kit::Text key = passwordScramblingKey();
    if (!key || key->empty()) {
        kit::Log::error("The password scrambling key is missing from the application bundle");
        return std::nullopt;
    }
    return rc4String(text, key);
}

kit::Text sealStoredPassword(const kit::Text& password)
{
    // An empty password is returned as is, not sealed, so openStoredPassword must pass "" through
    // before its sealed check.
    if (!password || password->empty())
        return password;
    kit::Text scrambled = rc4EncryptPassword(password);
    if (!scrambled)
        return std::nullopt;
    // The seal wraps the already scrambled text, so reading it back needs both a successful open
    // and the same bundle key.
    auto sealed = kit::crypto::seal(*scrambled);
    if (!sealed) {
        kit::Log::error("Cannot seal a stored password: " + sealed.error().message);
        return std::nullopt;
    }
    return sealed.value();
}

kit::Text openStoredPassword(const kit::Text& stored)
{
    // Checked before isSealed because sealStoredPassword stores "" unsealed.
    if (!stored || stored->empty())
        return stored;
    // Values that are not sealed are refused rather than unscrambled, so a bare scrambled value
    // does not read back.
    if (!kit::crypto::isSealed(*stored)) {
        kit::Log::warning("A stored password is not sealed; it is ignored");
        return std::nullopt;
    }
    auto opened = kit::crypto::open(*stored);
    if (!opened) {
        kit::Log::warning("A stored password does not open: " + opened.error().message);
        return std::nullopt;
    }
    // Scrambling the opened text again undoes the scrambling applied before sealing, provided the
    // bundle key is unchanged.
    return rc4EncryptPassword(opened.value());
}

kit::Text rc4Key(const kit::Text& key, const kit::Text& text)
{
    if (!text || !key || key->empty())
        return std::nullopt;
    // Unlike rc4String, this stream swaps entries, and the whole text is processed with no
    // 32,768-unit limit.
    Rc4Stream stream(keySchedule(toUnicode(*key)));
    icu::UnicodeString units = toUnicode(*text);
    for (int32_t x = 0; x < units.length(); ++x)
        units.setCharAt(x, static_cast<char16_t>((units.charAt(x) ^ stream.next()) & 0xFF));
    return toUtf8(units);
}

std::optional<kit::Data> rc4Key2(const kit::Text& key, const kit::Data& data)
{
    if (!key || key->empty())
        return std::nullopt;
    Rc4Stream stream(keySchedule(toUnicode(*key)));
    // Works on a copy, so the input is left unchanged; empty data gives empty data.
    std::vector<std::uint8_t> out(data.vector());
    for (auto& byte : out)
        byte = static_cast<std::uint8_t>(byte ^ stream.next());
    return kit::Data(std::move(out));
}

std::optional<kit::Data> rc4EncryptData(const kit::Data& data, const kit::Text& key)
{
    if (!key || key->empty())
        return std::nullopt;
    auto result = kit::crypto::rc4(std::string_view(*key).substr(0, 1), data.view());
    if (!result)
        return std::nullopt;
    return result.value();
}

kit::Text rc4NewEncryptString(const kit::Text& text, const kit::Text& key)
{
    if (!text)
        return std::nullopt;
    // XOR over bytes can break multi-byte UTF-8 sequences, so the result is checked and such
    // output gives nil rather than broken text.
    auto data = rc4EncryptData(kit::Data::fromString(*text), key);
    if (!data || !kit::isValidUtf8(data->view()))
        return std::nullopt;
    return data->toString();
}

std::optional<kit::Data> dataFromFieldPath(const std::string& path, const kit::Text& password)
{
    // The file is read whole into memory; a read failure gives nullopt whether or not a password
    // was given.
    auto content = kit::FileSystem::current().readFile(path);
    if (!content.ok())
        return std::nullopt;
    kit::Data data = kit::Data::fromString(content.value());
    // With no password, the content is returned raw with no trailer.
    if (!password || password->empty())
        return data;

    kit::Text scrambled = rc4EncryptPassword(password);
    if (!scrambled)
        return std::nullopt;
    auto encrypted = rc4EncryptData(data, scrambled);
    if (!encrypted)
        return std::nullopt;
    icu::UnicodeString units = toUnicode(*scrambled);
    std::vector<std::uint8_t> latin1;
    for (int32_t x = 0; x < units.length(); ++x) {
        char16_t unit = units.charAt(x);
        if (unit > 0xFF) {
            latin1.clear(); // not ISO 8859-1: the conversion gives nothing
            break;
        }
        latin1.push_back(static_cast<std::uint8_t>(unit));
    }
    auto& out = encrypted->vector();
    out.insert(out.end(), latin1.begin(), latin1.end());
    // Example: a scrambled password of 5 units adds the bytes 05 00 00 00 after its Latin-1 bytes.
    auto length = static_cast<std::uint32_t>(units.length());
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(length >> shift));
    return encrypted;
}

std::optional<std::vector<kit::Data>> dataArrayFromFilePath(const std::string& path, const kit::Text& password)
{
    auto data = dataFromFieldPath(path, password);
    // Empty data gives nullopt rather than an empty list, so an empty file read with no password
    // yields no pieces.
    if (!data || data->empty())
        return std::nullopt;
    constexpr std::size_t kPiece = 4 * 1024 * 1024;
    std::vector<kit::Data> pieces;
    const auto& bytes = data->vector();
    // A 10 MiB result gives pieces of 4, 4 and 2 MiB; the last piece is shorter whenever the size
    // is not a multiple of 4 MiB, and the trailer ends that last piece.
    for (std::size_t offset = 0; offset < bytes.size(); offset += kPiece) {
        std::size_t end = std::min(bytes.size(), offset + kPiece);
        pieces.emplace_back(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return pieces;
}

}
