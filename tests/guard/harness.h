#pragma once
// Small helpers for running hand-built and compiled modules on a guard whose
// output goes to a buffer and whose clock is fixed.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/codegen.h"
#include "ir/instr.h"
#include "ir/module.h"
#include "parser/parser.h"
#include "vm/guard.h"

namespace qorv::vm::testing {

using ir::Instr;
using ir::Opcode;

// 2024-01-02T03:04:05.678Z
inline evidence::Timestamp fixed_time() {
  return evidence::Timestamp(std::chrono::milliseconds(1704164645678));
}
inline constexpr std::uint64_t kFixedMs = 1704164645678;

struct Rig {
  std::vector<std::string> lines;  // everything the guard printed
  Guard guard;

  explicit Rig(std::optional<GuardConfig> config = std::nullopt)
      : guard(make(config, lines)) {}

  static Guard make(const std::optional<GuardConfig>& config, std::vector<std::string>& lines) {
    GuardOptions o;
    o.out = [&lines](std::string_view l) { lines.emplace_back(l); };
    o.clock = fixed_time;
    return config ? Guard::with_config(*config, std::move(o)) : Guard(std::move(o));
  }
};

inline Instr op(Opcode o) { return Instr::simple(o); }
inline Instr idx(Opcode o, std::uint16_t i) { return Instr::with_index(o, i); }
inline Instr jump(Opcode o, std::size_t t) { return Instr::with_target(o, t); }

// A function from code; texts pushed with text() go into its side table.
struct Fn {
  ir::IRFunction f{"f"};
  explicit Fn(std::size_t locals = 0) { f.locals.assign(locals, "l"); }
  Fn& operator<<(Instr in) {
    f.code.push_back(in);
    return *this;
  }
  Fn& num(double d) {
    f.emit_push(d);
    return *this;
  }
  Fn& text(std::string s) {
    f.emit_push(std::move(s));
    return *this;
  }
};

inline ir::IRModule module_of(std::vector<ir::IRFunction> fns, std::vector<std::string> verbs = {},
                              std::size_t globals = 0) {
  ir::IRModule m;
  m.name = "t";
  m.functions = std::move(fns);
  m.verbs = std::move(verbs);
  m.globals.assign(globals, "g");
  // Form 1: a first argument written as the marker word `ip` (see marked_call).
  m.forms = {std::string(1, static_cast<char>(facts::form::kMarker + static_cast<int>(facts::TargetKind::Address)))};
  return m;
}

inline ir::IRModule compile_source(std::string_view source) {
  auto program = parser::parse_source(source);
  if (!program) throw std::runtime_error("parse: " + program.error().message());
  auto m = codegen::compile(*program);
  if (!m) throw std::runtime_error("compile: " + m.error().message());
  return std::move(*m);
}

}  // namespace qorv::vm::testing
