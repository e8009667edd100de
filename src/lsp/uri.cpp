/*
 * Rewrites a URI into one spelling for use as a key, in a single left-to-right pass that copies
 * malformed input through instead of refusing it.
 */
#include "lsp/uri.h"

#include "support/ascii.h"

namespace qorv::lsp {

namespace {

using support::ascii_lower;
using support::ascii_upper;
using support::hex_value;
bool unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string normalise_uri(std::string_view uri) {
  std::string out;
  out.reserve(uri.size());
  const auto colon = uri.find(':');
  std::size_t i = 0;
  if (colon != std::string_view::npos) {
    for (; i <= colon; ++i) out.push_back(ascii_lower(uri[i]));
    if (uri.substr(i, 2) == "//") {
      out += "//";
      i += 2;
      for (; i < uri.size() && uri[i] != '/' && uri[i] != '?' && uri[i] != '#'; ++i) out.push_back(ascii_lower(uri[i]));
    }
  }
  for (; i < uri.size(); ++i) {
    // "%7e" gives "~", but "%2f" gives "%2F": decoding a reserved character such as "/" would
    // change how the URI divides. Both digits must be present, so a trailing "%4" is copied
    // unchanged.
    if (uri[i] == '%' && i + 2 < uri.size() && hex_value(uri[i + 1]) >= 0 &&
        hex_value(uri[i + 2]) >= 0) {
      const char c = static_cast<char>(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
      if (unreserved(c)) {
        out.push_back(c);
      } else {
        out.push_back('%');
        out.push_back(ascii_upper(uri[i + 1]));
        out.push_back(ascii_upper(uri[i + 2]));
      }
      i += 2;
      continue;
    }
    out.push_back(uri[i]);
  }
  return out;
}

}  // namespace qorv::lsp
