#pragma once

#include <optional>
#include <string>

#include "kit/foundation/value.h"

// Helpers on bytes. Stateless and callable from any thread.

// The bytes as UTF-8 text; nil when they are not UTF-8.
kit::Text hv_toUTF8String(const kit::Data& data);
// Two upper-case hex digits a byte.
std::string hv_HEXString(const kit::Data& data);
// Base64, standard alphabet with "=" padding, on one line.
std::string hv_base64EncodedString(const kit::Data& data);
// The same with "-" and "_" in place of "+" and "/"; the padding stays.
std::string hv_URLSafeBase64EncodedString(const kit::Data& data);

// Spaces removed, then pairs of hex digits read leniently (a pair with a bad second digit reads
// as its first digit, a pair starting with a non-digit reads 0); a lone last digit is ignored.
// nil for nil or empty text.
std::optional<kit::Data> hv_dataWithHexString(const kit::Text& text);
// Standard-alphabet symbols are read, everything else (line breaks, "-", "_") skipped; the
// first "=" ends the data, and an incomplete last group without "=" is dropped. A group of one
// symbol before "=" gives no byte. Empty data for nil.
kit::Data hv_dataWithBase64EncodedString(const kit::Text& text);
