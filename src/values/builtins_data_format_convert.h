#pragma once
// JSON and TOML documents to and from values, through the one JSON reader
// and writer (support/json.h) and the one TOML reader.
#include <optional>
#include <string>
#include <string_view>

#include "values/stdlib.h"
#include "values/value.h"

namespace qorv::vm::stdlib {

// Documents nested deeper than this are refused on reading and cut (written
// as null) on writing, so no input can exhaust the native stack.
inline constexpr std::size_t kMaxDocumentDepth = 512;
// Values past this many written are cut the same way: a list that holds
// itself twice, forty times over, has 2^40 elements to write.
inline constexpr std::size_t kMaxDocumentNodes = std::size_t{1} << 20;

// One whole JSON document as a value; nothing when the text is not JSON.
std::optional<Value> value_from_json_text(std::string_view text);
// Compact JSON of a value (members in key order); "null" for no value.
// Non-finite numbers are written as 0; durations and addresses as null.
// The text is paid for as it is written (none: unpaid); nothing when the
// run cannot pay for it or must stop.
std::optional<std::string> json_text_of(const Value* v, const Context* ctx);
inline std::string json_text_of(const Value* v) { return *json_text_of(v, nullptr); }
// A TOML document as an Object; nothing when the text is not TOML.
std::optional<Value> value_from_toml_text(std::string_view text);

}  // namespace qorv::vm::stdlib
