#include "kit/net/internal/body_decoding.h"

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "kit/foundation/text_values.h"

namespace kit::net::internal {

namespace {

bool isUtf8Name(std::string_view name)
{
    std::string lowered;
    for (char c : name)
        if (c != '-' && c != '_')
            lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered == "utf8";
}

bool isValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        std::uint32_t codePoint;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF))
            || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

}

Text decodeText(std::string_view bytes, const std::optional<std::string>& charset)
{
    if (charset && !isUtf8Name(*charset)) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset->c_str(), &status));
        if (U_SUCCESS(status)) {
            // Stop at the first byte sequence the charset does not define, rather than
            // substituting: text that does not read in its charset is no text.
            ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
            std::vector<UChar> utf16(bytes.size() * 2 + 2);
            UChar* target = utf16.data();
            const char* source = bytes.data();
            ucnv_toUnicode(converter.get(), &target, utf16.data() + utf16.size(), &source, bytes.data() + bytes.size(),
                nullptr, true, &status);
            if (U_FAILURE(status))
                return std::nullopt;
            auto units = static_cast<int32_t>(target - utf16.data());
            int32_t needed = 0;
            UErrorCode sizeStatus = U_ZERO_ERROR;
            u_strToUTF8(nullptr, 0, &needed, utf16.data(), units, &sizeStatus);
            std::string text(static_cast<std::size_t>(needed), '\0');
            status = U_ZERO_ERROR;
            u_strToUTF8(text.data(), needed, nullptr, utf16.data(), units, &status);
            if (U_FAILURE(status))
                return std::nullopt;
            return text;
        }
        // A charset nobody knows: read the bytes as UTF-8, as when none is named.
    }
    if (!isValidUtf8(bytes))
        return std::nullopt;
    return std::string(bytes);
}

namespace {

// Builds a Value straight from the parser's events, with an explicit stack, so that deep
// nesting neither recurses nor goes through an intermediate document.
class ValueBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    static constexpr std::size_t kMaxDepth = 512;

    bool null() override { return put(Value::null()); }
    bool boolean(bool b) override { return put(Value(b)); }
    bool number_integer(number_integer_t n) override { return put(Value(static_cast<long long>(n))); }
    bool number_unsigned(number_unsigned_t n) override { return put(Value(static_cast<unsigned long long>(n))); }
    bool number_float(number_float_t d, const string_t&) override { return put(Value(d)); }
    bool string(string_t& s) override { return put(Value(std::move(s))); }
    bool binary(binary_t&) override { return false; }
    bool key(string_t& k) override
    {
        m_stack.back().key = std::move(k);
        return true;
    }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    Value take() { return std::move(m_result); }

private:
    struct Frame {
        bool isObject;
        Dict dict;
        Array array;
        std::string key;
    };

    bool open(bool isObject)
    {
        if (m_stack.size() >= kMaxDepth)
            return false;
        m_stack.push_back(Frame { isObject, {}, {}, {} });
        return true;
    }

    bool close()
    {
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        return put(frame.isObject ? Value(std::move(frame.dict)) : Value(std::move(frame.array)));
    }

    bool put(Value value)
    {
        if (m_stack.empty()) {
            m_result = std::move(value);
            return true;
        }
        auto& top = m_stack.back();
        if (top.isObject)
            top.dict.set(top.key, std::move(value));
        else
            top.array.append(std::move(value));
        return true;
    }

    std::vector<Frame> m_stack;
    Value m_result;
};

}

Value parseJsonBody(std::string_view bytes)
{
    // A stray byte that is not UTF-8 costs that character, not the whole reply: it reads as
    // U+FFFD, as kit::parseJson reads it.
    std::string repaired;
    if (!kit::isValidUtf8(bytes)) {
        repaired = kit::replaceInvalidUtf8(bytes);
        bytes = repaired;
    }
    ValueBuilder builder;
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed)
        return {};
    Value result = builder.take();
    if (!result.isDict() && !result.isArray())
        return {};
    return result;
}

}
