// The compiler proper: one ProgramCompiler per program (globals, verbs and
// the procedure names shared by all functions), one FunctionCompiler per
// `check` block or `define`.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codegen/codegen.h"
#include "ast/action_words.h"
#include "facts/facts.h"
#include "ir/builtins.h"

namespace qorv::codegen {

namespace {

using ir::Instr;
using ir::Opcode;

// Name tables looked up by string_view without building a std::string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameMap = std::unordered_map<std::string, std::uint16_t, NameHash, std::equal_to<>>;

std::optional<std::uint16_t> find(const NameMap& map, std::string_view name) {
  const auto it = map.find(name);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

using ir::kMaxArgs;
using ir::kMaxElements;
using ir::kMaxNames;

// Local slots of one function. Most functions have a handful of locals, for
// which a scan beats hashing and allocates nothing; past that, a map keeps
// lookups constant.
class LocalSlots {
 public:
  std::optional<std::uint16_t> find(std::string_view name) const {
    if (hashed_) return codegen::find(map_, name);
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return slots_[i];
    return std::nullopt;
  }
  // Records a name not bound yet.
  void bind(std::string_view name, std::uint16_t slot) {
    if (!hashed_ && names_.size() < kScanLimit) {
      names_.push_back(name);
      slots_.push_back(slot);
      return;
    }
    if (!hashed_) {
      for (std::size_t i = 0; i < names_.size(); ++i) map_.emplace(std::string(names_[i]), slots_[i]);
      hashed_ = true;
    }
    map_.emplace(std::string(name), slot);
  }
  // Keeps the storage for the next function.
  void clear() {
    names_.clear();
    slots_.clear();
    if (hashed_) map_.clear();  // its buckets are cleared only when it was used
    hashed_ = false;
  }

 private:
  static constexpr std::size_t kScanLimit = 16;
  // The names point into the tree being compiled, which outlives this.
  std::vector<std::string_view> names_;
  std::vector<std::uint16_t> slots_;
  NameMap map_;
  bool hashed_ = false;
};

// A block that a `break` or `return` leaving it must close first.
enum class Open : std::uint8_t { Do, Try };

// A loop being compiled.
struct Loop {
  std::size_t open_base;            // open blocks when the loop began
  std::vector<std::size_t> breaks;  // pending `break` jumps
  bool each = false;                // its iterator lies on the operand stack
};

// Storage every function compiler reuses, so that compiling a function
// allocates only what the function keeps.
struct Scratch {
  std::vector<Instr> code;
  LocalSlots locals;
  std::vector<Open> open;  // the blocks open, innermost last
  std::vector<Loop> loops;  // the loops open, innermost last
};

// 64-bit product, wrapping.
std::uint64_t duration_seconds(const ast::lit::Duration& d) {
  constexpr std::uint64_t kSeconds[] = {1, 60, 3'600, 86'400};
  const auto unit = static_cast<std::size_t>(d.value.unit);
  return d.value.value * kSeconds[unit < 4 ? unit : 0];
}

class ProgramCompiler {
 public:
  std::vector<std::string> globals;
  std::vector<std::string> verbs;
  NameMap procedure_index;  // `define` name -> procedure (the last wins)
  std::uint32_t line = 0;   // of the statement being compiled, for limit errors
  std::optional<CodegenError> error;  // the first limit the program passed
  // False when items are compiled one at a time without the module: the
  // globals are still the program's, but a call of a function defined
  // later would count as a verb here and not in the module.
  bool whole_module = true;

  std::uint16_t alloc_global(std::string_view name) {
    return intern(globals, global_map_, name, "globals in one module");
  }
  std::uint16_t alloc_verb(std::string_view name) {
    return intern(verbs, verb_map_, name, "verb and function names in one module");
  }
  std::optional<std::uint16_t> global(std::string_view name) const {
    return find(global_map_, name);
  }
  // The DomainCall word of an action's argument forms: 0 when every
  // argument is an expression, else the form's index + 1 (shared).
  std::uint64_t alloc_form(std::string form) {
    if (!whole_module || form.find_first_not_of('\0') == std::string::npos) return 0;
    if (auto it = form_map_.find(form); it != form_map_.end()) return it->second;
    forms.push_back(form);
    return form_map_.emplace(std::move(form), forms.size()).first->second;
  }
  std::vector<std::string> forms;

  // Records a limit the program passes; the first one is reported.
  void refuse(std::string text) {
    if (!error) error = CodegenError{CodegenError::Kind::Limit, "line " + std::to_string(line) + ": " + text};
  }
  // A count beyond its limit: "{what} has {n} {unit}; at most {max} are
  // allowed". `what` is a text, or a function that makes it (only needed
  // when the limit is passed).
  template <class What>
  bool too_many(std::size_t n, std::size_t max, const What& what, std::string_view unit) {
    if (n <= max) return false;
    std::string text;
    if constexpr (std::is_invocable_v<const What&>)
      text = what();
    else
      text = std::string(what);
    refuse(text + " has " + std::to_string(n) + " " + std::string(unit) + "; at most " + std::to_string(max) +
           " are allowed");
    return true;
  }

 private:
  // A 16-bit index: a name past the limit is refused (index 0 stands in; the
  // module is never handed out).
  std::uint16_t intern(std::vector<std::string>& names, NameMap& map, std::string_view name,
                       std::string_view what) {
    // Items compiled alone keep only the globals: nothing else of theirs is counted.
    if (!whole_module && &names != &globals) return 0;
    if (auto slot = find(map, name)) return *slot;
    if (names.size() >= kMaxNames) {
      refuse("more than " + std::to_string(kMaxNames) + " " + std::string(what));
      return 0;
    }
    const auto slot = static_cast<std::uint16_t>(names.size());
    names.emplace_back(name);
    map.emplace(std::string(name), slot);
    return slot;
  }

  NameMap global_map_;
  NameMap verb_map_;
  std::unordered_map<std::string, std::uint64_t> form_map_;
};

class FunctionCompiler {
 public:
  // Only counted, a function keeps no name, parameters or code of its own:
  // building them was a third of counting a small `define`.
  FunctionCompiler(ProgramCompiler& program, Scratch& scratch, const std::string& name, bool procedure)
      : program_(program),
        name_(name),
        code_(scratch.code),
        local_map_(scratch.locals),
        loops_(scratch.loops),
        open_(scratch.open),
        procedure_(procedure),
        count_only_(!program.whole_module) {
    if (!count_only_) fn_.emplace(name);
    code_.clear();
    local_map_.clear();
    open_.clear();
    loops_.clear();
  }

  // Parameters take the first local slots, in order.
  void define_params(const std::vector<ast::Param>& params) {
    if (!count_only_) fn_->params.reserve(params.size());
    for (const auto& p : params) {
      const auto slot = new_local(p.name);
      // The first of two equal parameter names keeps the name.
      if (!local_map_.find(p.name)) local_map_.bind(p.name, slot);
      if (!count_only_) fn_->params.push_back(p.name);
    }
  }

  ir::IRFunction finish_check() && {
    emit(Instr::simple(Opcode::Return));
    return std::move(*this).take();
  }
  ir::IRFunction finish_procedure() && {
    emit(Instr::push_null());
    emit(Instr::simple(Opcode::Return));
    return std::move(*this).take();
  }

  void compile_body(const std::vector<ast::Statement>& body) {
    for (const auto& s : body) {
      program_.line = s.span.line;
      std::visit([this](const auto& k) { stmt(k); }, s.kind);
    }
  }

  // Inline, so that a node only counted and passed over costs its test
  // alone, not the frame of the dispatch over every kind.
  [[gnu::always_inline]] void compile_expr(const ast::Expr& e) {
    if (count_only_ && meets_no_limit(e)) return;
    compile_node(e);
  }
  void compile_node(const ast::Expr& e) {
    std::visit([this](const auto& k) { expr(k); }, e.kind);
  }
  // A literal or a name (but `args`, which may take a global): most of a
  // body's nodes, when only counted.
  static bool meets_no_limit(const ast::Expr& e) {
    if (std::holds_alternative<ast::Literal>(e.kind)) return true;
    const auto* id = std::get_if<ast::Identifier>(&e.kind);
    return id && std::string_view(id->name) != "args";
  }

 private:

  ir::IRFunction take() && {
    fn_->code.assign(code_.begin(), code_.end());  // exact size, one allocation
    fn_->locals = std::move(locals_.names);
    return std::move(*fn_);
  }

  // Items compiled one at a time only meet the limits: their code is
  // counted, never kept (a tenth of `guard` on a large playbook).
  [[gnu::always_inline]] void emit(Instr in) {
    if (count_only_)
      ++counted_;
    else
      code_.push_back(in);
  }
  std::size_t here() const { return count_only_ ? counted_ : code_.size(); }
  std::size_t emit_jump(Opcode op) {
    emit(Instr::with_target(op, 0));
    return here() - 1;
  }
  void patch(std::size_t at, std::size_t target) {
    if (!count_only_) code_[at].set_target(target);
  }
  void emit_pops(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) emit(Instr::simple(Opcode::Pop));
  }

  std::uint16_t alloc_local(std::string_view name) {
    if (auto slot = local_map_.find(name)) return *slot;
    const auto slot = new_local(name);
    local_map_.bind(name, slot);
    return slot;
  }
  std::uint16_t new_local(std::string_view name) {
    if ((count_only_ ? local_count_ : locals_.names.size()) >= kMaxNames) {
      program_.refuse("more than " + std::to_string(kMaxNames) + " locals in '" + name_ + "'");
      return 0;
    }
    if (count_only_) return static_cast<std::uint16_t>(local_count_++);
    return locals_.define(std::string(name));
  }

  // Closes the blocks opened since `base`, innermost first.
  void close_open_blocks(std::size_t base) {
    for (std::size_t i = open_.size(); i > base; --i)
      emit(Instr::simple(open_[i - 1] == Open::Do ? Opcode::EndDo : Opcode::TryEnd));
  }

  // The argument count is 8 bits: a call of more arguments is refused, never
  // cut short.
  template <class F, class D>
  std::uint8_t push_args(std::size_t n, F&& arg, D&& callee) {
    if (program_.too_many(n, kMaxArgs, callee, "arguments")) return 0;
    for (std::size_t i = 0; i < n; ++i) compile_expr(arg(i));
    return static_cast<std::uint8_t>(n);
  }
  // Element counts are 16 bits.
  void make(Opcode op, std::size_t n, std::string_view what, std::string_view unit) {
    if (program_.too_many(n, kMaxElements, what, unit)) return;
    emit(Instr::with_index(op, static_cast<std::uint16_t>(n)));
  }

  void push_text(std::string_view s) {
    if (count_only_)
      emit(Instr::push_null());
    else
      emit(fn_->push(std::string(s)));
  }

  void load_name(std::string_view name, bool args_rule) {
    if (auto slot = local_map_.find(name)) {
      emit(Instr::with_index(Opcode::LoadLocal, *slot));
    } else if (auto g = program_.global(name)) {
      emit(Instr::with_index(Opcode::LoadGlobal, *g));
    } else if (args_rule && name == "args") {
      emit(Instr::with_index(Opcode::LoadGlobal, program_.alloc_global("args")));
    } else {
      emit(Instr::push_null());
    }
  }

  // ---- statements --------------------------------------------------------
  void stmt(const ast::SetVar& s) {
    const auto slot = alloc_local(s.name);
    compile_expr(s.value);
    emit(Instr::with_index(Opcode::StoreLocal, slot));
  }
  void stmt(const ast::ChangeVar& s) {
    compile_expr(s.value);
    if (auto slot = local_map_.find(s.name))
      emit(Instr::with_index(Opcode::StoreLocal, *slot));
    else if (auto g = program_.global(s.name))
      emit(Instr::with_index(Opcode::StoreGlobal, *g));
    else
      emit(Instr::simple(Opcode::Pop));  // nothing to assign: drop the value
  }
  void stmt(const ast::KeepConst& s) {
    const auto slot = program_.alloc_global(s.name);
    compile_expr(s.value);
    emit(Instr::with_index(Opcode::StoreGlobal, slot));
  }
  void stmt(const ast::WhenBlock& s) {
    compile_expr(s.condition);
    const auto to_else = emit_jump(Opcode::JumpIfFalse);
    compile_body(s.body);
    if (!s.otherwise) {
      patch(to_else, here());
      return;
    }
    const auto to_end = emit_jump(Opcode::Jump);
    patch(to_else, here());
    compile_body(*s.otherwise);
    patch(to_end, here());
  }
  void stmt(const ast::DoBlock& s) {
    emit(Instr::simple(Opcode::BeginDo));
    open_.push_back(Open::Do);
    compile_body(s.body);
    open_.pop_back();
    emit(Instr::simple(Opcode::EndDo));
  }
  void stmt(const ast::EachLoop& s) {
    compile_expr(s.collection);
    emit(Instr::simple(Opcode::IterStart));
    const auto head = here();
    emit(Instr::simple(Opcode::IterNext));
    const auto to_exit = emit_jump(Opcode::JumpIfFalse);
    emit(Instr::with_index(Opcode::StoreLocal, alloc_local(s.item)));
    loops_.push_back(Loop{open_.size(), {}, true});
    compile_body(s.body);
    emit(Instr::with_target(Opcode::Jump, head));
    const auto exit = here();
    patch(to_exit, exit);
    end_loop(exit);
    emit(Instr::simple(Opcode::IterEnd));
    // The final null, or the rest of the list after a break.
    emit(Instr::simple(Opcode::Pop));
  }
  void stmt(const ast::WhileLoop& s) {
    const auto head = here();
    compile_expr(s.condition);
    const auto to_exit = emit_jump(Opcode::JumpIfFalse);
    loops_.push_back(Loop{open_.size(), {}});
    compile_body(s.body);
    emit(Instr::with_target(Opcode::Jump, head));
    patch(to_exit, here());
    end_loop(here());
  }
  void end_loop(std::size_t exit) {
    for (auto at : loops_.back().breaks) patch(at, exit);
    loops_.pop_back();
  }
  void stmt(const ast::TryCatch& s) {
    const auto to_catch = emit_jump(Opcode::TryBegin);
    open_.push_back(Open::Try);
    compile_body(s.try_body);
    open_.pop_back();
    emit(Instr::simple(Opcode::TryEnd));
    const auto to_end = emit_jump(Opcode::Jump);
    patch(to_catch, here());
    // The machine pushes the error's text on entering the catch part.
    if (s.error_binding)
      emit(Instr::with_index(Opcode::StoreLocal, alloc_local(*s.error_binding)));
    else
      emit(Instr::simple(Opcode::Pop));
    compile_body(s.catch_body);
    patch(to_end, here());
  }
  void stmt(const ast::StopStmt&) { emit(Instr::simple(Opcode::Halt)); }
  void stmt(const ast::WaitDuration&) {}
  void stmt(const ast::BreakStmt&) {
    if (loops_.empty()) return;  // no loop to leave
    auto& loop = loops_.back();
    close_open_blocks(loop.open_base);
    loop.breaks.push_back(emit_jump(Opcode::Jump));
  }
  void stmt(const ast::ReturnStmt& s) {
    if (procedure_) {
      // The machine cuts a procedure's stack back to its base on return,
      // iterators of the loops it leaves included.
      if (s.value)
        compile_expr(*s.value);
      else
        emit(Instr::push_null());
    } else {
      // A check's frame leaves its stack to the next check: the value, which
      // nothing reads, and the iterator of every `each` loop it leaves must
      // go, or enough returning checks overflow the stack of a later one.
      if (s.value) {
        compile_expr(*s.value);
        emit(Instr::simple(Opcode::Pop));
      }
      for (const auto& loop : loops_)
        if (loop.each) emit(Instr::simple(Opcode::Pop));
    }
    // Leaving a `do` by return must not leave the guard open behind it.
    close_open_blocks(0);
    emit(Instr::simple(Opcode::Return));
  }
  void stmt(const ast::AlertAction& s) {
    compile_expr(s.message);
    emit(Instr::with_code(Opcode::Alert, alert_level(s.severity)));
  }
  void stmt(const ast::NotifyAction& s) {
    compile_expr(s.message);
    emit(Instr::with_code(Opcode::Notify, notify_channel(s.platform)));
  }
  void stmt(const ast::PagerAction& s) {
    compile_expr(s.message);
    emit(Instr::with_code(Opcode::Notify, 3));
  }
  void stmt(const ast::WebhookAction&) {}
  void stmt(const ast::TicketAction&) {}
  void stmt(const ast::DomainAction& s) {
    const auto npos = s.positional_args.size();
    const std::size_t n = npos + s.named_args.size();
    if (program_.too_many(n, kMaxArgs, [&] { return std::string(ast::display(s.module)) + " " + s.verb; },
                          "arguments"))
      return;
    for (std::size_t i = 0; i < n; ++i) {
      const ast::Expr& e = i < npos ? s.positional_args[i] : s.named_args[i - npos].value;
      // A duration written as an argument is an option, a value of its own
      // kind: the machine tells it from a number by that, not by its place.
      if (ast::is_duration_literal(e))
        emit(Instr::push_duration(duration_seconds(std::get<ast::lit::Duration>(std::get<ast::Literal>(e.kind)))));
      else
        compile_expr(e);
    }
    const auto argc = static_cast<std::uint8_t>(n);
    // Only counted: the call's operands are never kept (its forms were a
    // third of counting a check of actions).
    if (count_only_) {
      emit(Instr::simple(Opcode::Pop));
      emit(Instr::simple(Opcode::Pop));
      return;
    }
    const auto verb = program_.alloc_verb(s.verb);
    // What the source fixes of each argument (a bare word and what the
    // facts make of it) rides with the call, so the machine classifies the
    // arguments as the static reading does.
    emit(Instr::domain_call(verb, module_code(s.module), argc, program_.alloc_form(ast::action_forms(s))));
    emit(Instr::simple(Opcode::Pop));  // the action's answer
  }
  // A statement's details ride with its record: a list of one-member
  // objects, so the order written and repeated keys are kept. The record
  // instruction's index says whether they are on the stack (bit 0).
  std::uint16_t push_details(const std::optional<ast::KeyValueList>& details, const source::Span& at) {
    if (!details) return 0;
    ast::ListLiteral list;
    list.items.reserve(details->size());
    for (const auto& [key, value] : *details)
      list.items.emplace_back(ast::ObjectLiteral(std::vector<ast::ObjectField>{ast::ObjectField(key, value)}), value.span);
    compile_expr(ast::Expr(std::move(list), at));
    return ir::kEvidenceWithDetails;
  }
  void stmt(const ast::EvidenceRecord& s) {
    compile_expr(s.title);
    emit(Instr::simple(Opcode::EvidenceBegin));
    const auto with = push_details(s.details, s.span);
    emit(Instr::with_index(Opcode::RecordEvidence, with));
  }
  void stmt(const ast::ProofMake& s) {
    compile_expr(s.proof_type);
    emit(Instr::simple(Opcode::EvidenceBegin));
    const auto with = push_details(s.details, s.span);
    emit(Instr::with_index(Opcode::RecordEvidence, with | ir::kEvidenceProof));
  }
  void stmt(const ast::AuditLog& s) {
    compile_expr(s.event);
    const auto with = push_details(s.details, s.span);
    emit(Instr::with_index(Opcode::Audit, with));
  }
  void stmt(const ast::ExportReport& s) {
    compile_expr(s.format);
    compile_expr(s.path);
    emit(Instr::simple(Opcode::Export));
  }
  void stmt(const ast::HashVerify&) {}
  void stmt(const ast::SignArtifact&) {}
  void stmt(const ast::VeltrixAnchor& s) {
    compile_expr(s.evidence_pack_id);
    emit(Instr::simple(Opcode::AnchorEvidence));
  }
  void stmt(const ast::VeltrixVerify&) {}
  void stmt(const ast::VeltrixNotarize&) {}
  void stmt(const ast::NerithAction& s) {
    for (const auto& a : s.args) compile_expr(a);
    const auto verb = program_.alloc_verb(nerith_verb_word(s.verb));
    emit(Instr::with_index(Opcode::NerithCall, verb));
    // NerithCall leaves its arguments under its null answer.
    emit_pops(s.args.size() + 1);
  }
  void stmt(const ast::ExprStmt& s) {
    compile_expr(s.expr);
    emit(Instr::simple(Opcode::Pop));
  }

  // ---- expressions -------------------------------------------------------
  void expr(const ast::Literal& l) {
    struct Visitor {
      FunctionCompiler& c;
      void operator()(const ast::lit::Str& s) const { c.push_text(s.value); }
      void operator()(const ast::lit::Number& n) const { c.emit(Instr::push_float(n.value)); }
      void operator()(const ast::lit::Bool& b) const { c.emit(Instr::push_bool(b.value)); }
      void operator()(const ast::lit::Duration& d) const {
        c.emit(Instr::push_int(static_cast<std::int64_t>(duration_seconds(d))));
      }
    };
    std::visit(Visitor{*this}, l);
  }
  void expr(const ast::Identifier& id) { load_name(id.name, true); }
  void expr(const ast::DottedAccess& d) {
    if (d.parts.empty()) {
      emit(Instr::push_null());
      return;
    }
    load_name(d.parts.front(), false);
    for (std::size_t i = 1; i < d.parts.size(); ++i) {
      push_text(d.parts[i]);
      emit(Instr::simple(Opcode::GetField));
    }
  }
  void expr(const ast::BinaryOp& b) {
    compile_expr(*b.lhs);
    compile_expr(*b.rhs);
    emit(Instr::simple(static_cast<Opcode>(13 + static_cast<int>(b.op))));
  }
  void expr(const ast::UnaryOp& u) {
    compile_expr(*u.operand);
    emit(Instr::simple(u.op == ast::UnOp::Not ? Opcode::Not : Opcode::Neg));
  }
  void expr(const ast::FunctionCall& c) {
    const auto arg = [&](std::size_t i) -> const ast::Expr& { return c.args[i]; };
    const auto callee = [&] { return "call of '" + c.name + "'"; };
    // Only counted: every kind of call meets the same limits.
    if (count_only_) {
      push_args(c.args.size(), arg, callee);
      return;
    }
    if (auto id = ir::builtin_id(c.name)) {
      const auto argc = push_args(c.args.size(), arg, callee);
      emit(Instr::builtin_call(*id, argc));
    } else if (auto proc = find(program_.procedure_index, c.name)) {
      const auto argc = push_args(c.args.size(), arg, callee);
      emit(Instr::call_defined(*proc, argc));
    } else if (program_.too_many(c.args.size(), kMaxArgs, callee, "arguments")) {
      return;
    } else {
      // Nothing to call: the arguments run for their effects and the call
      // yields null.
      for (const auto& a : c.args) {
        compile_expr(a);
        emit(Instr::simple(Opcode::Pop));
      }
      emit(Instr::with_index(Opcode::Call, program_.alloc_verb(c.name)));
    }
  }
  void expr(const ast::ObjectLiteral& o) {
    for (const auto& f : o.fields) {
      push_text(f.key);
      compile_expr(f.value);
    }
    make(Opcode::MakeObject, o.fields.size(), "object literal", "fields");
  }
  void expr(const ast::ListLiteral& l) {
    for (const auto& e : l.items)
      if (!count_only_ || !meets_no_limit(e)) compile_expr(e);
    make(Opcode::MakeList, l.items.size(), "list literal", "elements");
  }
  void expr(const ast::StringInterpolation& s) {
    // Only counted: its texts and the join meet no limit.
    if (count_only_) {
      for (const auto& p : s.parts)
        if (const auto* part = std::get_if<ast::part::Interpolated>(&p)) compile_expr(*part->expr);
      program_.too_many(s.parts.size(), kMaxElements, "interpolated text", "parts");
      return;
    }
    for (const auto& p : s.parts) {
      if (const auto* lit = std::get_if<ast::part::Literal>(&p))
        push_text(lit->text);
      else
        compile_expr(*std::get<ast::part::Interpolated>(p).expr);
    }
    make(Opcode::MakeList, s.parts.size(), "interpolated text", "parts");
    push_text("");
    emit(Instr::builtin_call(ir::kJoinId, 2));
  }

  ProgramCompiler& program_;
  const std::string& name_;
  std::optional<ir::IRFunction> fn_;  // none when only counted
  std::vector<Instr>& code_;
  ir::LocalsTable locals_;
  LocalSlots& local_map_;
  std::vector<Loop>& loops_;
  std::vector<Open>& open_;
  bool procedure_;  // a `define`, not a check
  bool count_only_;
  std::size_t counted_ = 0;      // instructions, when only counted
  std::size_t local_count_ = 0;  // locals, when only counted
};

std::expected<ir::IRModule, CodegenError> compile_checked(const ast::Program& program) {
  ProgramCompiler pc;
  ir::IRModule module;
  module.name = "module";

  // Procedures first get their numbers so that calls may come before the
  // definition, and recurse.
  std::vector<const ast::FunctionDef*> defines;
  std::size_t checks = 0;
  for (const auto& item : program.items) {
    if (const auto* f = std::get_if<ast::FunctionDef>(&item)) {
      if (defines.size() >= kMaxNames) {
        pc.line = f->span.line;
        pc.refuse("more than " + std::to_string(kMaxNames) + " defined functions in one module");
        break;
      }
      pc.procedure_index.insert_or_assign(f->name, static_cast<std::uint16_t>(defines.size()));
      defines.push_back(f);
    } else if (std::holds_alternative<ast::CheckBlock>(item)) {
      ++checks;
    }
  }
  if (pc.error) return std::unexpected(std::move(*pc.error));
  module.functions.reserve(checks);
  module.procedures.reserve(defines.size());

  // The intents the checks name, for the guard; a later declaration of a
  // name replaces an earlier one.
  std::unordered_map<std::string_view, const ast::IntentDecl*> declared;
  for (const auto& item : program.items)
    if (const auto* d = std::get_if<ast::IntentDecl>(&item)) declared.insert_or_assign(d->name, d);
  std::unordered_map<std::string_view, std::uint32_t> intent_index;
  auto intent_of = [&](const std::string& name) {
    if (auto it = intent_index.find(name); it != intent_index.end()) return it->second;
    ir::IntentLimits limits;
    limits.name = name;
    if (auto it = declared.find(name); it != declared.end()) {
      const auto& c = it->second->constraints;
      limits.declared = true;
      limits.max_targets = c.max_targets;
      limits.allowed_actions = c.allowed_actions;
      limits.prohibited_actions = c.prohibited_actions;
    }
    const auto index = static_cast<std::uint32_t>(module.intents.size());
    module.intents.push_back(std::move(limits));
    intent_index.emplace(name, index);
    return index;
  };

  Scratch scratch;
  for (const auto& item : program.items) {
    if (const auto* check = std::get_if<ast::CheckBlock>(&item)) {
      FunctionCompiler fc(pc, scratch, check->name, false);
      fc.compile_body(check->body);
      if (pc.error) return std::unexpected(std::move(*pc.error));
      module.functions.push_back(std::move(fc).finish_check());
      if (check->intent) module.functions.back().intent = intent_of(*check->intent);
    }
  }
  // After the checks, so a function body sees every `keep` of the program.
  for (const auto* f : defines) {
    FunctionCompiler fc(pc, scratch, f->name, true);
    pc.line = f->span.line;
    fc.define_params(f->params);
    fc.compile_body(f->body);
    if (pc.error) return std::unexpected(std::move(*pc.error));
    module.procedures.push_back(std::move(fc).finish_procedure());
  }

  module.globals = std::move(pc.globals);
  module.verbs = std::move(pc.verbs);
  module.forms = std::move(pc.forms);
  return module;
}

}  // namespace

std::expected<ir::IRModule, CodegenError> compile(const ast::Program& program) {
  return compile_checked(program);
}

// Defined in this file alone, so holding the compiler's file-local types
// breaks no other translation unit (g++ warns of it all the same).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
struct ItemLimits::State {
  ProgramCompiler pc;
  Scratch scratch;
  std::size_t defines = 0;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

ItemLimits::ItemLimits() : state_(std::make_unique<State>()) { state_->pc.whole_module = false; }
ItemLimits::~ItemLimits() = default;

const std::optional<CodegenError>& ItemLimits::error() const { return state_->pc.error; }

const std::optional<CodegenError>& ItemLimits::add(const ast::TopLevelItem& item) {
  ProgramCompiler& pc = state_->pc;
  if (pc.error) return pc.error;
  if (const auto* check = std::get_if<ast::CheckBlock>(&item)) {
    FunctionCompiler fc(pc, state_->scratch, check->name, false);
    fc.compile_body(check->body);
  } else if (const auto* f = std::get_if<ast::FunctionDef>(&item)) {
    pc.line = f->span.line;
    if (state_->defines++ >= kMaxNames) {
      pc.refuse("more than " + std::to_string(kMaxNames) + " defined functions in one module");
      return pc.error;
    }
    FunctionCompiler fc(pc, state_->scratch, f->name, true);
    fc.define_params(f->params);
    fc.compile_body(f->body);
  }
  return pc.error;
}

}  // namespace qorv::codegen
