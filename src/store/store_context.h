#pragma once

#include <string>

#include "kit/foundation/value.h"

// What the tables take from the rest of the program: where the database lives, whose rows
// they touch, and the sealing of stored passwords.
namespace store::context {

// The one database file of every table.
std::string databaseFilePath();
// The sign-in name of the signed-in user: the user column of every per-user table.
kit::Text signedInUserName();
// The stored form of a password (scrambled, then sealed) and back; nil when that fails.
kit::Text sealPassword(const kit::Text& password);
kit::Text openPassword(const kit::Text& stored);

}
