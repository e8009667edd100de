#pragma once
// The compiled form of a playbook: a module of functions of stack code with
// module-wide tables of global and verb names.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "facts/facts.h"
#include "ir/instr.h"

namespace qorv::ir {

struct Null {
  friend constexpr bool operator==(Null, Null) { return true; }
};

// The literal of a Push, in this variant order: null, boolean, integer (a
// duration in seconds), float (every number literal), text.
using StackVal = std::variant<Null, bool, std::int64_t, double, std::string>;

struct ConstantPool {
  std::vector<StackVal> values;
  friend bool operator==(const ConstantPool&, const ConstantPool&) = default;
};

// Local names of a function in allocation order; a name's index is its slot.
struct LocalsTable {
  std::vector<std::string> names;

  // Appends without looking for an existing entry; returns the old length.
  std::uint16_t define(std::string name) {
    names.push_back(std::move(name));
    return static_cast<std::uint16_t>(names.size() - 1);
  }
};

struct IRFunction {
  std::string name;
  std::vector<std::string> params;  // only `define`d functions have any
  std::vector<Instr> code;
  std::vector<std::string> locals;  // parameters first, in order
  std::vector<std::string> texts;   // text literals of this function's Push
  // The check's intent: an index into the module's `intents`.
  std::optional<std::uint32_t> intent;

  IRFunction() = default;
  explicit IRFunction(std::string n) : name(std::move(n)) {}

  // A Push of the literal; a text goes into `texts`.
  Instr push(StackVal v);
  void emit_push(StackVal v) { code.push_back(push(std::move(v))); }
  // The literal a Push of this function carries.
  StackVal literal(const Instr& push) const;

  friend bool operator==(const IRFunction&, const IRFunction&) = default;
};

// An intent a check of the module is declared under, as the program declares
// it; the guard holds every action the check performs to it.
struct IntentLimits {
  std::string name;
  bool declared = false;  // false: the program has no intent of that name
  std::optional<std::uint64_t> max_targets;
  std::vector<std::string> allowed_actions;
  std::vector<std::string> prohibited_actions;
  friend bool operator==(const IntentLimits&, const IntentLimits&) = default;
};

struct IRModule {
  std::string name;
  std::vector<IRFunction> functions;  // run in order, one per `check` block
  ConstantPool constants;             // always empty: literals are inline
  std::vector<std::string> globals;
  std::vector<std::string> verbs;
  // `define`d functions, addressed by CallDefined; never run as checks.
  std::vector<IRFunction> procedures;
  std::vector<IntentLimits> intents;  // named by the checks, each once
  // What the source fixes of each action's arguments, one byte an argument
  // (facts::form), for facts::classify; a DomainCall's word is its index + 1
  // (0: none fixed, every argument an expression).
  std::vector<std::string> forms;


  friend bool operator==(const IRModule&, const IRModule&) = default;
};

// What the operand widths can address; the compiler refuses programs beyond
// them rather than wrap an index or cut a count.
inline constexpr std::size_t kMaxNames = 65'536;     // globals, verbs, procedures of a module; locals of a function
inline constexpr std::size_t kMaxArgs = 255;         // arguments of one call or action
inline constexpr std::size_t kMaxElements = 65'535;  // elements of one list, object or interpolated text

// Module codes are the facts table's (facts/facts.h): 0 "aws" .. 22 "fs"
// with an adapter each, the rest with the default answers.
inline constexpr std::size_t kModuleCount = facts::kModuleCount;
inline constexpr std::uint8_t kUnknownModule = facts::kUnknownModule;
// Module name of a DomainCall module code; "unknown" past the table.
std::string_view module_name(std::uint8_t code);

}  // namespace qorv::ir
