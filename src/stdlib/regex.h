#pragma once
// Regular-expression operations behind the regex builtins. Patterns use the
// language's syntax (Perl family, no back-references or look-around, with
// Unicode-aware \d, \w and \s) and run in time linear in the text. A pattern
// that does not compile never fails: each operation has a fixed answer for it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::stdlib {

// What a caller that pays for the work is told while an operation runs. A
// search's cost depends on the compiled program, not the pattern's length
// (\w alone is thousands of instructions), and one match may scan the rest
// of the text, so neither can be priced from the arguments alone.
class RegexWork {
 public:
  // The size of the programs the search runs (RE2 instructions, the
  // reverse program included when the search uses it), and whether this
  // call compiled them (not a cache): false refuses the call, which then
  // answers as for a pattern that does not compile.
  virtual bool compiled(std::size_t program_size, bool fresh) = 0;
  // After each search over the text: false ends the operation early (the
  // caller throws the partial answer away).
  virtual bool step() = 0;
  // RE2 is not written for allocations that throw, as a bounded run's do
  // when it passes its memory: a throw inside leaks its parse trees and
  // may leave a cached program half-built for every later caller. Each RE2
  // call runs between these two, where the caller stops counting: RE2's
  // own memory bounds and the process's cache bound it instead.
  virtual void enter_re2() {}
  virtual void leave_re2() {}
  // What RE2 may allocate to compile a pattern, counted against the caller
  // before it starts (throws std::bad_alloc when the caller cannot hold
  // it), and given back once the compile is done.
  virtual void hold(std::size_t /*bytes*/) {}
  virtual void let_go(std::size_t /*bytes*/) {}

 protected:
  ~RegexWork() = default;
};

bool regex_is_match(std::string_view text, std::string_view pattern, RegexWork* work = nullptr);
std::optional<std::string> regex_find(std::string_view text, std::string_view pattern, RegexWork* work = nullptr);
std::vector<std::string> regex_find_all(std::string_view text, std::string_view pattern, RegexWork* work = nullptr);
// Groups 1.. of the first match that took part in it (group 0 left out).
std::vector<std::string> regex_captures_first(std::string_view text, std::string_view pattern,
                                              RegexWork* work = nullptr);
// Takes a match's groups one by one, as views into the text searched.
class GroupSink {
 public:
  virtual void group(std::string_view text) = 0;

 protected:
  ~GroupSink() = default;
};
// The same given to `out`: for a caller that makes its own values of them,
// with no copy between.
void regex_captures_first_into(std::string_view text, std::string_view pattern, GroupSink& out,
                               RegexWork* work = nullptr);
std::vector<std::vector<std::string>> regex_captures_all(std::string_view text, std::string_view pattern,
                                                         RegexWork* work = nullptr);
// Templates: $1, ${1}, $name, ${name}, $$.
std::string regex_replace(std::string_view text, std::string_view pattern, std::string_view replacement,
                          RegexWork* work = nullptr);
std::string regex_replace_all(std::string_view text, std::string_view pattern, std::string_view replacement,
                              RegexWork* work = nullptr);
std::vector<std::string> regex_split(std::string_view text, std::string_view pattern, RegexWork* work = nullptr);
std::string regex_escape_lit(std::string_view text);
// The pattern in RE2's own syntax, with the language's Unicode \d, \w and
// \s, or nothing when the language rejects it: for callers that compile a
// fixed pattern once and scan with RE2 themselves.
std::optional<std::string> regex_to_re2(std::string_view pattern);

}  // namespace qorv::stdlib
