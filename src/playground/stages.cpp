// Token, syntax-tree, format, guard and compile routes: each runs on the
// posted text alone, the guard and compile routes through the front end
// under the playground's rules; nothing is kept between requests.
#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "ast/debug.h"
#include "fmt/formatter.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "playground/routes.h"

namespace qorv::playground {

namespace {

net::Response bad(std::string_view error) { return net::Response::json(400, error_json(error)); }

CheckReport check(std::string_view source, const RunLimits& limits) {
  frontend::Rules rules = limits.rules;
  rules.compile = frontend::Rules::Compile::Never;
  rules.keep_program = false;
  CheckReport r;
  for (const auto& f : frontend::run_stages(source, "playground", rules).findings) {
    if (!f.error) r.warnings.push_back(f.message);
    else r.violations.push_back(std::string(finding_prefix(f.stage)) + f.message);
  }
  return r;
}

net::Response too_large(std::string_view what) { return net::Response::json(413, dump_refusal(what)); }

}  // namespace

net::Response tokens(std::string_view source) {
  auto toks = lexer::tokenize(source);
  if (!toks) return bad(toks.error().message());
  auto json = tokens_json_within(*toks, kDumpLimit);
  if (!json) return too_large("token list");
  return net::Response::json(std::move(*json));
}

net::Response ast(std::string_view source) {
  auto program = frontend::parse(source);
  if (!program) return bad(program.error().text);
  // The dump is cut where it passes the bound, so it never holds more.
  support::DebugWriter w(true);
  w.limit(kDumpLimit);
  ast::write_debug(w, *program);
  if (w.over()) return too_large("syntax tree dump");
  auto json = ast_json(w.str());
  if (json.size() > kDumpLimit) return too_large("syntax tree dump");
  return net::Response::json(std::move(json));
}

net::Response fmt(std::string_view source) {
  const auto unchanged = [&] { return net::Response::json(fmt_json(source, false)); };
  auto toks = lexer::tokenize(source);
  if (!toks) return unchanged();
  // Comments are collected before the parser, which takes none, sees the list.
  const auto comments = qorv::fmt::collect_comments(*toks);
  std::erase_if(*toks, [](const lexer::Token& t) {
    return t.kind == lexer::TokenKind::Comment || t.kind == lexer::TokenKind::Eof;
  });
  auto program = parser::parse(std::move(*toks));
  if (!program) return unchanged();
  const std::string formatted = qorv::fmt::format_program(*program, comments);
  // Indentation grows with nesting: a deeply nested source formats to many times its size.
  if (formatted.size() > kDumpLimit) return too_large("formatted text");
  return net::Response::json(fmt_json(formatted, formatted != source));
}

net::Response guard(std::string_view source, const RunLimits& limits) {
  return net::Response::json(guard_json(check(source, limits)));
}
net::Response compile(std::string_view source, const RunLimits& limits) {
  return net::Response::json(compile_json(check(source, limits)));
}

namespace {

// As the guard words its bounds, so a bound reads the same on every route.
std::string seconds_text(std::chrono::milliseconds t) {
  std::string s = std::to_string(t.count() / 1000);
  if (const auto ms = t.count() % 1000) {
    std::string frac = std::to_string(1000 + ms).substr(1);
    while (frac.back() == '0') frac.pop_back();
    s += "." + frac;
  }
  return s;
}

net::Response bound_met(std::string text) { return net::Response::json(422, error_json(text)); }

}  // namespace

net::Response bounded(const RunLimits& limits, const std::atomic<int>* stop,
                      const std::function<net::Response()>& work,
                      const std::function<net::Response(std::string)>& met) {
  const std::size_t limit = limits.memory_bytes        ? limits.memory_bytes
                            : limits.pool ? limits.pool->limit()
                                                       : ~std::size_t{0} >> 1;
  vm::MemoryMeter meter(limit, limits.pool.get());
  meter.cut_on(stop, limits.time.count() > 0 ? std::chrono::steady_clock::now() + limits.time
                                             : std::chrono::steady_clock::time_point::max());
  // Not lowered in priority, unlike a long run: a niced thread on a busy
  // machine reaches its next allocation, and so its cut, late (measured:
  // twice the deadline at a load of 40), and work that ends in time
  // unlowered misses it. Long ones keep to their share of the slots
  // instead (net::ServerOptions::Runs::long_share).
  std::optional<net::Response> res;
  try {
    const vm::MemoryMeter::Attach counted(&meter);
    res = work();
  } catch (const std::exception&) {
    // std::bad_alloc from the meter, or what a stage made of it.
  }
  // A large source leaves this thread's node storage behind, which the
  // heap's trim cannot reach: given back now that its trees are gone.
  (void)ast::detail::release_node_pool();
  if (!meter.refused() && res) return std::move(*res);
  res.reset();
  const auto answer = [&](std::string text) { return met ? met(std::move(text)) : bound_met(std::move(text)); };
  if (meter.tripped()) return answer("memory limit of " + std::to_string(limit >> 20) + " MiB exceeded");
  if (stop && stop->load() != 0) return answer("stopped: the server is ending or the client went away");
  if (meter.cut()) return answer("time limit of " + seconds_text(limits.time) + " s exceeded");
  return net::Response::empty(500);
}

std::string_view finding_prefix(frontend::Stage stage) {
  switch (stage) {
    case frontend::Stage::Lex: return "Lex error: ";
    case frontend::Stage::Parse: return "Parse error: ";
    case frontend::Stage::Intents: return "Intent: ";
    case frontend::Stage::Compile: return "Codegen error: ";
    case frontend::Stage::Analysis:
    case frontend::Stage::Exclusions: break;
  }
  return "";
}

}  // namespace qorv::playground
