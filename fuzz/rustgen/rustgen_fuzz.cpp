// Arbitrary programs that the guard's analysis accepts, turned into Rust.
// The generator must not crash, must keep the prelude and the gate in place,
// must end the file in the `main` that runs the checks, and must
// write functions whose brackets, braces and parentheses balance outside
// string literals and comments; every place it warns of is one call that
// stops the program.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <cstdio>

#include "parser/parser.h"
#include "rustgen/rustgen.h"
#include "sema/checker.h"

namespace {

void require(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "rustgen_fuzz.cpp:%d: requirement not met\n", line);
  std::abort();
}

// Walks Rust text: string literals (with escapes) and line comments are
// skipped; every opening bracket must be closed by its own kind, in order.
// Returns the number of calls of untranslated outside literals.
std::size_t require_balanced(std::string_view rust) {
  std::vector<char> open;
  std::size_t stops = 0;
  constexpr std::string_view kStop = "untranslated(\"";
  for (std::size_t i = 0; i < rust.size(); ++i) {
    const char c = rust[i];
    if (rust.substr(i).starts_with(kStop) &&
        (i == 0 || !(std::isalnum(static_cast<unsigned char>(rust[i - 1])) || rust[i - 1] == '_')))
      ++stops;
    if (c == '"') {
      for (++i; i < rust.size() && rust[i] != '"'; ++i)
        if (rust[i] == '\\') ++i;
      require(i < rust.size());  // the literal ends
      continue;
    }
    if (c == '/' && i + 1 < rust.size() && rust[i + 1] == '/') {
      while (i < rust.size() && rust[i] != '\n') ++i;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') open.push_back(c);
    if (c == ')' || c == ']' || c == '}') {
      require(!open.empty());
      const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
      require(open.back() == want);
      open.pop_back();
    }
  }
  require(open.empty());
  return stops;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;  // long inputs add time, not new shapes
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  auto program = qorv::parser::parse_source(source);
  if (!program || !qorv::sema::analyse(*program)) return 0;
  const qorv::rustgen::Generated g = qorv::rustgen::generate(*program, false, true);
  // The file of no items whole (head, prelude, gate); what follows is the
  // program's own (the integrations' settings, the functions, the checks
  // and `main`).
  // What the source fixes (qorv_fixed) is the program's own: the shared
  // head ends where it begins.
  static const std::string head = [] {
    std::string t = qorv::rustgen::Writer(false, false).finish().text;
    if (const std::size_t at = t.find("\nfn qorv_fixed() "); at != std::string::npos) t.resize(at + 1);
    return t;
  }();
  require(g.text.starts_with(head));
  const std::string_view own = std::string_view(g.text).substr(head.size());
  const std::size_t stops = require_balanced(own);
  require(own.empty() || own.back() == '\n');
  // Each untranslated(...) call, in a statement or an expression, is a
  // warned place (a call of a function nothing defines is warned too, and
  // translated to null).
  require(stops <= g.warnings.size());
  // The file ends in the `main` that runs the checks (a program of no
  // items is the head alone, its `main` included).
  require(g.text.rfind("\npub fn main() {\n") != std::string::npos);
  return 0;
}
