#pragma once
// The reader behind analysis/static_reading.h: it follows the checks and
// the functions they call as the machine runs them, on abstract values.
// What a body does without values: reader_shape.cpp; rounds, checks and
// the reading handed back: reader_driver.cpp; statements:
// reader_statements.cpp; expressions: reader_expressions.cpp; calls and
// builtins: reader_calls.cpp.
#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/environment.h"
#include "analysis/static_reading.h"
#include "analysis/targets.h"
#include "ast/item.h"
#include "ast/walk.h"
#include "facts/builtins.h"
#include "facts/facts.h"

namespace qorv::analysis::reading {

// What has been noted of each argument of an action, in the order first
// noted. The values sit in blocks (a program's reading notes many, and a
// list of them would hold half as much again while it grows); an argument
// is found by a scan of the few a check notes, by an index past them.
class NotedArguments {
 public:
  struct Place {
    const ast::DomainAction* action;
    const ast::Expr* arg;
    std::size_t at;  // in seen()
  };
  Abs& at(const ast::DomainAction& action, const ast::Expr& arg) {
    if (!index_.empty()) {
      auto [it, fresh] = index_.try_emplace(&arg, order_.size());
      if (!fresh) return seen_[it->second];
    } else {
      for (const auto& p : order_)
        if (p.arg == &arg) return seen_[p.at];
      if (order_.size() >= kScan)
        for (const auto& p : order_) index_.emplace(p.arg, p.at);
      if (!index_.empty()) index_.emplace(&arg, order_.size());
    }
    order_.push_back({&action, &arg, seen_.size()});
    return seen_.emplace_back();
  }
  std::vector<Place>& order() { return order_; }
  const Abs& seen(std::size_t at) const { return seen_[at]; }
  // As new; a large table's room is let go.
  void clear() {
    if (!index_.empty()) {
      index_ = {};
      order_ = {};
    }
    order_.clear();
    seen_.clear();
  }

