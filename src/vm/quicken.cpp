#include "vm/quicken.h"

#include <bit>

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
    default: return false;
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
  if (!superinstructions) return q;
  for (std::size_t p = 0; p < n; ++p) {
    const Instr& in = code[p];
    if (in.op == Opcode::Jump && in.target() <= p) {
      q[p].op = quick_opcode(QuickOp::JumpBack);
      continue;
    }
    if (in.op != Opcode::LoadLocal || in.slot() >= nlocals || p + 1 >= n) continue;
    const Instr& rhs = code[p + 1];
    if (rhs.op == Opcode::Return) {
      q[p].op = quick_opcode(QuickOp::ReturnLocal);
      continue;
    }
    if (p + 2 >= n) continue;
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
  return q;
}

}  // namespace qorv::vm
