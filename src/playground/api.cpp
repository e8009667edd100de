/*
 * Turns a JSON request body into source text and builds the JSON replies for tokens, syntax tree,
 * formatted text, check reports and runs. read_source yields either the source or a finished
 * refusal response. Replies are kept within bounds in different ways: the token dump gives up and
 * returns nothing, check reports drop findings from the end, and a run must go through bound_reply
 * before run_json, which writes whatever it is given. ast_json and fmt_json apply no limit
 * themselves. No state is kept between calls; each writer fills a string of its own.
 */
#include "playground/api.h"

#include <array>
#include <charconv>

#include "net/bind.h"
#include "support/ascii.h"
#include "support/json.h"

namespace qorv::playground {

namespace {

using support::JsonError;
using support::JsonReader;
using support::JsonWriter;

struct SourceRequest {
  std::string source;
};

// Used for the object form only. read_array spells out the same single field by hand, so a field
// added here needs its place there as well.
constexpr std::array<net::FieldSpec<SourceRequest>, 1> kFields{{
    {"source", [](JsonReader& r, SourceRequest& q) { return r.read_text(q.source, "a string"); }},
}};

// The array form holds the one field; a second element is more text than
// the record has, so it is refused as trailing characters.
bool read_array(JsonReader& r, SourceRequest& q) {
  if (!r.enter()) return false;
  bool first = true, done = false;
  if (!r.next_element(first, done)) return false;
  // `[]` is closed first and then refused as a data error: it is well-formed JSON, but the one
  // element is missing.
  if (done) {
    if (!r.end_array()) return false;
    return r.fail(JsonError::Kind::Data, "invalid length 0, expected struct SourceRequest with 1 element");
  }
  // The index is popped only after a successful read, so it is still in place when the read fails.
  r.push_index(0);
  if (!r.read_text(q.source, "a string")) return false;
  r.pop();
  // The comma alone decides, so `["a",]` is refused in the same way as `["a", "b"]`.
  if (r.peek() == ',') return r.fail(JsonError::Kind::Syntax, "trailing characters", false);
  return r.end_array();
}

void texts(JsonWriter& w, const std::vector<std::string>& items) {
  w.array();
  for (const auto& t : items) w.text(t);
  w.end();
}

// Bytes a text takes in the reply, quotes and escapes included.
std::size_t json_size(std::string_view s) {
  std::size_t n = 2;
  for (unsigned char c : s) n += c == '"' || c == '\\' ? 2 : c < 0x20 ? 6 : 1;
  return n;
}

std::string left_out_text(std::size_t limit, std::string_view what, std::size_t bytes) {
  return "output limit of " + std::to_string(limit) + " bytes reached: " + std::string(what) + " (" +
         std::to_string(bytes) + " bytes) left out";
}

std::string count_text(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Findings kept while the reply stays within its bound; a last one says how
// many were left out.
void bound_texts(std::vector<std::string>& items, std::size_t& room, std::size_t limit,
                 std::vector<std::string>& out) {
  // Keeps a prefix: the first text that does not fit ends the loop, even if a later one is
  // shorter. With room for 20 bytes, plain texts of 7, 7 and 3 letters need 10, 10 and 6 including
  // the comma; two are kept and the note reports 1 finding (6 bytes).
  std::size_t k = 0;
  for (; k < items.size(); ++k) {
    const std::size_t need = json_size(items[k]) + 1;
    if (need > room) break;
    room -= need;
    out.push_back(std::move(items[k]));
  }
  if (k == items.size()) return;
  std::size_t bytes = 0;
  // Counting starts at `k` because the strings before it have been moved out.
  for (std::size_t j = k; j < items.size(); ++j) bytes += json_size(items[j]) + 1;
  out.push_back(left_out_text(limit, count_text(items.size() - k, "finding", "findings"), bytes));
  // The caller's room is used up on purpose: when violations were cut, check_json keeps no
  // warnings either and adds only their note.
  room = 0;
}

// Takes the report by value because bound_texts moves strings out of it. Violations are bounded
// first and so have first claim on the room. The flag depends on violations alone; a report with
// only warnings still counts as passed.
std::string check_json(CheckReport r, std::string_view flag, std::string_view errs, std::string_view warns) {
  // Room for the envelope and the two notes of what was left out.
  std::size_t room = kReplyLimit > 512 ? kReplyLimit - 512 : 0;
  const bool failed = !r.violations.empty();
  CheckReport kept;
  bound_texts(r.violations, room, kReplyLimit, kept.violations);
  bound_texts(r.warnings, room, kReplyLimit, kept.warnings);
  std::string out;
  JsonWriter w(out);
  w.object().key(flag).boolean(!failed).key(errs);
  texts(w, kept.violations);
  w.key(warns);
  texts(w, kept.warnings);
  w.end();
  return out;
}

}  // namespace

std::expected<std::string, net::Response> read_source(std::string_view body) {
  JsonReader r(body);
  SourceRequest q;
  bool ok;
  // The first character picks the form: `{"source": "..."}` or `["..."]`. Anything else is refused
  // as the wrong type.
  switch (r.peek()) {
    case '{': ok = net::detail::bind_object<SourceRequest>(r, q, kFields); break;
    case '[': ok = read_array(r, q); break;
    default: ok = r.fail_invalid_type("struct SourceRequest");
  }
  // A good value is not enough; finish() also has to accept what follows it. It runs only after
  // success, so an earlier error is the one reported.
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
    // The quotes go around the text as it stands; escaping for JSON is left to the writer in
    // append_token.
    case K::StringLit: return '"' + std::string(t.text) + '"';
    case K::IntLit: return std::to_string(t.int_value);
    case K::FloatLit: {
      // Shortest round-trip text in plain positional form: 2.0 reads 2.
      std::array<char, 400> buf{};
      // Fixed form can be long: the largest double has 309 digits and the smallest ones take about
      // 326 characters, so 400 leaves room to spare.
      auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), t.float_value, std::chars_format::fixed);
      return ec == std::errc() ? std::string(buf.data(), end) : std::string();
    }
    case K::Comment: return "--" + std::string(t.text);
    case K::Identifier: return std::string(t.text);
    case K::DurationLit:
      return "durationlit { value: " + std::to_string(t.duration_value) +
             ", unit: " + support::ascii_lowered(lexer::unit_name(t.unit)) + " }";
    // The remaining kinds show their own name in lower case, while token_item gives the same name
    // unchanged as `kind`.
    default: return support::ascii_lowered(lexer::kind_name(t.kind));
  }
}

