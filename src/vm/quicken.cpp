#include "vm/quicken.h"

#include <algorithm>
#include <bit>

#include "facts/builtins.h"
#include "ir/builtins.h"
#include "values/stdlib.h"
#include "values/value.h"

namespace qorv::vm {

using ir::Instr;
using ir::Opcode;

namespace {

// Offsets from an operator's first superinstruction (see QORV_QUICK_ARITH
// and QORV_QUICK_COMPARE): K or L, then ends in a local (or a jump) or pushes.
constexpr std::uint8_t kLocalY = 1;
constexpr std::uint8_t kPushes = 2;

// The first superinstruction of a binary operator; false for others.
bool first_of(Opcode op, QuickOp& first, bool& compare) {
  switch (op) {
    case Opcode::Add: first = QuickOp::AddKS; compare = false; return true;
    case Opcode::Sub: first = QuickOp::SubKS; compare = false; return true;
    case Opcode::Mul: first = QuickOp::MulKS; compare = false; return true;
    case Opcode::Lt: first = QuickOp::LtKJ; compare = true; return true;
    case Opcode::Gt: first = QuickOp::GtKJ; compare = true; return true;
    case Opcode::LtEq: first = QuickOp::LtEqKJ; compare = true; return true;
    case Opcode::GtEq: first = QuickOp::GtEqKJ; compare = true; return true;
    // Two numbers are equal as doubles are (NaN equals nothing).
    case Opcode::Eq: first = QuickOp::EqKJ; compare = true; return true;
    case Opcode::NotEq: first = QuickOp::NotEqKJ; compare = true; return true;
    default: return false;
  }
}

constexpr std::uint16_t kMapGet = facts::id_named("map_get");
constexpr std::uint16_t kMapPut = facts::id_named("map_put");
constexpr std::uint16_t kAppend = facts::id_named("append");
constexpr std::uint16_t kMapContainsKey = facts::id_named("map_contains_key");
static_assert(kMapGet != facts::kNoBuiltin && kMapPut != facts::kNoBuiltin && kAppend != facts::kNoBuiltin &&
              kMapContainsKey != facts::kNoBuiltin);

bool is_jump(Opcode op) {
  return op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::JumpIfTrue || op == Opcode::TryBegin;
}

// What an instruction of an expression takes from the stack and leaves on
// it; false for one that is no part of a plain expression.
bool stack_effect(const Instr& in, std::size_t& pops, std::size_t& pushes) {
  pushes = 1;
  switch (in.op) {
    case Opcode::Push: case Opcode::PushChar: case Opcode::LoadLocal: case Opcode::LoadGlobal:
      pops = 0; return true;
    case Opcode::Add: case Opcode::Sub: case Opcode::Mul: case Opcode::Div: case Opcode::Gt:
    case Opcode::Lt: case Opcode::GtEq: case Opcode::LtEq: case Opcode::Eq: case Opcode::NotEq:
    case Opcode::And: case Opcode::Or: case Opcode::GetField:
      pops = 2; return true;
    case Opcode::Not: case Opcode::Neg:
      pops = 1; return true;
    case Opcode::BuiltinCall: case Opcode::CallDefined:
      pops = in.argc(); return true;
    case Opcode::MakeList:
      pops = in.count(); return true;
    case Opcode::MakeObject:
      pops = 2 * std::size_t{in.count()}; return true;
    default:
      return false;
  }
}

// A map key computed the same way twice gives the same text: locals (other
// than the map's), literals, field reads, `+` and interpolation only, one
// value in all.
bool pure_key(const Instr* first, const Instr* last, std::uint16_t map) {
  std::size_t depth = 0;
  for (const Instr* at = first; at != last; ++at) {
    std::size_t pops = 0, pushes = 0;
    switch (at->op) {
      case Opcode::LoadLocal:
        if (at->slot() == map) return false;
        break;
      case Opcode::Push: case Opcode::PushChar: case Opcode::GetField: case Opcode::Add: case Opcode::MakeList:
        break;
      case Opcode::BuiltinCall:
        if (at->builtin() != ir::kJoinId || at->argc() != 2) return false;
        break;
      default:
        return false;
    }
    stack_effect(*at, pops, pushes);
    if (depth < pops) return false;
    depth = depth - pops + pushes;
  }
  return depth == 1;
}

// Whether the straight code at `at` writes the map back under the same key:
// `LoadLocal map; <key>; <value>; BuiltinCall map_put 3; StoreLocal map`
// (or `Return` in place of the store),
// the value a plain expression that neither reads nor writes a local
// slot of the map. Returns the index past it, or 0.
// Two instructions of `fn` that do the same: equal, or Push of equal texts
// (each literal has its own entry in the text table).
bool same_work(const ir::IRFunction& fn, const Instr& a, const Instr& b) {
  if (a == b) return true;
  return a.op == Opcode::Push && b.op == Opcode::Push && a.literal_kind() == ir::LiteralKind::Str &&
         b.literal_kind() == ir::LiteralKind::Str && a.literal_text_index() < fn.texts.size() &&
         b.literal_text_index() < fn.texts.size() && fn.texts[a.literal_text_index()] == fn.texts[b.literal_text_index()];
}

std::size_t write_back_at(const ir::IRFunction& fn, std::size_t at, std::uint16_t map, std::span<const Instr> key) {
  const std::vector<Instr>& code = fn.code;
  const std::size_t n = code.size();
  if (at + 1 + key.size() >= n || code[at].op != Opcode::LoadLocal || code[at].slot() != map) return 0;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (!same_work(fn, code[at + 1 + i], key[i])) return 0;
  std::size_t depth = 2;  // the map and its key
  for (std::size_t p = at + 1 + key.size(); p < n && p < at + 64; ++p) {
    const Instr& in = code[p];
    if (in.op == Opcode::BuiltinCall && in.builtin() == kMapPut && in.argc() == 3 && depth == 3)
      // Stored back in the local, or returned as the frame ends (a helper
      // that returns the map it was given): nothing reads the local after.
      return p + 1 < n && ((code[p + 1].op == Opcode::StoreLocal && code[p + 1].slot() == map) ||
                           code[p + 1].op == Opcode::Return)
                 ? p + 2
                 : 0;
    std::size_t pops = 0, pushes = 0;
    if (!stack_effect(in, pops, pushes) || (in.op == Opcode::LoadLocal && in.slot() == map)) return 0;
    if (depth < pops + 2) return 0;  // it would take the map or the key
    depth = depth - pops + pushes;
  }
  return 0;
}

// `LoadLocal map; <key>; BuiltinCall map_get 2` at `call`: whether every way
// on from it writes the map back under the same key (write_back_at) before
// anything reads or writes the map or a local of the key, leaves the frame
// or opens a `try`: then nothing can see the entry between the two, and the
// value read may leave the map rather than be shared with it.
bool written_back(const ir::IRFunction& fn, std::size_t call, std::uint16_t map, std::span<const Instr> key,
                  const std::vector<bool>& targets) {
  const std::vector<Instr>& code = fn.code;
  const std::size_t n = code.size();
  constexpr std::size_t kReach = 256;
  // A jump into the middle of the read would reach the call with other operands.
  for (std::size_t p = call - key.size(); p <= call; ++p)
    if (targets[p]) return false;
  std::vector<std::size_t> todo{call + 1};
  std::vector<bool> seen(std::min(n, call + 1 + kReach) - call, false);
  while (!todo.empty()) {
    const std::size_t p = todo.back();
    todo.pop_back();
    if (p >= n || p > call + kReach) return false;
    if (seen[p - call]) continue;
    seen[p - call] = true;
    if (write_back_at(fn, p, map, key) != 0) continue;
    const Instr& in = code[p];
    switch (in.op) {
      case Opcode::LoadLocal:
      case Opcode::StoreLocal:
        if (in.slot() == map) return false;
        if (in.op == Opcode::StoreLocal)
          for (const Instr& k : key)
            if (k.op == Opcode::LoadLocal && k.slot() == in.slot()) return false;
        break;
      case Opcode::Return: case Opcode::Halt: case Opcode::TryBegin: case Opcode::TryEnd:
        return false;
      case Opcode::Jump:
        if (in.target() <= p) return false;
        todo.push_back(in.target());
        continue;
      case Opcode::JumpIfFalse: case Opcode::JumpIfTrue:
        if (in.target() <= p) return false;
        todo.push_back(in.target());
        break;
      default:
        break;
    }
    todo.push_back(p + 1);
  }
  return true;
}

// `LoadLocal map; <key>; LoadLocal map; <key>; map_get; ...; map_put 3`
// then `StoreLocal map` or `Return`, the read at `get` (its LoadLocal) being
// part of the value the outer put writes back under the same key: the
// nested form of an update, `change m = map_put(m, k, f(map_get(m, k)))`.
// The value's other instructions make a plain expression that neither
// reads the map nor takes the outer map or key; nothing jumps into it.
bool nested_write_back(const ir::IRFunction& fn, std::size_t get, std::uint16_t map, std::span<const Instr> key,
                       const std::vector<bool>& targets) {
  const std::vector<Instr>& code = fn.code;
  const std::size_t n = code.size();
  if (get < key.size() + 1) return false;
  const std::size_t outer = get - key.size() - 1;
  if (code[outer].op != Opcode::LoadLocal || code[outer].slot() != map) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (!same_work(fn, code[outer + 1 + i], key[i])) return false;
  for (std::size_t p = outer + 1; p <= get; ++p)
    if (targets[p]) return false;
  std::size_t depth = 2;  // the outer map and its key
  for (std::size_t p = get; p < n && p < get + 64; ++p) {
    if (targets[p]) return false;
    const Instr& in = code[p];
    if (in.op == Opcode::BuiltinCall && in.builtin() == kMapPut && in.argc() == 3 && depth == 3)
      return p + 1 < n && ((code[p + 1].op == Opcode::StoreLocal && code[p + 1].slot() == map) ||
                           code[p + 1].op == Opcode::Return);
    std::size_t pops = 0, pushes = 0;
    if (!stack_effect(in, pops, pushes) || (in.op == Opcode::LoadLocal && in.slot() == map && p != get)) return false;
    if (depth < pops + 2) return false;  // it would take the outer map or key
    depth = depth - pops + pushes;
  }
  return false;
}

}  // namespace

// Whether straight-line code from `at` writes local `slot` before anything
// could read it again: no jump, no other read of it, nothing that ends the
// frame or enters a `try` (an error in between ends the frame unseen, as no
// handler of this frame is open). Looks a short way ahead only.
bool overwritten_next(const Instr* at, const Instr* end, std::uint16_t slot) {
  constexpr std::size_t kWindow = 32;
  if (static_cast<std::size_t>(end - at) > kWindow) end = at + kWindow;
  for (; at != end; ++at) {
    switch (at->op) {
      case Opcode::StoreLocal:
        if (at->slot() == slot) return true;
        break;
      case Opcode::LoadLocal:
        if (at->slot() == slot) return false;
        break;
      case Opcode::Push: case Opcode::Pop: case Opcode::Dup: case Opcode::LoadGlobal:
      case Opcode::StoreGlobal: case Opcode::Call: case Opcode::Add: case Opcode::Sub:
      case Opcode::Mul: case Opcode::Div: case Opcode::Gt: case Opcode::Lt: case Opcode::GtEq:
      case Opcode::LtEq: case Opcode::Eq: case Opcode::NotEq: case Opcode::And: case Opcode::Or:
      case Opcode::Not: case Opcode::Neg: case Opcode::MakeObject: case Opcode::MakeList:
      case Opcode::GetField: case Opcode::SetField: case Opcode::Now: case Opcode::HashValue:
      case Opcode::PushChar: case Opcode::BuiltinCall: case Opcode::CallDefined:
        break;
      default:
        return false;
    }
  }
  return false;
}

namespace {

// Whether local `slot` is dead after the instruction at `from - 1`: every
// way on from `from` writes it before anything reads it, or leaves the frame
// (whose locals go with it). Jumps, branches and the catch of a `try` opened
// on the way are followed; a walk longer than kReach says no. `mark` and
// `stamp` keep the instructions seen without clearing per query.
class DeadAfter {
 public:
  explicit DeadAfter(const ir::IRFunction& fn) : code_(fn.code), mark_(fn.code.size() + 1, 0) {}

