#pragma once
// The names pass: what a statement or a call names must exist, and a
// statement must be able to do something. A misspelt keyword, module or
// function otherwise reads as a bare name, a call of nothing or a stray
// value, runs as nothing and reports success.
//   - a statement that is a bare name nothing defines, and a call (written
//     `name(...)`) of a function nothing defines: UndefinedName;
//   - a statement whose value is dropped and that holds no call (a literal,
//     a name, an operator over them): NoEffect;
//   - a second `define` of a name, or one whose name a builtin takes (the
//     call would never reach it): DuplicateDefinition.
// A name used as a value inside an expression is not looked at: an
// undefined one is null when the program runs, as before.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/item.h"
#include "sema/error.h"
#include "support/name_hash.h"

namespace qorv::sema {

// What the analysis knows besides the tree.
struct AnalysisOptions {
  // The text the tree was read from; empty when there is none. A call is
  // taken for one the user wrote only where the text shows `name(` at its
  // place: the calls phrase forms build are the language's own.
  std::string_view source;
  // A check whose own statements are shown at a prompt rather than dropped
  // (the shell's): a value there is no finding, an undefined name still is.
  std::string_view shown_check;
  // Names a road gives calls of besides the language's own (the Rust
  // generator's templates); none elsewhere.
  bool (*road_defines)(std::string_view name) = nullptr;
};

// Names the machine itself gives a value when the program runs.
bool is_run_time_name(std::string_view name);

// Whether an expression statement of `e` can do nothing but give a value:
// no call anywhere in it.
bool only_a_value(const ast::Expr& e);

// A set of names held back to back in one buffer: the pass keeps every
// `define`, `keep` and record of a program that it otherwise lets go item
// by item, so a name costs its bytes and a few more, not a node.
class NameSet {
 public:
  bool contains(std::string_view name) const;
  // The same, given support::name_hash(name): a caller that hashed the name already.
  bool contains(std::string_view name, std::uint64_t name_hash) const;
  // False when it was there already.
  bool insert(std::string_view name);

 private:
  std::string_view at(std::uint32_t index) const {
    return std::string_view(bytes_.data() + starts_[index], starts_[index + 1] - starts_[index]);
  }
  static std::uint32_t hash_of(std::string_view name) { return static_cast<std::uint32_t>(support::name_hash(name)); }
  // Its slot, or the empty one where it goes.
  std::size_t slot_of(std::string_view name, std::uint32_t hash) const;
  void grow();

  struct Slot {
    std::uint32_t name = 0;  // name index + 1; 0: empty
    std::uint32_t hash = 0;  // the low half of the name's hash
  };
  std::string bytes_;
  std::vector<std::uint32_t> starts_{0};  // name i is bytes_[starts_[i], starts_[i + 1])
  std::vector<Slot> slots_;
};

class NameChecker {
 public:
  explicit NameChecker(AnalysisOptions options) : options_(options) {}

  // One top-level item, in source order; the item may be let go afterwards.
  void add(const ast::TopLevelItem& item);
  // Once, after the last item: the findings in source order.
  std::vector<SemaError> finish();

 private:
  struct Pending {
    std::string name;
    ast::Span span;
    bool shown = false;
  };
  void body(const std::vector<ast::Statement>& statements, bool shown);
  void statement(const ast::Statement& s, bool shown);
  // The calls in `e`; whether there is any.
  bool calls(const ast::Expr& e);
  // `text`: the interpolated text the call stands in, if any.
  void call(const ast::FunctionCall& c, ast::Span at, const ast::Expr* text);
  void function(const ast::FunctionDef& f);
  // Whether a program-wide definition gives `name` a meaning.
  bool defined(std::string_view name) const;
  void end_item();

  AnalysisOptions options_;
  NameSet kept_;                              // `keep`s: program-wide values
  NameSet declared_;                          // records and imports
  NameSet functions_;                         // each `define`
  std::vector<SemaError> found_;              // decided as met
  std::vector<Pending> bare_;                 // bare names no local defines: decided at the end
  std::vector<Pending> unresolved_;           // calls of no builtin or earlier `define`
  // The item being read: its local names (sets, loop items, catch
  // bindings, parameters) and its bare-name statements.
  std::vector<std::string_view> locals_;
  std::vector<Pending> item_bare_;
  std::vector<std::pair<const ast::Expr*, const ast::Expr*>> stack_;  // node, text it stands in
  // Names of at most eight bytes that calls resolved, a slot by each one's
  // hash: a check calls the same few builtins and functions again and again,
  // each look-up in the builtins' table and the definitions a few hundred
  // instructions.
  std::array<support::NameKey, 32> resolved_{};
};

}  // namespace qorv::sema
