// The interpreter's state for a module: its globals and its procedures'
// frames, read once so a call reads them from one table.
#include "vm/interpreter_state.h"

#include <algorithm>

#include "vm/quicken.h"

namespace qorv::vm {

void InterpreterState::begin_module(const ir::IRModule& m, bool superinstructions) {
  // Assigned rather than resized, so no value of a module run earlier survives in a global.
  globals.assign(m.globals.size(), Value());
  module = &m;
  procs.clear();
  procs.reserve(m.procedures.size());
  proc_code.clear();
  proc_code.reserve(m.procedures.size());
  for (const auto& p : m.procedures) {
    proc_code.push_back(quicken(p, superinstructions));
    const bool plain = std::none_of(p.code.begin(), p.code.end(), [](const ir::Instr& in) {
      return in.op == ir::Opcode::TryBegin || in.op == ir::Opcode::TryEnd || in.op == ir::Opcode::BeginDo ||
             in.op == ir::Opcode::EndDo;
    });
    const bool stores = std::any_of(p.code.begin(), p.code.end(),
                                    [](const ir::Instr& in) { return in.op == ir::Opcode::StoreLocal; });
    // The frame keeps a bare pointer into the code just pushed to proc_code, so that code must
    // stay unchanged while procs is in use.
    CallFrame frame{&p, proc_code.back().data(), 0, 0, static_cast<std::uint32_t>(p.locals.size())};
    frame.handler_base = plain ? CallFrame::kNoTry : 0;
    frame.defined = true;
    frame.plain = plain;
    // pop_defined() drops a lean frame's locals without destroying them; a StoreLocal could leave
    // a value there that owns memory.
    frame.lean = plain && !stores;
    // Nine instructions cost 10 units. Arguments kept never outnumber the frame's local slots.
    procs.push_back(ProcEntry{frame, p.code.size() + 1,
                              static_cast<std::uint32_t>(std::min(p.params.size(), p.locals.size()))});
  }
}

}  // namespace qorv::vm
