#include "playground/api.h"

#include <array>
#include <charconv>

#include "net/bind.h"
#include "net/json.h"

namespace qorv::playground {

namespace {

using net::JsonError;
using net::JsonReader;

struct SourceRequest {
  std::string source;
};

constexpr std::array<net::FieldSpec<SourceRequest>, 1> kFields{{
    {"source", [](JsonReader& r, SourceRequest& q) { return r.read_text(q.source, "a string"); }},
}};

// The array form holds the one field; a second element is more text than
// the record has, so it is refused as trailing characters.
bool read_array(JsonReader& r, SourceRequest& q) {
  if (!r.enter()) return false;
  bool first = true, done = false;
  if (!r.next_element(first, done)) return false;
  if (done) {
    if (!r.end_array()) return false;
    return r.fail(JsonError::Kind::Data, "invalid length 0, expected struct SourceRequest with 1 element");
  }
  r.push_index(0);
  if (!r.read_text(q.source, "a string")) return false;
  r.pop();
  if (r.peek() == ',') return r.fail(JsonError::Kind::Syntax, "trailing characters", false);
  return r.end_array();
}

void str(std::string& out, std::string_view s) { net::append_json_string(out, s); }

void texts(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k) out += ',';
    str(out, items[k]);
  }
  out += ']';
}

std::string check_json(const CheckReport& r, std::string_view flag, std::string_view errs, std::string_view warns) {
  std::string out = "{\"";
  out += flag;
  out += r.violations.empty() ? "\":true,\"" : "\":false,\"";
  out += errs;
  out += "\":";
  texts(out, r.violations);
  out += ",\"";
  out += warns;
  out += "\":";
  texts(out, r.warnings);
  out += '}';
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::expected<std::string, net::Response> read_source(std::string_view body) {
  JsonReader r(body);
  SourceRequest q;
  bool ok;
  switch (r.peek()) {
    case '{': ok = net::detail::bind_object<SourceRequest>(r, q, kFields); break;
    case '[': ok = read_array(r, q); break;
    default: ok = r.fail_invalid_type("struct SourceRequest");
  }
  if (ok) ok = r.finish();
  if (!ok) {
    auto refusal = net::refuse_body(r.error());
    return std::unexpected(net::Response::text(refusal.status, std::move(refusal.text)));
  }
  return std::move(q.source);
}

std::string token_text(const lexer::Token& t) {
  using K = lexer::TokenKind;
  switch (t.kind) {
    case K::StringLit: return '"' + t.text + '"';
    case K::IntLit: return std::to_string(t.int_value);
    case K::FloatLit: {
      // Shortest round-trip text in plain positional form: 2.0 reads 2.
      std::array<char, 400> buf{};
      auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), t.float_value, std::chars_format::fixed);
      return ec == std::errc() ? std::string(buf.data(), end) : std::string();
    }
    case K::Comment: return "--" + t.text;
    case K::Identifier: return t.text;
    case K::DurationLit:
      return "durationlit { value: " + std::to_string(t.duration_value) +
             ", unit: " + lower(lexer::unit_name(t.unit)) + " }";
    default: return lower(lexer::kind_name(t.kind));
  }
}

TokenItem token_item(const lexer::Token& t) {
  return TokenItem{std::string(lexer::kind_name(t.kind)), token_text(t), t.span.line, t.span.col};
}

std::string tokens_json(const std::vector<TokenItem>& tokens) {
  std::string out = "{\"tokens\":[";
  out.reserve(tokens.size() * 48 + 16);
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const auto& t = tokens[k];
    if (k) out += ',';
    out += "{\"kind\":";
    str(out, t.kind);
    out += ",\"text\":";
    str(out, t.text);
    out += ",\"line\":";
    out += std::to_string(t.line);
    out += ",\"col\":";
    out += std::to_string(t.col);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string ast_json(std::string_view ast) {
  std::string out = "{\"ast\":";
  str(out, ast);
  out += '}';
  return out;
}

std::string fmt_json(std::string_view formatted, bool changed) {
  std::string out = "{\"formatted\":";
  str(out, formatted);
  out += changed ? ",\"changed\":true}" : ",\"changed\":false}";
  return out;
}

std::string guard_json(const CheckReport& r) { return check_json(r, "safe", "violations", "taint_warnings"); }
std::string compile_json(const CheckReport& r) { return check_json(r, "success", "errors", "warnings"); }

std::string run_json(const RunResponse& r) {
  std::string out = r.success ? "{\"success\":true,\"output\":[" : "{\"success\":false,\"output\":[";
  for (std::size_t k = 0; k < r.output.size(); ++k) {
    if (k) out += ',';
    out += "{\"kind\":";
    str(out, r.output[k].kind);
    out += ",\"message\":";
    str(out, r.output[k].message);
    out += '}';
  }
  out += "],\"evidence\":[";
  for (std::size_t k = 0; k < r.evidence.size(); ++k) {
    if (k) out += ',';
    out += "{\"tag\":";
    str(out, r.evidence[k].tag);
    out += ",\"detail\":";
    str(out, r.evidence[k].detail);
    out += ",\"timestamp_ms\":";
    out += std::to_string(r.evidence[k].timestamp_ms);
    out += '}';
  }
  out += "],\"actions\":[";
  for (std::size_t k = 0; k < r.actions.size(); ++k) {
    if (k) out += ',';
    out += "{\"module\":";
    str(out, r.actions[k].module);
    out += ",\"entry\":";
    str(out, r.actions[k].entry);
    out += '}';
  }
  out += "],\"errors\":";
  texts(out, r.errors);
  out += '}';
  return out;
}

std::string error_json(std::string_view error) {
  std::string out = "{\"error\":";
  str(out, error);
  out += '}';
  return out;
}

}  // namespace qorv::playground
