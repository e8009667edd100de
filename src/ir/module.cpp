#include "ir/module.h"

#include <array>
#include <string_view>

namespace qorv::ir {

namespace {

constexpr std::array<std::string_view, kOpcodeCount> kOpcodeNames = {
#define QORV_OPCODE(name) #name,
#include "ir/opcodes.def"
#undef QORV_OPCODE
};

// Codes 0..22 have adapters of their own; the modules from 23 on take the
// default answers but keep their names in the guard, intents and evidence.
constexpr std::array<std::string_view, kModuleCount> kModuleNames = {
    "aws",   "azure", "gcloud", "firewall", "edr",     "iam",   "docker", "kube",
    "linux", "github", "gitlab", "dns",     "http",    "ssl",   "ssh",    "crypto",
    "threat", "malware", "yara", "pqc",     "nginx",   "apache", "fs",    "helm",
    "feed",  "ycf",   "quiltar", "veltrix", "nerith",  "ostrel", "sbom",   "webhook",
    "pager", "ticket",
};

}  // namespace

std::string_view opcode_name(Opcode op) {
  const auto i = static_cast<std::size_t>(op);
  return i < kOpcodeNames.size() ? kOpcodeNames[i] : std::string_view("?");
}

std::string_view module_name(std::uint8_t code) {
  return code < kModuleNames.size() ? kModuleNames[code] : std::string_view("unknown");
}

Instr IRFunction::push(StackVal v) {
  struct Visitor {
    IRFunction& fn;
    Instr operator()(Null) const { return Instr::push_null(); }
    Instr operator()(bool b) const { return Instr::push_bool(b); }
    Instr operator()(std::int64_t i) const { return Instr::push_int(i); }
    Instr operator()(double d) const { return Instr::push_float(d); }
    Instr operator()(std::string& s) const {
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
    case LiteralKind::Int: return push.literal_int();
    case LiteralKind::Float: return push.literal_float();
    case LiteralKind::Str: {
      const auto i = push.literal_text_index();
      return i < texts.size() ? StackVal(texts[i]) : StackVal(Null{});
    }
  }
  return Null{};
}

}  // namespace qorv::ir
