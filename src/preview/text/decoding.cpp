#include "preview/text/text_editor.h"

#include <memory>
#include <string>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/ustring.h>

namespace {

// The bytes read whole as `charset`; nullopt at the first byte sequence the charset does not
// define (or one cut short at the end).
std::optional<std::string> decodeStrictly(std::string_view bytes, const char* charset)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset, &status), &ucnv_close);
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;

    std::vector<UChar> units(bytes.size() + 1);
    int32_t length = ucnv_toUChars(converter.get(), units.data(), int32_t(units.size()), bytes.data(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return std::nullopt;
    const UChar* start = units.data();
    if (length > 0 && start[0] == 0xFEFF) { // a byte-order mark is no part of the text
        ++start;
        --length;
    }

    int32_t needed = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &needed, start, length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    std::string text(std::size_t(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(text.data(), needed, nullptr, start, length, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return text;
}

// Whether the content may be taken as the Unicode encoding `name`: UTF-8 whenever its bytes are
// valid, the wider forms only behind their byte-order mark, since nearly any even-length bytes
// read as some UTF-16 text.
bool mayBeUnicode(std::string_view name, std::string_view bytes)
{
    auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (name == "UTF-8")
        return true;
    if (name == "UTF-16LE")
        return startsWith("\xff\xfe");
    if (name == "UTF-16BE")
        return startsWith("\xfe\xff");
    if (name == "UTF-32LE")
        return startsWith(std::string_view("\xff\xfe\0\0", 4));
    if (name == "UTF-32BE")
        return startsWith(std::string_view("\0\0\xfe\xff", 4));
    return false;
}

// GBK's own byte structure: ASCII, or a lead byte 0x81-0xFE and a trail byte 0x40-0xFE other than
// 0x7F. ICU's GBK table also gives the single bytes 0x80 and 0xFF a meaning, which would let
// any stray byte through as "text".
bool hasGbkStructure(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80)
            continue;
        if (lead == 0x80 || lead == 0xFF || i + 1 >= bytes.size())
            return false;
        auto trail = static_cast<unsigned char>(bytes[++i]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            return false;
    }
    return true;
}

// What the content itself shows: the Unicode encodings ICU's detector finds that the rules above
// allow, each checked by reading the whole text, then plain UTF-8.
// Single-byte guesses are not taken: any bytes read as Latin-1, so a Chinese text would come
// out garbled instead of reaching the national encodings below.
std::optional<std::string> decodeDetected(std::string_view bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), &ucsdet_close);
    if (U_SUCCESS(status)) {
        ucsdet_setText(detector.get(), bytes.data(), int32_t(bytes.size()), &status);
        int32_t count = 0;
        const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
        for (int32_t i = 0; U_SUCCESS(status) && i < count; ++i) {
            UErrorCode nameStatus = U_ZERO_ERROR;
            const char* name = ucsdet_getName(matches[i], &nameStatus);
            if (U_FAILURE(nameStatus) || !name || !mayBeUnicode(name, bytes))
                continue;
            if (auto text = decodeStrictly(bytes, name))
                return text;
        }
    }
    return decodeStrictly(bytes, "UTF-8");
}

}

std::optional<std::string> HVDecodeTextFile(std::string_view bytes)
{
    if (bytes.empty())
        return std::string();
    if (auto text = decodeDetected(bytes))
        return text;
    if (auto text = decodeStrictly(bytes, "gb18030"))
        return text;
    if (!hasGbkStructure(bytes))
        return std::nullopt;
    return decodeStrictly(bytes, "GBK");
}
