// Settings texts through the TOML reader and the manifest and firewall
// readers, as the loader hands them over (comments stripped) and raw. What
// the reader accepts is written back as TOML of another shape (every table
// inline, every key and text quoted and escaped) and read again: the second
// reading must be the first, value for value and in the same order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "config/records.h"
#include "config/strip_comments.h"
#include "config/toml_reader.h"

using namespace qorv::config;
using qorv::support::TomlKind;
using qorv::support::TomlValue;

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void write_text(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", b);
      out += esc;
    } else {
      out += c;
    }
  }
  out += '"';
}

void write_float(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "nan";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  out += buf;
  if (!std::strpbrk(buf, ".e")) out += ".0";
}

void write_value(std::string& out, const TomlValue& v) {
  switch (v.kind) {
    case TomlKind::Table:
    case TomlKind::InlineTable: {
      out += '{';
      bool first = true;
      for (const auto& e : v.entries) {
        out += first ? " " : ", ";
        first = false;
        write_text(out, e.key);
        out += " = ";
        write_value(out, e.value);
      }
      out += " }";
      return;
    }
    case TomlKind::Array:
    case TomlKind::ArrayOfTables: {
      out += '[';
      bool first = true;
      for (const auto& e : v.elements) {
        if (!first) out += ", ";
        first = false;
        write_value(out, e);
      }
      out += ']';
      return;
    }
    case TomlKind::String: write_text(out, v.text); return;
    case TomlKind::Integer: out += std::to_string(v.integer); return;
    case TomlKind::Float: write_float(out, v.floating); return;
    case TomlKind::Boolean: out += v.boolean ? "true" : "false"; return;
    case TomlKind::DateTime: out += v.text; return;
  }
}

std::size_t depth(const TomlValue& v) {
  std::size_t d = 0;
  for (const auto& e : v.entries) d = std::max(d, depth(e.value));
  for (const auto& e : v.elements) d = std::max(d, depth(e));
  return d + 1;
}

void require_same(const TomlValue& a, const TomlValue& b) {
  require(a.is_table() == b.is_table() && a.is_array() == b.is_array());
  if (a.is_table()) {
    require(a.entries.size() == b.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
      require(a.entries[i].key == b.entries[i].key);
      require_same(a.entries[i].value, b.entries[i].value);
    }
    return;
  }
  if (a.is_array()) {
    require(a.elements.size() == b.elements.size());
    for (std::size_t i = 0; i < a.elements.size(); ++i) require_same(a.elements[i], b.elements[i]);
    return;
  }
  require(a.kind == b.kind);
  switch (a.kind) {
    case TomlKind::String:
    case TomlKind::DateTime: require(a.text == b.text); break;
    case TomlKind::Integer: require(a.integer == b.integer); break;
    case TomlKind::Float:
      require(std::isnan(a.floating) ? std::isnan(b.floating)
                                     : std::memcmp(&a.floating, &b.floating, sizeof(double)) == 0);
      break;
    case TomlKind::Boolean: require(a.boolean == b.boolean); break;
    default: break;
  }
}

// The document written with every table inline, then read again.
void round_trip(const TomlValue& root) {
  if (depth(root) > 64) return;  // nesting is bounded: a deep document is read in another check
  std::string again;
  for (const auto& e : root.entries) {
    write_text(again, e.key);
    again += " = ";
    write_value(again, e.value);
    again += '\n';
  }
  auto second = parse_toml(std::string_view(again));
  require(second.has_value());
  require_same(root, *second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string text = strip_qor_comments(raw);
  for (std::string_view t : {raw, std::string_view(text)}) {
    if (auto doc = parse_toml(t); !doc) {
      // A reader error always lies inside the text.
      if (doc.error().pos.start > t.size() || doc.error().pos.end > t.size()) __builtin_trap();
    } else {
      round_trip(*doc);
    }
    if (auto r = read_record_text<ProjectConfig>(t); !r) (void)r.error().render();
    if (auto r = read_record_text<FirewallConfig>(t); !r) (void)r.error().render();
  }
  return 0;
}
