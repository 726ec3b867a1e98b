#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/foundation/geometry.h"
#include "kit/foundation/value.h"

namespace kit::ui {
class Font;
}

// Helpers on text. A function of the receiving text takes it as a kit::Text: nil in gives nil
// (or false / 0) out, as a message to nil does. Lengths, indexes and ranges count UTF-16 code
// units. Stateless and callable from any thread.

// Emptiness and comparison.
// True for absent, the null marker, and anything of length 0 (text, data, collections).
bool hv_isEmptyWithString(const kit::Value& object);
// Both texts lower-cased, then compared; nil on either side is false.
bool hv_isEqualIgnoreCaseToString(const kit::Text& text, const kit::Text& other);
// Whether the whole text matches the ICU regular expression `pattern`; false for an empty or
// invalid pattern.
bool hv_matchWithRegular(const kit::Text& text, const kit::Text& pattern);
// A signed 32-bit decimal integer, with blanks before it and only white space after it.
bool hv_isPureInt(const kit::Text& text);

// Trimming and editing. Only the space character U+0020 is trimmed.
kit::Text hv_trimLeft(const kit::Text& text); // an all-space text keeps one space
kit::Text hv_trimRight(const kit::Text& text);
kit::Text hv_trim(const kit::Text& text);
kit::Text hv_trimAll(const kit::Text& text); // every space removed, other white space kept
kit::Text hv_removeTheString(const kit::Text& text, const kit::Text& removed);
// Reversed by UTF-16 units; a surrogate pair stays one character, so the result is still text.
kit::Text hv_reversedString(const kit::Text& text);
kit::Text hv_reversedStringWithString(const kit::Text& text);
// The range is clamped to the text, so a caller's mistake gives a shorter part, never a crash.
kit::Text hv_substringWithString(const kit::Text& text, std::int64_t index, std::int64_t length);
kit::Text hv_substringFromIndex(const kit::Text& text, std::int64_t index, std::int64_t length);
// After the last "/": nil without a dot; "report.pdf" gives "pdf", "a.tar.gz" gives "tar"
// (the part before the last, which callers of this helper expect).
kit::Text hv_pathExtension(const kit::Text& text);

// Numbers read from the text by hv_numberWithString (number_helpers.h), converted as a number
// object converts; 0 / false when the text holds no number.
bool hv_boolValue(const kit::Text& text);
std::int8_t hv_charValue(const kit::Text& text);
std::uint8_t hv_unsignedCharValue(const kit::Text& text);
std::int16_t hv_shortValue(const kit::Text& text);
std::uint16_t hv_unsignedShortValue(const kit::Text& text);
std::int32_t hv_intValue(const kit::Text& text);
std::uint32_t hv_unsignedIntValue(const kit::Text& text);
float hv_floatValue(const kit::Text& text);
double hv_doubleValue(const kit::Text& text);
long hv_longValue(const kit::Text& text);
unsigned long hv_unsignedLongValue(const kit::Text& text);
long long hv_longLongValue(const kit::Text& text);
unsigned long long hv_unsignedLongLongValue(const kit::Text& text);
std::int64_t hv_integerValue(const kit::Text& text);
std::uint64_t hv_unsignedIntegerValue(const kit::Text& text);

std::string hv_stringWithBool(bool value); // "1" or "0"
std::string hv_stringWithShort(short value);
std::string hv_stringWithUnsignedShort(unsigned short value);
std::string hv_stringWithInteger(std::int64_t value);
std::string hv_stringWithLong(long value);
std::string hv_stringWithLongLong(long long value);
std::string hv_stringWithFloat(float value); // 1.5f gives "1.5"
std::string hv_stringWithDouble(double value);

