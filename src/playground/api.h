#pragma once
// The playground's wire records: the one request body every POST route
// reads, the reply records, and how a token is shown to the browser.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/token.h"
#include "net/http.h"

namespace qorv::playground {

// The `source` of a posted body (an object with a "source" text, or an
// array of exactly that text), or the refusal to send instead.
std::expected<std::string, net::Response> read_source(std::string_view body);

struct TokenItem {
  std::string kind;
  std::string text;
  std::uint64_t line = 0;
  std::uint64_t col = 0;
};
std::string token_text(const lexer::Token& t);
TokenItem token_item(const lexer::Token& t);

struct OutputLine {
  std::string kind;
  std::string message;
};
struct EvidenceItem {
  std::string tag;
  std::string detail;
  std::uint64_t timestamp_ms = 0;
};
struct ActionItem {
  std::string module;
  std::string entry;
};
struct RunResponse {
  bool success = false;
  std::vector<OutputLine> output;
  std::vector<EvidenceItem> evidence;
  std::vector<ActionItem> actions;
  std::vector<std::string> errors;
};
// Findings of the guard and compile routes (one record, two sets of names).
struct CheckReport {
  std::vector<std::string> violations;
  std::vector<std::string> warnings;
};

// What one reply of the run, guard and compile routes may carry, console,
// evidence, actions and findings together; past it the reply says how much
// it left out.
inline constexpr std::size_t kReplyLimit = std::size_t{1} << 20;
// What the token and syntax-tree routes may answer. Their replies grow
// faster than the source (a deeply nested list indents every line of its
// dump); past this they refuse, with 413 and the error object, before
// holding more.
inline constexpr std::size_t kDumpLimit = std::size_t{8} << 20;
std::string dump_refusal(std::string_view what);

// Keeps a run's reply within `limit` bytes of JSON: console lines, then
// evidence entries, then actions (each with its output line), while they
// fit; a last output line of kind "notice" says how much was left out.
// False when everything fits.
bool bound_reply(RunResponse& r, std::size_t limit);

// Compact JSON, members in wire order. The guard and compile replies keep
// to kReplyLimit the same way, their last finding saying what was left out.
// The token route's reply for every token but the end of input, or nothing
// once it would pass `limit` bytes.
std::optional<std::string> tokens_json_within(const std::vector<lexer::Token>& tokens, std::size_t limit);
std::string ast_json(std::string_view ast);
std::string fmt_json(std::string_view formatted, bool changed);
std::string guard_json(const CheckReport& r);
std::string compile_json(const CheckReport& r);
std::string run_json(const RunResponse& r);
std::string error_json(std::string_view error);

}  // namespace qorv::playground