TokenItem token_item(const lexer::Token& t) {
  return TokenItem{std::string(lexer::kind_name(t.kind)), token_text(t), t.span.line, t.span.col};
}

namespace {

void append_token(JsonWriter& w, const TokenItem& t) {
  w.object().key("kind").text(t.kind).key("text").text(t.text).key("line").number(t.line).key("col").number(t.col).end();
}

}  // namespace

// Builds the whole reply or none: once the limit is passed the partial text is dropped and nullopt
// returned, so no cut-off JSON gets out.
std::optional<std::string> tokens_json_within(const std::vector<lexer::Token>& tokens, std::size_t limit) {
  std::string out;
  JsonWriter w(out);
  w.object().key("tokens").array();
  for (const auto& t : tokens) {
    if (t.kind == lexer::TokenKind::Eof) continue;
    append_token(w, token_item(t));
    // The 2 is for the closing `]}`. With a limit of 100, 98 bytes so far still pass and 99 do
    // not. Checking after each token stops the text from growing more than one token past the
    // limit.
    if (out.size() + 2 > limit) return std::nullopt;
  }
  w.end().end();
  return out;
}

// Names kDumpLimit whatever limit was applied, so the message is right only for dumps that were
// held to that constant.
std::string dump_refusal(std::string_view what) {
  return error_json("reply too large: the " + std::string(what) + " of this source passes " +
                    std::to_string(kDumpLimit) + " bytes; send a smaller source");
}

std::string ast_json(std::string_view ast) {
  std::string out;
  JsonWriter(out).object().key("ast").text(ast).end();
  return out;
}

std::string fmt_json(std::string_view formatted, bool changed) {
  std::string out;
  JsonWriter(out).object().key("formatted").text(formatted).key("changed").boolean(changed).end();
  return out;
}

std::string guard_json(const CheckReport& r) { return check_json(r, "safe", "violations", "taint_warnings"); }
std::string compile_json(const CheckReport& r) { return check_json(r, "success", "errors", "warnings"); }