  bool operator()(std::size_t from, std::uint16_t slot) {
    constexpr std::size_t kReach = 512;
    const std::size_t n = code_.size();
    ++stamp_;
    todo_.clear();
    todo_.push_back(from);
    std::size_t seen = 0;
    while (!todo_.empty()) {
      std::size_t p = todo_.back();
      todo_.pop_back();
      for (;;) {
        if (p >= n) break;  // the end of the frame
        if (mark_[p] == stamp_) break;
        mark_[p] = stamp_;
        if (++seen > kReach) return false;
        const Instr& in = code_[p];
        if (in.op == Opcode::LoadLocal && in.slot() == slot) return false;
        if (in.op == Opcode::StoreLocal && in.slot() == slot) break;
        if (in.op == Opcode::Return || in.op == Opcode::Halt) break;
        if (in.op == Opcode::Jump) {
          p = in.target();
          continue;
        }
        if (in.op == Opcode::JumpIfFalse || in.op == Opcode::JumpIfTrue || in.op == Opcode::TryBegin)
          todo_.push_back(in.target());
        ++p;
      }
    }
    return true;
  }

 private:
  const std::vector<Instr>& code_;
  std::vector<std::uint32_t> mark_;
  std::uint32_t stamp_ = 0;
  std::vector<std::size_t> todo_;
};

}  // namespace

namespace {

// The key of a map_get or map_contains_key read from its local, and the
// map's load before such a key where it copies (a load that moves lets the
// map go with the call, as it should). After the other shapes: a load
// before a call starts none of them.
void map_get_locals(std::span<const Instr> code, std::vector<Instr>& q, std::size_t nlocals,
                    const std::vector<std::uint8_t>& moves) {
  const std::size_t n = code.size();
  for (std::size_t p = 1; p < n; ++p)
    if (code[p].op == Opcode::BuiltinCall && (code[p].builtin() == kMapGet || code[p].builtin() == kMapContainsKey) &&
        code[p].argc() == 2 && q[p - 1].op == Opcode::LoadLocal && code[p - 1].slot() < nlocals)
      q[p - 1].op = quick_opcode(QuickOp::KeyLocal);
  for (std::size_t p = 2; p < n; ++p) {
    const bool call = q[p].op == quick_opcode(QuickOp::MapCall) &&
                      (code[p].builtin() == kMapGet || code[p].builtin() == kMapContainsKey);
    const bool take = q[p].op == quick_opcode(QuickOp::MapTake) && q[p].code != kTakeNested &&
                      q[p].word == code[p - 2].slot();
    if ((call || take) && q[p - 1].op == quick_opcode(QuickOp::KeyLocal) && q[p - 2].op == Opcode::LoadLocal &&
        code[p - 2].slot() < nlocals && moves[p - 2] == 2)
      q[p - 2].op = quick_opcode(QuickOp::MapLocal);
  }
}

// A map entry read and written back leaves the map in both modes, as a
// local's value read for the last time moves in both: the budget pays for
// the copies a run makes, and both modes must make the same.
void mark_map_takes(const ir::IRFunction& fn, std::vector<Instr>& q) {
  const std::vector<Instr>& code = fn.code;
  const std::size_t n = code.size();
  const std::size_t nlocals = fn.locals.size();
  std::vector<bool> targets;  // of any jump, filled on first need
  for (std::size_t p = 0; p < n; ++p) {
    const Instr& in = code[p];
    if (in.op == Opcode::BuiltinCall && in.builtin() == kMapGet && in.argc() == 2) {
      // `LoadLocal map; <key>; map_get` with a key of up to 8 instructions.
      for (std::size_t len = 1; len <= 8 && len < p; ++len) {
        const Instr& load = code[p - 1 - len];
        if (load.op != Opcode::LoadLocal || load.slot() >= nlocals) continue;
        const Instr* key = code.data() + (p - len);
        if (!pure_key(key, key + len, load.slot())) continue;
        if (targets.empty()) {
          targets.assign(n + 1, false);
          for (const Instr& j : code)
            if (is_jump(j.op) && j.target() <= n) targets[j.target()] = true;
        }
        if (written_back(fn, p, load.slot(), std::span(key, len), targets)) {
          q[p].op = quick_opcode(QuickOp::MapTake);
          q[p].word = load.slot();
        } else if (nested_write_back(fn, p - 1 - len, load.slot(), std::span(key, len), targets)) {
          q[p].op = quick_opcode(QuickOp::MapTake);
          q[p].word = load.slot();
          q[p].code = kTakeNested;
        }
        break;
      }
    }
  }
}

// `Add|Sub|Mul; StoreLocal d` -> <op>ST; the store stays in place for
// the way one by one.
void fuse_stores(std::span<const Instr> code, std::vector<Instr>& q, std::size_t nlocals) {
  for (std::size_t p = 0; p + 1 < code.size(); ++p) {
    QuickOp first;
    bool compare;
    if (q[p].op != code[p].op || !first_of(code[p].op, first, compare) || compare) continue;
    if (code[p + 1].op != Opcode::StoreLocal || code[p + 1].slot() >= nlocals) continue;
    q[p].op = static_cast<Opcode>(static_cast<std::uint8_t>(first) + 4);
    q[p].index = code[p + 1].slot();
  }
}

// A jump back to a loop head the dispatch can enter without a look at its
// opcode: a compare and jump on a local, or the IterNext of an `each`.
void fuse_loop_heads(std::span<const Instr> code, std::vector<Instr>& q) {
  static constexpr QuickOp kCompares[] = {QuickOp::LtKJ, QuickOp::GtKJ, QuickOp::LtEqKJ,
                                          QuickOp::GtEqKJ, QuickOp::EqKJ, QuickOp::NotEqKJ};
  for (std::size_t p = 0; p < code.size(); ++p) {
    if (q[p].op != quick_opcode(QuickOp::JumpBack)) continue;
    const std::size_t t = q[p].target();
    // The turn's cost, `pc - to` as the dispatch would take it, in `index`.
    if (t >= code.size() || p + 1 - t > 0xffff) continue;
    const auto fused = [&](Opcode op) {
      q[p].op = op;
      q[p].index = static_cast<std::uint16_t>(p + 1 - t);
    };
    if (q[t].op == Opcode::IterNext) {
      fused(quick_opcode(QuickOp::IterBack));
      continue;
    }
    for (const QuickOp first : kCompares) {
      const auto f = static_cast<std::uint8_t>(first);
      const auto head = static_cast<std::uint8_t>(q[t].op);
      if (head == f || head == f + kLocalY) fused(static_cast<Opcode>(head + 4));
    }
  }
}

// The key pushes of `Push k1; [v1]; ... Push kn; [vn]; MakeObject n` at
// `at`, first pair first, each value a plain expression; false for other code.
bool literal_keys(const ir::IRFunction& fn, std::size_t at, std::size_t n, std::size_t* keys) {
  const std::vector<Instr>& code = fn.code;
  std::size_t p = at;
  for (std::size_t i = n; i-- > 0;) {
    // Back over the value: the code that leaves one value more than it took.
    for (std::size_t need = 1; need != 0;) {
      if (p == 0) return false;
      std::size_t pops = 0, pushes = 0;
      if (!stack_effect(code[--p], pops, pushes)) return false;
      need = need - pushes + pops;
    }
    if (p == 0) return false;
    const Instr& k = code[--p];
    if (k.op != Opcode::Push || k.literal_kind() != ir::LiteralKind::Str || k.literal_text_index() >= fn.texts.size())
      return false;
    keys[i] = p;
  }
  return true;
}

// Object literals of distinct text keys: KeySlot at each key push,
// MakeObjectK with the keys' order at the MakeObject (see quicken.h).
void fuse_object_literals(const ir::IRFunction& fn, std::vector<Instr>& q) {
  const std::vector<Instr>& code = fn.code;
  std::vector<bool> targets;  // of any jump, filled on first need
  for (std::size_t at = 0; at < code.size(); ++at) {
    const std::size_t n = code[at].count();
    if (code[at].op != Opcode::MakeObject || q[at].op != Opcode::MakeObject || n == 0 || n > kObjectKeysMax) continue;
    std::size_t keys[kObjectKeysMax];
    if (!literal_keys(fn, at, n, keys)) continue;
    if (targets.empty()) {
      targets.assign(code.size() + 1, false);
      for (const Instr& j : code)
        if (is_jump(j.op) && j.target() <= code.size()) targets[j.target()] = true;
    }
    bool plain = true;
    for (std::size_t p = keys[0] + 1; p <= at && plain; ++p) plain = !targets[p];
    for (std::size_t i = 0; i < n && plain; ++i) plain = q[keys[i]].op == Opcode::Push;
    if (!plain) continue;
    const auto key = [&](std::size_t i) -> const std::string& { return fn.texts[code[keys[i]].literal_text_index()]; };
    std::size_t order[kObjectKeysMax];
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order, order + n, [&](std::size_t a, std::size_t b) { return key_before(key(a), key(b)); });
    bool distinct = true;
    for (std::size_t i = 1; i < n && distinct; ++i) distinct = key_before(key(order[i - 1]), key(order[i]));
    if (!distinct) continue;  // the first of two equal keys wins: the general way
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < n; ++i) packed |= std::uint64_t{order[i]} << (4 * i);
    for (std::size_t i = 0; i < n; ++i) q[keys[i]].op = quick_opcode(QuickOp::KeySlot);
    q[at].op = quick_opcode(QuickOp::MakeObjectK);
    q[at].word = packed;
  }
}

}  // namespace

