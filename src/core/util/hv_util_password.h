#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/value.h"

// Password scrambling, and the sealing of stored passwords.
//
// The scrambling is a fixed-key stream transform over the text's UTF-16 code units that
// changes only their low 8 bits; applying it twice gives the text back. Stored sign-ins depend
// on the exact transform and key. The key is a setting: "passwordScramblingKey" of the bundle
// resource "PasswordScrambling.plist".
//
// What is kept at rest is sealed as well (AES-256-GCM under the installation's key):
// sealStoredPassword / openStoredPassword are the only way in and out of the stored form.
namespace HVUtil {

// rc4String of the text with the configured key; nil for nil, and nil (with a log line) when
// the key setting is missing.
kit::Text rc4EncryptPassword(const kit::Text& text);
// The scrambling itself: the RC4 key schedule, then an output phase that never exchanges
// entries (so it is not standard RC4). Only the first 32,768 units are transformed, as the
// signed 16-bit position counter of the stored format allows; later units pass unchanged.
// nil text or an empty key gives nil; an empty text comes back unchanged.
kit::Text rc4String(const kit::Text& text, const kit::Text& key);

// The key setting; nil when the resource or its entry is missing.
kit::Text passwordScramblingKey();

// Scrambles, then seals; nil for nil (and when sealing fails), "" for "" (an empty password
// means "none remembered").
kit::Text sealStoredPassword(const kit::Text& password);
// Opens and unscrambles what sealStoredPassword stored; nil for nil and for anything that does
// not open (a tampered value, another installation's, or a value that was never sealed).
kit::Text openStoredPassword(const kit::Text& stored);

// Standard RC4 over UTF-16 units (key bytes: the key's units modulo 256; each output unit is
// the unit XOR the keystream byte, cut to its low 8 bits). nil for nil or an empty key.
kit::Text rc4Key(const kit::Text& key, const kit::Text& text);
// Standard RC4 over bytes. nullopt for an empty key.
std::optional<kit::Data> rc4Key2(const kit::Text& key, const kit::Data& data);
// RC4 by the cipher library keyed with one byte, the first UTF-8 byte of the key text.
std::optional<kit::Data> rc4EncryptData(const kit::Data& data, const kit::Text& key);
// rc4EncryptData of the text's UTF-8 bytes, read back as UTF-8 (nil when not valid UTF-8).
kit::Text rc4NewEncryptString(const kit::Text& text, const kit::Text& key);
// The file's content; with a non-empty password, that content through rc4EncryptData keyed
// with the scrambled password, then the scrambled password's ISO 8859-1 bytes, then its
// length in UTF-16 units as 4 bytes little-endian. nullopt when the file cannot be read.
std::optional<kit::Data> dataFromFieldPath(const std::string& path, const kit::Text& password);
// dataFromFieldPath cut into 4 MiB pieces; nullopt when there is no data.
std::optional<std::vector<kit::Data>> dataArrayFromFilePath(const std::string& path, const kit::Text& password);

}
