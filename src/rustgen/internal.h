#pragma once
// What the generator's translation units share: the Rust type each
// translated expression has, and the context a function is translated in.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ast/item.h"
#include "ast/types.h"
#include "rustgen/rustgen.h"

namespace qorv::rustgen {

// The literal's length in seconds; a length past 64 bits saturates.
std::uint64_t duration_seconds(const ast::DurationLit& d);

// The Rust type of a translated value: f64, String, bool, Duration,
// Vec<QValue>, QValue, or ().
enum class Ty : char { Num = 'N', Text = 'T', Bool = 'B', Dur = 'D', List = 'L', Val = 'V', Unit = '0' };

struct Typed {
  std::string code;
  Ty ty = Ty::Val;
  bool var = false;      // a variable: borrowed or cloned, never moved
  bool literal = false;  // a string literal (&'static str)
};

struct FnSig {
  std::string rust_name;
  std::vector<Ty> params;
  Ty ret = Ty::Unit;
};

struct Var {
  std::string rust_name;
  Ty ty;
};

// The translation context of one function body.
struct Ctx {
  const std::map<std::string, FnSig, std::less<>>* defines = nullptr;
  // The line of the text whose "{…}" is being translated, 0 outside one.
  std::uint32_t text_line = 0;
  // Each statement's first line ends with a comment naming its playbook line.
  bool line_comments = false;
  std::vector<std::map<std::string, Var, std::less<>>> scopes{1};
  // From the previous pass: the type each variable ends up with.
  std::map<std::string, Ty, std::less<>> decided;
  std::set<std::string, std::less<>> hoisted;
  // Recorded during a pass.
  std::map<std::string, std::set<Ty>, std::less<>> assigned;
  std::map<std::string, int, std::less<>> assign_count;
  std::map<std::string, int, std::less<>> prev_assign_count;
  std::map<std::string, Ty, std::less<>> declared;
  std::set<std::string, std::less<>> nested_declared;
  std::vector<std::string>* warnings = nullptr;
  // Names some `keep` of the program holds: a run keeps them for the whole
  // program, so a check or define without a local of that name reads and
  // changes the program's copy (keep_get/keep_set).
  const std::set<std::string, std::less<>>* kept = nullptr;
  bool is_kept(std::string_view name) const { return kept && kept->contains(name); }
  // Names given a value so far in this function, in the order of the text,
  // as a run declares them: before that a name is no local (null, or the
  // program's kept value). Those a `keep` here gave a value hand each new
  // value on to the program's.
  std::set<std::string, std::less<>> seen, kept_here;
  bool in_reach(std::string_view name) const { return seen.contains(name); }
  bool reads_kept(std::string_view name) const { return is_kept(name) && !seen.contains(name); }
  // A name that is a value here (a local or a kept one), not a phrase's
  // marker word.
  bool is_value(std::string_view name) const { return seen.contains(name) || is_kept(name); }

  // Where the statement being translated stands: each enclosing statement
  // list, the place in it, and the statement that holds it (none for the
  // function's own body).
  struct Frame {
    const std::vector<ast::Statement>* body;
    std::size_t index;
    const ast::Statement* owner;
  };
  std::vector<Frame> path;
  // Variables whose value the statement being translated reads for the last
  // time: that one read moves the value out instead of copying it.
  mutable std::set<std::string, std::less<>> movable;

  const Var* lookup(std::string_view name) const;
  void warn(std::uint32_t line, std::string_view what) const;
  int assign_count_prev(std::string_view name) const;
};

// Where the writer in progress on this thread gathers what the source fixes
// of its actions' targets (null when it gathers none): each action's
// entry of qorv_fixed(), once however often its body is translated.
struct FixedSink {
  const FixedTargets* fixed = nullptr;
  std::set<std::size_t> done;
  std::string text;
};
extern thread_local FixedSink* tl_fixed;

Typed emit_typed(const ast::Expr& expr, Ctx& ctx);
// A translated value converted to the type `to`, as an owned value.
std::string convert(const Typed& t, Ty to);
// A translated value passed where a prelude parameter of `code` (see
// templates.h) takes it.
std::string pass(const Typed& t, char code);
// A text argument for the security functions.
inline std::string text_of(const Typed& t) { return pass(t, 'T'); }
// The Rust type name of `ty`.
std::string_view rust_type_name(Ty ty);
// The generator's type for a declared type.
Ty ty_of(const ast::QorvType& t);
// The name a variable gets in Rust: cleaned, and kept clear of the
// prelude's and the program's function names.
std::string var_ident(std::string_view name, const Ctx& ctx);

// The statements of a `define` or a `check`, at two blanks.
void emit_body(const std::vector<ast::Statement>& body, std::string& out, Ctx& ctx, bool in_define, Ty ret);

}  // namespace qorv::rustgen
