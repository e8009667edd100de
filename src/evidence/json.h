#pragma once
// The canonical compact JSON writer whose bytes enter record and link hashes:
// no whitespace, object keys ascending byte-wise, and only '"', '\\' and
// bytes below 0x20 escaped. It writes the shared value model; its floats are
// laid out as the hashed form has always had them, which differs from the
// general writer's.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/json.h"

namespace qorv::evidence {

// Free-form record details; the object keeps keys in hashing order.
using Metadata = support::JsonObject;

// The one escaping of every evidence text, wherever it is written or
// hashed: a JSON string, '"' and '\\' escaped with a backslash, 8/9/10/12/13
// as \b \t \n \f \r, other bytes below 0x20 as \u00xx; everything else as
// is, except that a text that is not UTF-8 has each ill-formed piece
// replaced by one U+FFFD first (JSON holds no other bytes; the files have
// always held texts so).
void append_json_string(std::string& out, std::string_view text);

// Compact JSON text. Doubles take the shortest form that reads back;
// non-finite doubles, which JSON cannot hold, are written as null.
void append_json(std::string& out, const support::JsonValue& value);
std::string to_json(const support::JsonValue& value);

using support::append_decimal;

}  // namespace qorv::evidence
