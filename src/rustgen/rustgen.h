#pragma once
// Translates a playbook into one Rust source file: a fixed head, the import
// section, the prelude of support functions and the run-time gate, then one
// function per `define` and per `check`. Nothing is checked here (the caller
// refuses what the front end refuses); the generated program judges every
// action and file change at run time as `qorv run` does.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/item.h"

namespace qorv::rustgen {

// The file, and one line per place that has no Rust form ("line N: ... has
// no Rust translation"); such a place compiles to a call that stops the
// program when it is reached.
struct Generated {
  std::string text;
  std::vector<std::string> warnings;
};
// With `line_comments`, each statement's first Rust line ends with
// "// line N", N its line in the playbook, so that a compiler message leads
// back to the source. With `with_main`, the file ends in a `main` that runs
// the checks in order as `qorv run` does (a driver of its own leaves it out).
Generated generate(const ast::Program& program, bool line_comments = false, bool with_main = false);

// What the source fixes, as the front end read it before acting: the values
// each action's arguments may hold (by the action's place, the byte offset
// of its span, and the argument's index), and the count of distinct
// targets of each check it counted whole. The program judges them under the
// settings of the directory it runs in before its first action, as `qorv
// run` judges them there, so it refuses what `run` refuses wherever it runs.
struct FixedValue {
  std::string text;
  std::optional<double> number;  // a number, not a text
};
struct FixedTargets {
  std::map<std::size_t, std::vector<std::pair<std::size_t, FixedValue>>> actions;
  std::vector<std::uint64_t> counts;
};

// The same file written item by item, for a playbook too large to hold
// whole: every item is first shown to look() in program order (it keeps
// what outlives an item: the defines' signatures, the intents, the names a
// `keep` holds), then each to write() in the same order; finish() gives the
// file. generate() is this over a whole program.
class Writer {
 public:
  Writer(bool line_comments, bool with_main);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Room for about this many more bytes of output.
  void reserve(std::size_t bytes);
  // Before the first write(): what the file's `main` judges first.
  void fix(FixedTargets fixed);
  void look(const ast::TopLevelItem& item);
  void write(const ast::TopLevelItem& item);
  Generated finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// ASCII letters, digits and '_' stay, white space becomes '_', everything
// else is dropped; an empty result is "unnamed".
std::string sanitize_ident(std::string_view name);
// sanitize_ident, then a Rust keyword written as a raw identifier (r#type);
// the four keywords a raw identifier cannot be get a trailing '_'.
std::string rust_ident(std::string_view name);

// `text` escaped for a Rust string literal body (no quotes added).
void append_escaped(std::string& out, std::string_view text);

// The embedded prelude text.
std::string_view prelude_text();
// The gate functions every file carries after the prelude.
std::string_view gate_text();

}  // namespace qorv::rustgen
