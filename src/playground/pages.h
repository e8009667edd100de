#pragma once
// The GET routes: the two pages, the built-in examples and module
// reference, and the two readers of an optional reference.json found
// relative to the working directory. None reads the request: a query
// string or header changes nothing.
#include <string>
#include <string_view>
#include <span>

#include "net/http.h"
#include "support/json.h"

namespace qorv::playground {

// The Content-Security-Policy of a page: nothing but its own inline
// scripts and styles (by digest) and requests to its own server; no
// frame may hold it.
std::string page_policy(std::string_view page);
net::Response serve_index();
net::Response serve_foundation();
net::Response get_examples();
net::Response get_reference();
net::Response get_foundation_reference();
net::Response get_commands();

// The plain-text rendering of a reference.json value, and of the value of
// one "modules" member (empty when that is not an array).
std::string render_reference_text(const support::JsonValue& value);
std::string render_modules(const support::JsonValue& value);

struct Example {
  std::string_view name;
  std::string_view description;
  std::string_view source;
};
// The built-in examples, in drop-down order.
std::span<const Example> examples();

// The candidates for reference.json, in search order; the catalogue reader
// stops before the last one.
inline constexpr std::string_view kReferenceCandidates[] = {
    "reference.json", "./reference.json", "../reference.json", "../../reference.json",
    "foundation-reference/reference.json", "foundation-foundation/reference.json",
};
// A larger file is taken as unreadable: the whole text is held in memory.
inline constexpr std::size_t kReferenceLimit = 8u << 20;

}  // namespace qorv::playground