std::vector<Instr> quicken(const ir::IRFunction& fn, bool superinstructions) {
  const std::vector<Instr>& code = fn.code;
  const std::size_t n = code.size();
  const std::size_t nlocals = fn.locals.size();
  std::vector<Instr> q;
  q.reserve(n + 1);
  q.assign(code.begin(), code.end());
  // Running off the end (or jumping past it) ends the frame: the dispatch
  // needs no test of the index.
  q.push_back(Instr::simple(quick_opcode(QuickOp::End)));
  // A jump past the end lands on that End: the loop's jumps need no clamp.
  for (std::size_t p = 0; p < n; ++p)
    if ((q[p].op == Opcode::Jump || q[p].op == Opcode::JumpIfFalse || q[p].op == Opcode::JumpIfTrue) &&
        q[p].target() > n)
      q[p].word = n;
  mark_map_takes(fn, q);
  // A local read for the last time before it is written again, or before
  // the frame ends, moves. Both modes decide alike: a move spares a copy
  // the budget would otherwise pay for.
  DeadAfter dead_after(fn);
  std::vector<std::uint8_t> moves(n, 0);
  for (std::size_t p = 0; p < n; ++p)
    if (code[p].op == Opcode::LoadLocal && code[p].slot() < nlocals) moves[p] = dead_after(p + 1, code[p].slot()) ? 1 : 2;
  const auto plain_loads = [&] {
    for (std::size_t p = 0; p < n; ++p)
      if (q[p].op == Opcode::LoadLocal && moves[p] != 0)
        q[p].op = quick_opcode(moves[p] == 1 ? QuickOp::LoadMove : QuickOp::LoadCopy);
  };
  if (!superinstructions) {
    plain_loads();
    return q;
  }
  for (std::size_t p = 0; p < n; ++p) {
    const Instr& in = code[p];
    if (q[p].op != in.op) continue;  // a MapTake
    if (in.op == Opcode::Jump && in.target() <= p) {
      q[p].op = quick_opcode(QuickOp::JumpBack);
      continue;
    }
    if (in.op == Opcode::MakeList && in.count() >= 1 && p + 2 < n && code[p + 1].op == Opcode::Push &&
        code[p + 1].literal_kind() == ir::LiteralKind::Str && code[p + 1].literal_text_index() < fn.texts.size() &&
        code[p + 2].op == Opcode::BuiltinCall && code[p + 2].builtin() == ir::kJoinId && code[p + 2].argc() == 2) {
      q[p].op = quick_opcode(QuickOp::JoinList);
      q[p].word = code[p + 1].word;
      continue;
    }
    if (in.op == Opcode::BuiltinCall && ((in.builtin() == kMapGet && in.argc() == 2) ||
                                         (in.builtin() == kMapContainsKey && in.argc() == 2) ||
                                         (in.builtin() == kMapPut && in.argc() == 3))) {
      q[p].op = quick_opcode(QuickOp::MapCall);
      continue;
    }
    if (in.op == Opcode::BuiltinCall && in.builtin() == kAppend && in.argc() == 2) {
      q[p].op = quick_opcode(QuickOp::Append);
      continue;
    }
    if (in.op == Opcode::BuiltinCall && in.argc() == 1)
      if (const stdlib::NumberFn f = stdlib::number_case(in.builtin())) {
        q[p].op = quick_opcode(QuickOp::NumberCall);
        q[p].word = reinterpret_cast<std::uintptr_t>(f);
        continue;
      }
    if (in.op == Opcode::Add && p + 1 < n && code[p + 1].op == Opcode::Return) {
      q[p].op = quick_opcode(QuickOp::AddReturn);
      continue;
    }
    if (in.op == Opcode::Push && in.literal_kind() != ir::LiteralKind::Str &&
        in.literal_kind() != ir::LiteralKind::Duration && p + 1 < n &&
        code[p + 1].op == Opcode::Return) {
      if (in.literal_kind() == ir::LiteralKind::Int) q[p] = Instr::push_float(static_cast<double>(in.literal_int()));
      q[p].op = quick_opcode(QuickOp::ReturnConst);
      continue;
    }
    if (in.op != Opcode::LoadLocal || in.slot() >= nlocals || p + 1 >= n) continue;
    const Instr& rhs = code[p + 1];
    if (rhs.op == Opcode::Return) {
      q[p].op = quick_opcode(QuickOp::ReturnLocal);
      continue;
    }
    if (p + 2 >= n) continue;
    if (p + 3 < n && rhs.op == Opcode::Push && rhs.literal_kind() == ir::LiteralKind::Null &&
        (code[p + 2].op == Opcode::Eq || code[p + 2].op == Opcode::NotEq) && code[p + 3].op == Opcode::JumpIfFalse) {
      q[p].op = quick_opcode(QuickOp::NullJump);
      q[p].code = static_cast<std::uint8_t>((code[p + 2].op == Opcode::Eq ? kNullEq : 0) |
                                            (moves[p] == 1 ? kNullLast : 0));
      continue;
    }
    if (rhs.op == Opcode::Push && rhs.literal_kind() == ir::LiteralKind::Str &&
        rhs.literal_text_index() < fn.texts.size() && code[p + 2].op == Opcode::GetField) {
      q[p].op = quick_opcode(QuickOp::FieldLocal);
      q[p].word = rhs.word;
      continue;
    }
    std::uint64_t y;
    bool local_y;
    if (rhs.op == Opcode::Push && rhs.literal_kind() == ir::LiteralKind::Float) {
      y = rhs.word;
      local_y = false;
    } else if (rhs.op == Opcode::Push && rhs.literal_kind() == ir::LiteralKind::Int) {
      y = std::bit_cast<std::uint64_t>(static_cast<double>(rhs.literal_int()));
      local_y = false;
    } else if (rhs.op == Opcode::LoadLocal && rhs.slot() < nlocals) {
      y = rhs.slot();
      local_y = true;
    } else {
      continue;
    }
    QuickOp first;
    bool compare;
    if (!first_of(code[p + 2].op, first, compare)) continue;
    auto sub = static_cast<std::uint8_t>(local_y ? kLocalY : 0);
    Instr& f = q[p];
    f.word = y;
    const Instr* next = p + 3 < n ? &code[p + 3] : nullptr;
    if (compare && next && next->op == Opcode::JumpIfFalse) {
      // The target stays on the JumpIfFalse, read from there.
    } else if (!compare && next && next->op == Opcode::StoreLocal && next->slot() < nlocals) {
      f.code = static_cast<std::uint8_t>(next->slot() & 0xff);
      f.argc_ = static_cast<std::uint8_t>(next->slot() >> 8);
    } else {
      sub = static_cast<std::uint8_t>(sub + kPushes);
    }
    f.op = static_cast<Opcode>(static_cast<std::uint8_t>(first) + sub);
  }
  map_get_locals(code, q, nlocals, moves);
  plain_loads();
  fuse_stores(code, q, nlocals);
  fuse_loop_heads(code, q);
  fuse_object_literals(fn, q);
  return q;
}

}  // namespace qorv::vm
