/*
 * Encodes bytes as standard Base64 with '=' padding and decodes such text back into bytes.
 * Decoding reads each character through a 256-entry table built at compile time, which maps a byte
 * to its sextet value or to a marker for whitespace, padding or an invalid character. Whitespace
 * is either skipped or rejected, as the caller chooses, and any other fault returns an error.
 */
#include "kit/crypto/base64.h"

#include <array>
#include <cstdint>

#include "kit/crypto/crypto_error.h"

namespace kit::crypto {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The markers are negative, so they can never be mistaken for a sextet value from 0 to 63.
constexpr std::int8_t kInvalid = -1;
constexpr std::int8_t kSpace = -2;
constexpr std::int8_t kPad = -3;

constexpr std::array<std::int8_t, 256> makeTable()
{
    std::array<std::int8_t, 256> table {};
    table.fill(kInvalid);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    for (unsigned char c : { ' ', '\t', '\r', '\n' })
        table[c] = kSpace;
    table['='] = kPad;
    return table;
}

constexpr std::array<std::int8_t, 256> kTable = makeTable();

Error badInput(const char* why) { return makeError(kErrorBadInput, std::string("invalid Base64: ") + why, kErrorDomain); }

}

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    // Three input bytes, or a shorter tail, always become four characters; for example, 4 bytes
    // reserve (4+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    // With one leftover byte, such as 'M' (0x4D), the output is sextets 19 and 16 followed by two
    // pads, giving "TQ==".
    std::size_t rest = bytes.size() - i;
    if (rest) {
        std::uint32_t group = std::uint32_t(in[i]) << 16;
        if (rest == 2)
            group |= std::uint32_t(in[i + 1]) << 8;
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 63];
        out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<Data> base64Decode(std::string_view text, Base64Whitespace whitespace)
{
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int inGroup = 0; // sextets (or pads) of the current group
    int pads = 0;
    for (unsigned char c : text) {
        std::int8_t value = kTable[c];
        if (value == kSpace) {
            if (whitespace == Base64Whitespace::Ignore)
                continue;
            return badInput("whitespace");
        }
        if (value == kInvalid)
            return badInput("character outside the alphabet");
        if (value == kPad) {
            // "xx==" or "xxx=": padding needs at least two sextets before it.
            if (inGroup < 2)
                return badInput("misplaced padding");
            ++pads;
            ++inGroup;
        } else {
            // After a padded group is complete, pads stays at 3, so any later sextet is rejected
            // here.
            if (pads)
                return badInput("data after padding");
            group = (group << 6) | static_cast<std::uint32_t>(value);
            ++inGroup;
        }
        if (inGroup == 4) {
            // The shift lines the sextets up as a full 24-bit group: "TQ==" gives 19<<6|16 =
            // 0x4D0, and shifting by 12 gives 0x4D0000, so only the byte 0x4D is kept.
            group <<= 6 * pads;
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            if (pads < 2)
                out.push_back(static_cast<std::uint8_t>(group >> 8));
            if (pads < 1)
                out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            inGroup = 0;
            if (pads)
                pads = 3; // a finished padded group: nothing may follow
        }
    }
    // Leftover sextets without padding, such as "TQ", are rejected, while empty input decodes to
    // empty Data.
    if (inGroup != 0)
        return badInput("length is not a multiple of 4");
    return Data(std::move(out));
}

}
