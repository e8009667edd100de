// Everything `guard` and `run` do to a parsed program before it runs: the
// analysis passes, the reading of what the source fixes, the intent check
// and the compiler. None may crash, every
// finding renders, the passes agree with each other, and compiled code only
// refers to slots, texts, verbs, procedures and places that exist.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codegen/codegen.h"
#include "intent/validator.h"
#include "ir/listing.h"
#include "parser/parser.h"
#include "sema/checker.h"
#include "support/utf8.h"
#include "analysis/static_reading.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// Finding texts reach terminals and JSON: they must be valid UTF-8.
void require_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = qorv::support::decode_utf8(s, i);
    require(d.valid);
    i += d.length;
  }
}

bool is_jump(qorv::ir::Opcode op) {
  using qorv::ir::Opcode;
  return op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::JumpIfTrue || op == Opcode::TryBegin;
}

void check_function(const qorv::ir::IRModule& m, const qorv::ir::IRFunction& f) {
  using qorv::ir::Opcode;
  const std::size_t n = f.code.size();
  for (const auto& in : f.code) {
    if (is_jump(in.op)) require(in.target() <= n);
    switch (in.op) {
      case Opcode::LoadLocal:
      case Opcode::StoreLocal: require(in.slot() < f.locals.size()); break;
      case Opcode::LoadGlobal:
      case Opcode::StoreGlobal: require(in.slot() < m.globals.size()); break;
      case Opcode::DomainCall: require(in.verb() < m.verbs.size()); break;
      case Opcode::CallDefined: require(in.procedure() < m.procedures.size()); break;
      case Opcode::Push:
        if (in.literal_kind() == qorv::ir::LiteralKind::Str) require(in.literal_text_index() < f.texts.size());
        break;
      default: break;
    }
  }
  require(f.params.size() <= f.locals.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  auto program = qorv::parser::parse_source(source);
  if (!program) return 0;

  const auto report = qorv::sema::SemanticAnalyzer{}.analyze(*program);
  for (const auto& e : report.errors) require_utf8(e.message());
  for (const auto& w : report.warnings) require_utf8(w.message());
  // `run`'s check reports exactly the analyser's errors.
  const auto checked = qorv::sema::analyse(*program);
  require(checked.has_value() == report.errors.empty());
  if (!checked) require(checked.error() == report.errors);

  // The reading of the source ends (bounded) and reads a text literal
  // written as an action's argument as itself.
  const auto reading = qorv::analysis::read_statically(*program);
  for (const auto& a : reading.arguments) {
    const auto* lit = std::get_if<qorv::ast::Literal>(&a.arg->kind);
    const auto* str = lit ? std::get_if<qorv::ast::lit::Str>(lit) : nullptr;
    if (!str) continue;
    bool found = false;
    for (const auto& v : a.values) found |= v.text() && *v.text() == str->value;
    require(found);
  }
  for (const auto& c : reading.file_calls) require(c.args.size() == c.call->args.size());

  if (auto intents = qorv::intent::validate(*program); !intents) {
    require(!intents.error().empty());
    for (const auto& e : intents.error()) require_utf8(e.message());
  }

  auto module = qorv::codegen::compile(*program);
  if (!module) {
    require_utf8(module.error().message());
    return 0;
  }
  for (const auto& f : module->functions) check_function(*module, f);
  for (const auto& f : module->procedures) check_function(*module, f);
  (void)qorv::ir::listing(*module);
  // The compiler is a pure function of the tree.
  auto again = qorv::codegen::compile(*program);
  require(again && *again == *module);
  return 0;
}
