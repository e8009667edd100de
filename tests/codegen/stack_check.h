#pragma once
// Walks every path of a function's code and checks the operand stack's
// height: never below zero, the same wherever two paths meet. Stack effects
// are written here from the instruction contracts, not taken from the
// compiler.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ir/module.h"

namespace qorv::codegen::testing {

struct StackReport {
  std::string error;                 // empty when consistent
  std::vector<long> return_heights;  // height at each Return reached
  std::vector<long> halt_heights;
  std::optional<long> end_height;    // height when running off the end
};

inline StackReport check_stack(const ir::IRFunction& fn) {
  using ir::Opcode;
  StackReport r;
  const std::size_t n = fn.code.size();
  std::vector<std::optional<long>> at(n + 1);
  std::vector<std::size_t> work;
  auto flow = [&](std::size_t to, long h, std::size_t from) {
    if (h < 0 && r.error.empty()) r.error = "negative height after " + std::to_string(from);
    if (to > n) {
      if (r.error.empty()) r.error = "jump past the end at " + std::to_string(from);
      return;
    }
    if (!at[to]) {
      at[to] = h;
      work.push_back(to);
    } else if (*at[to] != h && r.error.empty()) {
      r.error = "heights " + std::to_string(*at[to]) + " and " + std::to_string(h) +
                " meet at " + std::to_string(to);
    }
  };
  flow(0, 0, 0);
  while (!work.empty()) {
    const auto pc = work.back();
    work.pop_back();
    const long h = *at[pc];
    if (pc == n) {
      r.end_height = h;
      continue;
    }
    const auto& in = fn.code[pc];
    switch (in.op) {
      case Opcode::Push: case Opcode::Dup: case Opcode::LoadLocal: case Opcode::LoadGlobal:
      case Opcode::Now: case Opcode::PushChar: case Opcode::Call: case Opcode::NerithCall:
        flow(pc + 1, h + 1, pc);
        break;
      case Opcode::Pop: case Opcode::StoreLocal: case Opcode::StoreGlobal: case Opcode::Alert:
      case Opcode::Notify: case Opcode::RecordEvidence: case Opcode::AnchorEvidence:
      case Opcode::Audit: case Opcode::GetField:
      case Opcode::Add: case Opcode::Sub: case Opcode::Mul: case Opcode::Div: case Opcode::Gt:
      case Opcode::Lt: case Opcode::GtEq: case Opcode::LtEq: case Opcode::Eq: case Opcode::NotEq:
      case Opcode::And: case Opcode::Or:
        flow(pc + 1, h - 1, pc);
        break;
      case Opcode::Export: case Opcode::SetField:
        flow(pc + 1, h - 2, pc);
        break;
      case Opcode::Not: case Opcode::Neg: case Opcode::HashValue: case Opcode::BeginDo:
      case Opcode::EndDo: case Opcode::KineticCheck: case Opcode::EvidenceBegin:
      case Opcode::IterStart: case Opcode::IterEnd: case Opcode::TryEnd:
        flow(pc + 1, h, pc);
        break;
      case Opcode::MakeList:
        flow(pc + 1, h - in.count() + 1, pc);
        break;
      case Opcode::MakeObject:
        flow(pc + 1, h - 2 * in.count() + 1, pc);
        break;
      case Opcode::DomainCall: case Opcode::BuiltinCall: case Opcode::CallDefined:
        flow(pc + 1, h - in.argc() + 1, pc);
        break;
      case Opcode::Jump:
        flow(in.target(), h, pc);
        break;
      case Opcode::JumpIfTrue:
      case Opcode::JumpIfFalse:
        // After IterNext: an element taken leaves rest and element, the end
        // of the list leaves one null.
        if (pc > 0 && fn.code[pc - 1].op == Opcode::IterNext) {
          flow(pc + 1, h - 1, pc);
          flow(in.target(), h - 2, pc);
        } else {
          flow(pc + 1, h - 1, pc);
          flow(in.target(), h - 1, pc);
        }
        break;
      case Opcode::IterNext:
        flow(pc + 1, h + 2, pc);
        break;
      case Opcode::TryBegin:
        flow(pc + 1, h, pc);
        flow(in.target(), h + 1, pc);  // the error's text
        break;
      case Opcode::Return:
        r.return_heights.push_back(h);
        break;
      case Opcode::Halt:
        r.halt_heights.push_back(h);
        break;
    }
  }
  return r;
}

}  // namespace qorv::codegen::testing
