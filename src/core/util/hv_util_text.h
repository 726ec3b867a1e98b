#pragma once

#include <cstdint>
#include <string>

#include "kit/foundation/value.h"

// Text, JSON, Base64 and request-text operations of HVUtil.
namespace HVUtil {

// True for absent, for anything that is not text, for "" and for "(null)"; a text of blanks
// is not empty. Decides which parameters an endpoint sends.
bool IsEmpty(const kit::Value& object);

// Whether `inString` contains `text`; a nil `inString` contains everything.
bool isContainsSting(const kit::Text& text, const kit::Text& inString);

// Percent-encodes a request parameter value (or a request path): every UTF-8 byte except
// ASCII letters, digits and - _ . ! ~ ' ( ) / : = @ becomes %XX; a blank becomes %20.
kit::Text stringByURLEncodingStringParameter(const kit::Text& text);

// Indented JSON text of a dictionary or list; nil for nil or for what JSON cannot carry.
kit::Text dictionaryToString(const kit::Value& object);
// The value of JSON text; a text starting with "[" comes back as {"data": list}. Absent for nil
// and for text that does not parse.
kit::Value stringToDictionary(const kit::Text& text);

// Standard Base64 of the UTF-8 bytes, and back; decoding is strict (no line breaks) and needs
// the bytes to be UTF-8.
kit::Text encodeBase64(const kit::Text& text);
kit::Text decodeBase64(const kit::Text& text);

// "" for nil and the null marker, otherwise the value's "%@" text.
std::string checkNullValueForString(const kit::Value& object);
// False when the first is nil.
bool isEqualwithFirstString(const kit::Text& first, const kit::Text& second);
// The JSON value of the bytes; absent when they do not parse.
kit::Value getJsonData(const kit::Data& data);
// Form text of a dictionary or list of dictionaries: "key=value" for every text value, as it
// stands, joined with "&"; "" for anything else.
std::string HTTPBodyWithParameters(const kit::Value& parameters);

bool predicteEmail(const kit::Text& text);
// "email:<name>" when the trimmed name is an e-mail address, else "phone:<name>".
std::string loginUserName(const kit::Text& userName);
// Whether any character is a CJK ideograph from U+4E00 to U+9FA5.
bool predicteChinese(const kit::Text& text);
kit::Text userPasswordForUsersArray(const kit::Array& users, const kit::Text& email);
// The first e-mail address, in list order, of the HVUserInfo records in `users` that begins
// with `text` (the sign-in page completes a name with it). Nil for nil or empty text, or when
// none matches; users without an address are passed over.
kit::Text predicteUserName(const kit::Text& text, const kit::Array& usersArray);
// Upper-case hexadecimal digits of the number, at most the nine lowest; a negative number is
// "-" and the digits of its magnitude.
std::string ToHex(std::int64_t number);

}