// JSON, URLs and HTML.
// The object or array the text holds as JSON; absent (after one log line) when it holds none.
kit::Value hv_jsonObject(const kit::Text& text);
// The text when it is a well-formed URL reference (RFC 3986 characters, "%" escapes complete,
// one "#" at most); nil otherwise.
kit::Text hv_toURL(const kit::Text& text);
// Percent-encodes every UTF-8 byte except ASCII letters, digits and "-", ".", "_", "~".
kit::Text hv_URLEncode(const kit::Text& text);
// Replaces every "%" escape ("+" stays); nil for a malformed escape or bytes that are not UTF-8.
kit::Text hv_URLDecode(const kit::Text& text);
// Rich text here is the text it shows: the receiver itself.
kit::Text hv_toAttributeString(const kit::Text& text);
// The text an HTML document shows (block elements and <br> end lines); nil when it cannot be read.
kit::Text hv_toHTMLAttributeString(const kit::Text& text);
// Every distinct tag, from "<" to ">", removed wherever it occurs; the text between stays.
kit::Text hv_filterHTML(const kit::Text& text);
// Height of hv_toHTMLAttributeString laid out within `size` in a 12-point font; 0 when the
// document cannot be read.
double hv_heightOfAttributedStringconstrainedToSize(const kit::Text& text, kit::Size size);

// Validation.
bool hv_isEmailWithString(const kit::Text& text);
bool hv_isMobilePhoneWithString(const kit::Text& text);
bool hv_isTelNumberWithString(const kit::Text& text);
bool hv_isPersonIDWithString(const kit::Text& text);
bool hv_isWebURL(const kit::Text& text);
inline bool hv_isEmail(const kit::Text& text) { return hv_isEmailWithString(text); }
inline bool hv_isMobilePhone(const kit::Text& text) { return hv_isMobilePhoneWithString(text); }
inline bool hv_isTelNumber(const kit::Text& text) { return hv_isTelNumberWithString(text); }
inline bool hv_isPersonID(const kit::Text& text) { return hv_isPersonIDWithString(text); }
// Whether a two-character text is one of the 35 region codes of identity numbers.
bool _hasCodeWithProvinceCode(const kit::Text& code);

// Layout measurement with kit's text measurement: ceilings of the laid-out box, no larger than
// `size`; an empty text measures 0 by 0.
kit::Size hv_sizeWithFont(const kit::Text& text, const kit::ui::Font& font, kit::Size size);
// On one line of the font, unbounded in width.
kit::Size hv_sizeWithFont(const kit::Text& text, const kit::ui::Font& font);
double hv_heightWithFont(const kit::Text& text, const kit::ui::Font& font, kit::Size size);
double hv_widthWithFont(const kit::Text& text, const kit::ui::Font& font, kit::Size size);

// Digests of the UTF-8 bytes in lower-case hex; nil for nil or empty text.
kit::Text hv_toMD5(const kit::Text& text);
kit::Text hv_to16MD5(const kit::Text& text); // the 16 digits from index 8 of hv_toMD5
kit::Text hv_sha1(const kit::Text& text);
kit::Text hv_sha256(const kit::Text& text);
kit::Text hv_sha512(const kit::Text& text);

// The DES text cipher: DES-ECB with PKCS#7 padding under the first 8 UTF-8 bytes of `key`,
// ciphertext as upper-case hex. ECB takes no vector, so the vector variants give the same
// result. nil for a key shorter than 8 bytes, a text longer than the cipher buffer allows, bad
// hex or ciphertext, or a result that is not UTF-8.
kit::Text hv_toDesEncryptHexStringWithKey(const kit::Text& text, const kit::Text& key);
kit::Text hv_toDesEncryptHexStringWithKeyIvData(const kit::Text& text, const kit::Text& key, const kit::Data& iv);
kit::Text hv_toDesEncryptHexStringWithKeyIvString(const kit::Text& text, const kit::Text& key, const kit::Text& iv);
kit::Text hv_toDesDecryptFromeHexStringWithKey(const kit::Text& text, const kit::Text& key);
kit::Text hv_toDesDecryptFromeHexStringWithKeyIvData(const kit::Text& text, const kit::Text& key, const kit::Data& iv);
kit::Text hv_toDesDecryptFromeHexStringWithKeyIvString(const kit::Text& text, const kit::Text& key, const kit::Text& iv);

// Generators.
std::string hv_stringWithUUID(); // upper-case 8-4-4-4-12
std::string hv_randomPasswordWithLength(std::size_t length); // letters a to z
std::string hv_randomDeliveryPassword(); // 4 letters
// "%.2f %@" of the count in bytes, KB, MB, GB or TB (1024 each), computed in single precision.
std::string hv_formatedStringWithBytes(std::int64_t bytes);
