/*
 * Converts literals to Push instructions and back, keeping text in the function's own `texts` and
 * only its index in the instruction, and names opcodes and module codes.
 */
#include "ir/module.h"

#include <array>
#include <string_view>

#include "facts/facts.h"

namespace qorv::ir {

namespace {

// Indexed by an opcode's numeric value, so the order in opcodes.def must match the enum's.
constexpr std::array<std::string_view, kOpcodeCount> kOpcodeNames = {
#define QORV_OPCODE(name) #name,
#include "ir/opcodes.def"
#undef QORV_OPCODE
};

}  // namespace

std::string_view opcode_name(Opcode op) {
  const auto i = static_cast<std::size_t>(op);
  return i < kOpcodeNames.size() ? kOpcodeNames[i] : std::string_view("?");
}

std::string_view module_name(std::uint8_t code) { return facts::module_name(code); }

Instr IRFunction::push(StackVal v) {
  struct Visitor {
    IRFunction& fn;
    Instr operator()(Null) const { return Instr::push_null(); }
    Instr operator()(bool b) const { return Instr::push_bool(b); }
    Instr operator()(std::int64_t i) const { return Instr::push_int(i); }
    Instr operator()(double d) const { return Instr::push_float(d); }
    Instr operator()(std::string& s) const {
      // Appended without looking for an equal text: pushing "a" twice into an empty table yields
      // indexes 0 and 1.
      fn.texts.push_back(std::move(s));
      return Instr::push_text_index(fn.texts.size() - 1);
    }
  };
  return std::visit(Visitor{*this}, v);
}

StackVal IRFunction::literal(const Instr& push) const {
  switch (push.literal_kind()) {
    case LiteralKind::Null: return Null{};
    case LiteralKind::Bool: return push.literal_bool();
    case LiteralKind::Int:
    case LiteralKind::Duration: return push.literal_int();  // seconds
    case LiteralKind::Float: return push.literal_float();
    case LiteralKind::Str: {
      const auto i = push.literal_text_index();
      // An index is meaningful only in the function that made it; one past the end reads as null.
      return i < texts.size() ? StackVal(texts[i]) : StackVal(Null{});
    }
  }
  return Null{};
}

}  // namespace qorv::ir