 private:
  static constexpr std::size_t kScan = 16;
  std::vector<Place> order_;
  std::deque<Abs> seen_;
  std::unordered_map<const ast::Expr*, std::size_t> index_;
};

// A reading of a call by its arguments, done or under way: its result and
// the targets its actions name.
struct Summary {
  Abs result;
  Targets targets;
  bool done = false;
  bool halts = false;  // every way of the body stops the run (`stop`)
  // What each global the function may read or write (Reader::writes_of())
  // holds when it returns, on every way back, and where a statement may
  // raise an error (a try part around the call takes it there); none for a
  // function that names no global, nearly every one.
  struct Handed {
    std::vector<Abs> left;
    std::vector<Abs> raised;
  };
  std::shared_ptr<Handed> handed;
};
using Summaries = NameMap<std::string, Summary>;

using Defs = FlatNames<const ast::FunctionDef*>;

// What one round learns for the next: the values reaching each parameter
// and leaving each function, and the values given to each global.
struct Facts {
  std::unordered_map<std::string, Abs> globals;
  friend bool operator==(const Facts&, const Facts&) = default;
};

// The reader's state, in parts by role; the reader is made of them (as
// bases: its methods reach each member as directly as their own).

// What is read: the items, the functions they may call, each item's
// allowance, and what the reading is told of the run.
struct ReadItems {
  std::span<const ast::TopLevelItem* const> items_;
  const ast::TopLevelItem* one_item_[1] = {nullptr};  // a check read by itself
  Defs own_defs_;
  const Defs* defs_ = &own_defs_;
  // Indexed as items_: each body's allowance (0: not read), and the
  // functions it calls.
  std::vector<std::size_t> allowance_;
  std::vector<std::vector<const ast::FunctionDef*>> calls_of_;
  std::unordered_map<const ast::FunctionDef*, std::size_t> index_of_def_;
  // Where each global is first kept, in a check and in a function: the
  // compiler lays out the checks first, then the functions, each in order.
  struct KeptAt {
    std::uint32_t check = ~std::uint32_t{0};
    std::uint32_t function = ~std::uint32_t{0};
  };
  std::unordered_map<std::string, KeptAt> first_keep_;
  // The globals each function may write, itself or through the functions
  // it calls (see writes_of()).
  std::unordered_map<const ast::FunctionDef*, std::vector<std::string_view>> writes_;
  std::unordered_set<std::string> input_names_;
  bool learns_ = false;  // a chosen body is a function or writes a global
  // The pool of the checks read by themselves (the cache's); the program's
  // reading, read once, takes its values from the heap and holds no more
  // than it uses.
  ValuePool* values_ = nullptr;
};

// The work the reading has done and where the item being read must stop.
struct ReadBounds {
  std::size_t work_ = 0;  // the work of this round so far (see budget_)
  std::size_t budget_ = kItemBase;
  std::size_t pool_ = kPool;
  bool cut_ = false;  // the item's reading stopped short somewhere
  bool drew_ = false;  // some item drew on the pool or was cut short
  // Items whose reading stopped short, each with why (the budget or the
  // depth), and, where the rest was read, the statement it was given up in.
  struct Cut {
    std::size_t item;
    const char* why;
    const ast::Statement* only = nullptr;
  };
  std::vector<Cut> cut_items_;
  // Statements of a check's own body the allowance ran out in (a long loop,
  // a call of one): what each changes is not read and the rest of the body
  // is read on a smaller allowance each time (exec_resumable()).
  bool resumable_ = false;
  std::vector<const ast::Statement*> given_up_;
  std::size_t own_ = 0;  // the item's own allowance
  const char* unread_why_ = kWhyBudget;  // what written() says an unread value lacks
  // Every name the items read and the functions they call bind anywhere;
  // made the first time a cut reading needs it.
  std::optional<std::unordered_set<std::string_view>> bound_;
};

// Room kept from one use to the next: a heap block per use cost about as
// much as the use.
struct ReadRooms {
  explicit ReadRooms(std::size_t& work) : check_env_(work) {}
  // The parts of a list or object being read, a list per literal under way.
  using Parts = std::vector<std::pair<std::string, Abs>>;
  std::string scratch_;  // an unused text, measured
  Kept<std::vector<Abs>> arg_lists_;  // a call's arguments, one list per call under way
  Kept<Parts> part_lists_;
  Kept<Env> call_envs_;  // a call's names, one table per call under way
  Env check_env_;
  Targets check_targets_;
};

// The way being read: the round, where returns and targets go, and the
// loops and calls under way.
struct ReadWay {
  Facts facts_, next_;
  bool report_ = false;
  // While a call is followed for its result: where its returns go.
  Abs* result_ = nullptr;
  // The targets of the check being read (the report round only).
  Targets* targets_ = nullptr;
  // The way being read has left (`return`, `stop`, `break`): the rest of
  // each body it stands in is not run.
  bool ended_ = false;
  // The loops under way in the body being read, innermost last, each with
  // what its `break`s left (see exits()); a call's body starts none.
  struct Exits {
    struct Name {
      std::string_view name;
      Abs value;
      std::size_t breaks = 0;  // how many breaks had changed it
    };
    std::size_t open = 0;  // Env::open_blocks() at the loop's start
    std::size_t breaks = 0;
    std::vector<Name> names;
  };
  std::vector<Exits*> exits_;
  // The `try` parts under way in the body being read, innermost last: what
  // the names held at each place a statement may raise an error the catch
  // part takes (see note_raise()); a call's body starts none.
  struct Raises {
    std::size_t open = 0;  // Env::open_blocks() at the try part's start
    bool any = false;      // some statement may raise
    std::vector<Exits::Name> names;
  };
  std::vector<Raises*> raises_;
  int open_loops_ = 0;  // loops whose turns the reading does not count
  std::size_t frames_ = 0;  // calls of defined functions under way
  std::vector<const ast::FunctionDef*> input_frames_;  // those given values the run gives
  bool returned_ = false;  // some way of the function read returns to its caller
  bool halted_ = false;  // a call made in the statement read stops the run on every way
  bool in_function_ = false;  // the body read is a function's
  // The globals the function being read may write and what each holds on
  // the ways back to its caller; null outside a call.
  struct Leaving {
    const std::vector<std::string_view>* names;
    std::vector<Abs>* values;
    std::vector<Abs>* raised;
  };
  Leaving leaving_{nullptr, nullptr, nullptr};
  // What the globals held where each check read so far this round ended:
  // a later check starts with them (or with none, run by itself).
  std::unordered_map<std::string_view, Abs> carried_;
  // Where the text being interpolated stands: the names in its parts carry
  // places within the text, not the source's.
  std::uint32_t text_at_ = 0;
  std::uint32_t place(const ast::Expr& e) const { return text_at_ ? text_at_ : e.span.start; }
};

// The readings of calls by their arguments: this reading's own, or kept
// across the checks of one file read one at a time (`shared_`), where the
// keys this reading added are noted so a reading that is given up takes
// its own back; and the names called last, resolved.
struct CallReadings {
  Summaries own_results_;
  Summaries* results_ = &own_results_;
  bool shared_ = false;
  std::string key_;  // result_of's key, built in place
  std::vector<const std::string*> added_;  // keys in *results_
  std::unordered_set<const ast::FunctionDef*> followed_;  // read from a check this round
  // What a call names: a builtin (`id`) or the function `def` (null: none
  // of that name).
  struct Callee {
    std::optional<std::uint16_t> id;
    const ast::FunctionDef* def;
  };
  // See callee(). A slot never filled holds the key of no name: an empty
  // one, which no call has.
  struct CalleeSlot {
    support::NameKey key;
    std::string name;
    Callee callee;
  };
  std::array<CalleeSlot, 8> callees_{};
  std::size_t next_callee_ = 0;
};

// What the report round notes: each action's arguments, the actions
// without any, the calls that change files and each check's targets.
struct ReadNotes {
  explicit ReadNotes(WordTable* words) : words_(words ? WordCache(*words) : WordCache()) {}
  NotedArguments readings_;
  std::vector<const ast::DomainAction*> bare_;
  std::unordered_set<const ast::DomainAction*> bare_seen_;
  std::unordered_map<const ast::FunctionCall*, std::pair<std::uint16_t, std::vector<Abs>>> calls_;
  std::vector<const ast::FunctionCall*> call_order_;
  // What the gate reads each argument of an action as, by node (this
  // check's) and by the action's form (see kinds_of()), which stays.
  // By node in a few slots: most actions are reached once or a few times
  // in a row, and a slot costs no allocation (a map's node did, per action).
  struct ActionKinds {
    struct Slot {
      const ast::DomainAction* action = nullptr;
      std::uint64_t held = 0;  // held_code_ when it was read
      const std::vector<facts::KindSet>* kinds = nullptr;
    };
    // Few: the readings kept of calls hold theirs too.
    std::array<Slot, 16> slots{};
    Slot& of(const ast::DomainAction* a) {
      return slots[(reinterpret_cast<std::uintptr_t>(a) >> 4) % slots.size()];
    }
    void clear() { slots.fill(Slot{}); }
  };
  ActionKinds action_kinds_;
  // What each positional argument of the action being noted may hold when
  // it runs, as the gate's classification tells markers from targets: 'n'
  // a bare word that is null there, 'v' one that holds a value, 'e' one
  // that may be either, '-' no bare word.
  std::string held_;
  // held_ two bits a word, for comparing in one step; kHeldUncoded past 32
  // arguments.
  std::uint64_t held_code_ = 0;
  static constexpr std::uint64_t kHeldUncoded = ~std::uint64_t{0};
  NameMap<std::string, std::vector<facts::KindSet>> kinds_by_form_;
  std::string form_key_;
  // The forms looked up last, by their entries in kinds_by_form_: an action
  // of one of them is matched against its key as written, with no key
  // built and no hash taken (half the reading of a check that only acts
  // went to them).
  struct RecentForm {
    const std::string* key = nullptr;
    const std::vector<facts::KindSet>* kinds = nullptr;
    // The module's place among the words the syntax knows: another place
    // is another module, told without reading the key.
    std::size_t module = 0;
  };
  std::array<RecentForm, 8> recent_forms_{};
  std::size_t next_recent_ = 0;
  std::size_t last_recent_ = 0;
  // The targets of every check read, and the target words of their texts.
  WordCache words_;
  std::vector<CheckTargets> checks_;
};

// Reads checks and the functions they call, round after round until what
// the rounds carry settles; the last round notes each action's arguments.
class Reader : private ReadBounds,
               private ReadItems,
               private ReadRooms,
               private ReadWay,
               private CallReadings,
               private ReadNotes {
 public:
  // Over some of a program's items; `input`: a check whose `keep`s are the
  // run's input. `words`, `results`: tables shared with other readings.
  Reader(std::span<const ast::TopLevelItem* const> items, const ast::CheckBlock* input, WordTable* words = nullptr,
         Summaries* results = nullptr);
  // One check read by itself (see reader_driver.cpp).
  Reader(const ast::TopLevelItem& check, const Defs& defs, std::size_t allowance, WordTable& words,
         Summaries& results, ValuePool& pool);
  void again(const ast::TopLevelItem& check, std::size_t allowance);

  // What a body does without values (reader_shape.cpp).
  static bool may_matter(const ast::CheckBlock& check);
  static Bearing bearing(const ast::CheckBlock& check, CheckShape* out);
  // What a body does without knowing the functions, and the names it calls
  // that are not builtins.
  struct Calls {
    bool acts = false;
    bool writes_global = false;
    std::size_t nodes = 0;
    std::vector<std::string_view> names;
  };
  static Calls calls_of(const std::vector<ast::Statement>& body, const std::vector<ast::Param>* params);
  // An item's allowance (see kItemBase): its own nodes and those of the
  // functions it may reach, and its bytes.
  static std::size_t allowance(std::size_t nodes, ast::Span span) {
    return kItemBase + kWorkPerNode * nodes + (span.end - span.start) / 8;
  }

  // Whether an item drew on the shared pool or was cut short.
  bool drew() const { return drew_; }
  void take_back();
  // Rounds until what one round learns for the next settles, then one more
  // that notes the arguments. Unsettled, what rounds carry is not read.
  StaticReading read() {
    StaticReading out;
    read_into(out);
    return out;
  }
  void read_into(StaticReading& out);
  // As never filled, but for the name's text, which an empty key never
  // compares (the cache calls this at every define: the texts' storage stays).
  void forget_callees() {
    for (auto& slot : callees_) {
      slot.key = {};
      slot.callee = {};
    }
  }

 private:
  // What a body does that matters here, found by a walk without values.
  struct Shape {
    bool acts = false;           // holds a domain action or changes files
    bool writes_global = false;  // `keep`, or `change` of a name it never declares
    std::vector<const ast::FunctionDef*> calls;
    bool calls_any = false;  // calls a name that is not a builtin
    std::size_t nodes = 0;  // statements and expressions
    std::vector<std::pair<std::string_view, std::uint32_t>> keeps;  // name, where
  };
  struct ShapeWalk;
  Shape shape_of(const std::vector<ast::Statement>& body, const std::vector<ast::Param>* params) const {
    return body_shape(body, params, defs_);
  }
  static Shape body_shape(const std::vector<ast::Statement>& body, const std::vector<ast::Param>* params,
                          const Defs* defs, bool first_sign = false, std::vector<std::string_view>* names = nullptr);
  static void declarations(const std::vector<ast::Statement>& body, std::unordered_set<std::string_view>& out);
  void choose_bodies();
  template <class F>
  static void for_each_distinct(const std::vector<const ast::FunctionDef*>& calls, F&& f);
  // Every expression a statement holds itself (not those of its nested
  // bodies): a name's value, a branch's or loop's condition or list, a
  // return's value, an action's arguments, and those for_each_expr gives.
  template <class F>
  static void for_each_own_expr(const ast::Statement& stmt, F&& f) {
    const auto& k = stmt.kind;
    if (const auto* s = std::get_if<ast::SetVar>(&k)) f(s->value);
    if (const auto* c = std::get_if<ast::ChangeVar>(&k)) f(c->value);
    if (const auto* kc = std::get_if<ast::KeepConst>(&k)) f(kc->value);
    if (const auto* w = std::get_if<ast::WhenBlock>(&k)) f(w->condition);
    if (const auto* e = std::get_if<ast::EachLoop>(&k)) f(e->collection);
    if (const auto* wl = std::get_if<ast::WhileLoop>(&k)) f(wl->condition);
    if (const auto* r = std::get_if<ast::ReturnStmt>(&k); r && r->value) f(*r->value);
    if (const auto* a = std::get_if<ast::DomainAction>(&k)) {
      for (const auto& arg : a->positional_args) f(arg);
      for (const auto& named : a->named_args) f(named.value);
    }
    for_each_expr(stmt, f);
  }
  // Every expression of a statement that is neither a name's change, a
  // branch, a loop nor an action: for the functions they call.
  template <class F>
  static void for_each_expr(const ast::Statement& stmt, F&& f) {
    const auto& k = stmt.kind;
    if (const auto* a = std::get_if<ast::AlertAction>(&k)) {
      f(a->message);
    } else if (const auto* n = std::get_if<ast::NotifyAction>(&k)) {
      f(n->target);
      f(n->message);
    } else if (const auto* p = std::get_if<ast::PagerAction>(&k)) {
      f(p->message);
    } else if (const auto* ev = std::get_if<ast::EvidenceRecord>(&k)) {
      f(ev->title);
      if (ev->details) for (const auto& d : *ev->details) f(d.second);
    } else if (const auto* pr = std::get_if<ast::ProofMake>(&k)) {
      f(pr->proof_type);
      if (pr->details) for (const auto& d : *pr->details) f(d.second);
    } else if (const auto* au = std::get_if<ast::AuditLog>(&k)) {
      f(au->event);
      if (au->details) for (const auto& d : *au->details) f(d.second);
    } else if (const auto* ex = std::get_if<ast::ExportReport>(&k)) {
      f(ex->format);
      f(ex->path);
    } else if (const auto* va = std::get_if<ast::VeltrixAnchor>(&k)) {
      f(va->evidence_pack_id);
    } else if (const auto* na = std::get_if<ast::NerithAction>(&k)) {
      for (const auto& arg : na->args) f(arg);
    } else if (const auto* es = std::get_if<ast::ExprStmt>(&k)) {
      f(es->expr);
    }
  }

  // Rounds and their bounds (reader_driver.cpp).
  void pass(bool report);
  void read_uncalled();
  bool spent() {
    if (++work_ <= budget_) return false;
    cut_ = true;
    return true;
  }
  bool spent_now() const { return work_ > budget_; }
  void mark_cut_actions();
  // Each function of `todo` and every one it may call, once (`seen` is kept
  // across calls), given to `visit`.
  template <class F>
  void each_called(std::vector<const ast::FunctionDef*>& todo, std::unordered_set<const ast::FunctionDef*>& seen,
                   F&& visit) {
    while (!todo.empty()) {
      const auto* f = todo.back();
      todo.pop_back();
      if (!seen.insert(f).second) continue;
      visit(*f);
      if (auto at = index_of_def_.find(f); at != index_of_def_.end())
        todo.insert(todo.end(), calls_of_[at->second].begin(), calls_of_[at->second].end());
    }
  }
  bool count_written(std::size_t i, const ast::CheckBlock& c, const ast::Statement* only, Targets& targets);
  std::vector<const ast::FunctionDef*> cut_calls(std::size_t i, const ast::Statement* only);
  void note_bare(const ast::DomainAction& action, bool cut = false);
  void note_unread(const ast::DomainAction& action, const ast::Expr& arg);
  static std::vector<Value> values_of(const Abs& a) {
    std::vector<Value> out;
    out.reserve(a.alts.size());
    for (const auto& alt : a.alts) out.push_back(*alt.value);
    return out;
  }

  // Statements (reader_statements.cpp).
  void exec(const std::vector<ast::Statement>& body, Env& env, int depth, int loops);
  void skim(std::span<const ast::Statement> rest);
  void declare_unrun(std::span<const ast::Statement> body, Env& env);
  static bool may_run_long(const ast::Statement& stmt);
  static std::uint32_t item_bound(const ast::EachLoop& e);
  static std::uint32_t error_bound(const ast::TryCatch& t);
  static std::uint32_t last_place(const std::vector<ast::Statement>& body, std::uint32_t last);
  void exec_resumable(const ast::Statement& stmt, Env& env, int depth);
  Abs written(const ast::Expr& e);
  const std::unordered_set<std::string_view>& bound_names();
  void exec(const ast::Statement& stmt, Env& env, int depth, int loops);
  [[gnu::noinline]] void exec_change(const ast::ChangeVar& c, const ast::Statement& stmt, Env& env, int depth);
  [[gnu::noinline]] void exec_keep(const ast::KeepConst& kc, Env& env, int depth);
  [[gnu::noinline]] void exec_when(const ast::WhenBlock& w, Env& env, int depth, int loops);
  // A local name a condition reads, with the values it holds on the way the
  // condition takes and on the other (see narrow()).
  struct Narrowed {
    std::string_view name;
    Abs taken, other;
  };
  void narrow(const ast::Expr& cond, Env& env, int depth, std::vector<Narrowed>& out);
  [[gnu::noinline]] void exec_each(const ast::EachLoop& e, Env& env, int depth, int loops);
  [[gnu::noinline]] void exec_while(const ast::WhileLoop& wl, Env& env, int depth, int loops);
  [[gnu::noinline]] void exec_try(const ast::TryCatch& t, Env& env, int depth, int loops);
  [[gnu::noinline]] void exec_return(const ast::ReturnStmt& r, Env& env, int depth);
  void exec_break(Env& env);
  static bool may_raise(const ast::Statement& stmt);
  void note_raise(Env& env);
  template <class F>
  void exits(Env& env, bool& through, F&& run);
  [[gnu::noinline]] void exec_action(const ast::DomainAction& a, Env& env, int depth);
  template <class F>
  void loop(Env& env, F&& turn);
  void note(const ast::DomainAction& action, const ast::Expr& arg, const Abs& v);
  void note_shown(const ast::DomainAction& action, const ast::Expr& arg, const Abs& v, facts::KindSet kinds);
  facts::KindSet kind_of(const ast::DomainAction& action, const ast::Expr& arg);
  const std::vector<facts::KindSet>& kinds_of(const ast::DomainAction& action);
  // held_ for the action, each bare word's from value_of(word, argument).
  template <class F>
  void hold_words(const ast::DomainAction& action, F&& value_of) {
    held_.clear();
    held_code_ = action.positional_args.size() > 32 ? kHeldUncoded : 0;
    for (const auto& a : action.positional_args) {
      const auto* id = std::get_if<ast::Identifier>(&a.kind);
      const char h = id ? value_of(*id, a) : '-';
      const std::uint64_t code = h == '-' ? 0 : h == 'n' ? 1 : h == 'v' ? 2 : 3;
      if (held_code_ != kHeldUncoded) held_code_ |= code << (2 * held_.size());
      held_ += h;
    }
  }
  static char held_by(const Abs& v);
  char word_held(const std::string& name, std::uint32_t at, const Env& env);
  static bool form_is(std::string_view key, const ast::DomainAction& action, std::string_view module_name,
                      std::string_view held);
  // What has been noted of an argument, in the order first noted.
  Abs& noted(const ast::DomainAction& action, const ast::Expr& arg) { return readings_.at(action, arg); }
  void note_file_call(const ast::FunctionCall& c, std::uint16_t id, const std::vector<Abs>& args);
  Abs elements(const Abs& collection);

  // Expressions (reader_expressions.cpp).
  Abs eval(const ast::Expr& e, Env& env, int depth, bool unused = false);
  [[gnu::noinline]] Abs unary(const ast::UnaryOp& u, Env& env, int depth);
  [[gnu::noinline]] Abs object_literal(const ast::ObjectLiteral& o, Env& env, int depth);
  [[gnu::noinline]] Abs list_literal(const ast::ListLiteral& l, Env& env, int depth);
  const Abs& view(const ast::Expr& e, Env& env, int depth, Abs& room);
  Abs one(Value&& v) {
    Abs a;
    a.add(std::move(v), work_);
    return a;
  }
  // one() of a number or a truth value: a node of 8 bytes.
  template <class T>
  Abs scalar(T v) {
    ++work_;
    Abs a;
    a.alts.push_back(Alt{hold_made(v), 8});
    return a;
  }
  Abs literal(const ast::Literal& lit);
  bool is_global(const std::string& name, std::uint32_t at) const;
  bool kept_before(const std::string& name, std::uint32_t at) const;
  Abs lookup(const std::string& name, std::uint32_t at, const Env& env);
  std::optional<Abs> unset(const std::string& name, std::uint32_t at);
  // What a name no local binds is at `at`: the run's input, a global's
  // (the bodies that write it say), or null as the machine reads it.
  enum class Unset : std::uint8_t { Input, Global, Null };
  Unset unset_as(const std::string& name, std::uint32_t at) const;
  Abs dotted(const ast::DottedAccess& d, std::uint32_t at, const Env& env);
  Abs binary(const ast::BinaryOp& b, Env& env, int depth);
  void joined(const Abs& lhs, const Abs& rhs, Abs& out);
  static std::optional<bool> compared(ast::BinOp op, const Value& l, const Value& r);
  static std::optional<Value> apply(ast::BinOp op, const Value& l, const Value& r);
  // A large literal's room is not kept.
  static void trim_parts(Parts& parts) {
    if (parts.capacity() > kKeptParts) parts = Parts();
  }
  Abs build(std::vector<std::pair<std::string, Abs>>& parts, bool object);
  std::optional<Abs> given_in_part(std::vector<std::pair<std::string, Abs>>& parts, bool object);
  static Value part_value(Abs& part);
  Abs build_list(std::vector<std::pair<std::string, Abs>>& parts);
  Abs interpolate(const ast::StringInterpolation& s, Env& env, int depth, bool unused = false);
  Abs interpolate_at(const ast::StringInterpolation& s, std::uint32_t at, Env& env, int depth, bool unused = false) {
    const std::uint32_t outer = text_at_;
    if (!text_at_) text_at_ = at;
    Abs out = interpolate(s, env, depth, unused);
    text_at_ = outer;
    return out;
  }

  // Calls and builtins (reader_calls.cpp).
  Callee resolve(const ast::FunctionCall& c) const;
  Callee callee(const ast::FunctionCall& c);
  Abs call(const ast::FunctionCall& c, Env& env, int depth, std::uint32_t at);
  Abs result_of(const ast::FunctionDef& f, std::vector<Abs>& args, int depth, Env& caller, std::uint32_t at);
  Abs within_itself(bool given_input, const std::vector<std::string_view>* writes, const std::vector<Abs>& given,
                    Env& caller, std::uint32_t at);
  const std::vector<std::string_view>& writes_of(const ast::FunctionDef& f);
  [[gnu::noinline]] void pass_globals(const std::vector<std::string_view>& writes, Env& caller,
                                      std::vector<Abs>& given, std::string& key);
  [[gnu::noinline]] void hand_back(const std::vector<std::string_view>& writes, const std::vector<Abs>& given,
                                   const std::vector<Abs>* left, const char* why, Env& caller, std::uint32_t at);
  Abs global_value(const std::string& name);
  void note_leaving(const Env& env, std::vector<Abs>* into = nullptr);
  void raise_back(const std::vector<std::string_view>& writes, const std::vector<Abs>& raised);
  void carry(const Env& env);
  Abs builtin(const facts::Builtin& b, const std::vector<Abs>& args);
  Abs placed(const facts::Builtin& b, const std::vector<Abs>& args, Abs&& out);
  void marked_run(const facts::Builtin& b, const std::vector<Abs>& args, Abs& out);
  static bool worth_keeping(const std::vector<std::string>& pieces);
  static bool shows_something(const std::vector<std::string>& pieces, bool by_kind = true);
  static bool shows_as(const std::vector<std::string>& pieces, facts::KindSet kinds);
  void fixed_of(const Value& a, const Value& b, const Value* p, const Value* q, Abs& out);
  void map_pieces(const facts::Builtin& b, const Abs& text, Abs& out);
  template <class Take>
  void combinations(const facts::Builtin& b, const std::vector<Abs>& args, Abs& out, Take&& take);
  static std::size_t output_bound(Growth growth, const std::vector<Value>& args, const std::vector<std::size_t>& size);

  static constexpr std::size_t kKeptParts = 256;
  static constexpr std::size_t kKeptKey = 4096;
  static constexpr std::size_t kKeptRoom = 64;
};

}  // namespace qorv::analysis::reading

namespace qorv::analysis {

struct AloneCache::Words {
  // The values the cache's readings hold (in `functions_`, which goes
  // first) come from here.
  reading::ValuePool pool;
  reading::WordTable texts;
};

}  // namespace qorv::analysis