bool bound_reply(RunResponse& r, std::size_t limit) {
  const std::size_t n_evidence = r.evidence.size(), n_actions = r.actions.size();
  const std::size_t n_console = r.output.size() >= n_evidence + n_actions ? r.output.size() - n_evidence - n_actions : 0;
  // The envelope, the errors and the note of what was left out.
  std::size_t overhead = 512;
  // Errors are not cut; their size is taken off first. If they alone use up the limit, room is 0
  // and all the rest is left out.
  for (const auto& e : r.errors) overhead += json_size(e) + 1;
  std::size_t room = limit > overhead ? limit - overhead : 0;
  // Reserves the bytes when they fit. A refusal sets the room to zero, so nothing smaller can slip
  // in later.
  auto fits = [&room](std::size_t need) {
    if (need > room) {
      room = 0;
      return false;
    }
    room -= need;
    return true;
  };
  // Console lines, then each evidence entry with its output line, then each
  // action with its line: the first that does not fit ends the reply.
  std::size_t console = 0, evidence = 0, actions = 0;
  while (console < n_console &&
         fits(26 + json_size(r.output[console].kind) + json_size(r.output[console].message)))
    ++console;
  if (console == n_console)
    while (evidence < n_evidence) {
      const auto& e = r.evidence[evidence];
      // Tag and detail are charged twice, for the evidence entry and for its output line, which is
      // not measured itself. An action's line is measured by its own message.
      const std::size_t text = json_size(e.tag) + json_size(e.detail);
      if (!fits(2 * text + 26 + 48)) break;
      ++evidence;
    }
  if (console == n_console && evidence == n_evidence)
    while (actions < n_actions) {
      const auto& a = r.output[n_console + n_evidence + actions];
      const std::size_t text = json_size(r.actions[actions].module) + json_size(r.actions[actions].entry);
      if (!fits(text + 24 + json_size(a.message) + 34)) break;
      ++actions;
    }
  if (console == n_console && evidence == n_evidence && actions == n_actions) return false;

  // Adds up what was left out with the same sums as above: 74 is 26 + 48 and 58 is 24 + 34. Change
  // both places together, or the notice reports a wrong size.
  std::size_t bytes = 0;
  for (std::size_t k = console; k < n_console; ++k)
    bytes += 26 + json_size(r.output[k].kind) + json_size(r.output[k].message);
  for (std::size_t k = evidence; k < n_evidence; ++k)
    bytes += 2 * (json_size(r.evidence[k].tag) + json_size(r.evidence[k].detail)) + 74;
  for (std::size_t k = actions; k < n_actions; ++k)
    bytes += json_size(r.actions[k].module) + json_size(r.actions[k].entry) + 58 +
             json_size(r.output[n_console + n_evidence + k].message);
  std::vector<std::string> parts;
  if (console < n_console) parts.push_back(count_text(n_console - console, "console line", "console lines"));
  if (evidence < n_evidence) parts.push_back(count_text(n_evidence - evidence, "evidence entry", "evidence entries"));
  if (actions < n_actions) parts.push_back(count_text(n_actions - actions, "action", "actions"));
  std::string what;
  for (std::size_t k = 0; k < parts.size(); ++k)
    what += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];

  // Lines are taken from their old offsets and the notice goes last. If in the example above only
  // one evidence entry fits, 5 + 1 + 0 lines stay, followed by a notice about 2 evidence entries
  // and 2 actions.
  std::vector<OutputLine> output;
  output.reserve(console + evidence + actions + 1);
  for (std::size_t k = 0; k < console; ++k) output.push_back(std::move(r.output[k]));
  for (std::size_t k = 0; k < evidence; ++k) output.push_back(std::move(r.output[n_console + k]));
  for (std::size_t k = 0; k < actions; ++k) output.push_back(std::move(r.output[n_console + n_evidence + k]));
  output.push_back({"notice", left_out_text(limit, what, bytes)});
  r.output = std::move(output);
  // The lists are cut to the same counts as their lines, so each remaining entry still has its
  // output line.
  r.evidence.resize(evidence);
  r.actions.resize(actions);
  return true;
}

std::string run_json(const RunResponse& r) {
  std::string out;
  JsonWriter w(out);
  w.object().key("success").boolean(r.success).key("output").array();
  for (const auto& line : r.output) w.object().key("kind").text(line.kind).key("message").text(line.message).end();
  w.end().key("evidence").array();
  for (const auto& e : r.evidence)
    w.object().key("tag").text(e.tag).key("detail").text(e.detail).key("timestamp_ms").number(e.timestamp_ms).end();
  w.end().key("actions").array();
  for (const auto& a : r.actions) w.object().key("module").text(a.module).key("entry").text(a.entry).end();
  w.end().key("errors");
  texts(w, r.errors);
  w.end();
  return out;
}

// The reply body for errors reported as JSON. Refusals from read_source do not use it; they are
// plain text responses.
std::string error_json(std::string_view error) {
  std::string out;
  JsonWriter(out).object().key("error").text(error).end();
  return out;
}

}  // namespace qorv::playground
