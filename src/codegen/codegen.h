#pragma once
// Syntax tree to stack IR: every `check` block becomes one function of the
// module, run in order; every `define` becomes a procedure that calls reach
// through CallDefined. Pure: compiling the same program twice gives equal
// modules.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "ast/ast.h"
#include "codegen/error.h"
#include "ir/module.h"

namespace qorv::codegen {

// A program that needs more names, arguments or elements than the IR can
// address is a CodegenError (Kind::Limit), never a module with wrapped
// indexes.
std::expected<ir::IRModule, CodegenError> compile(const ast::Program& program);
// The limits compile() meets, found one top-level item at a time for a
// reader that never holds the whole program (`guard` reads so): the same
// errors with the same texts, the module's globals and functions counted
// over the items. Only the verb table is left to compile(): a call of a
// function defined further down is no verb of the module.
class ItemLimits {
 public:
  ItemLimits();
  ~ItemLimits();
  ItemLimits(const ItemLimits&) = delete;
  ItemLimits& operator=(const ItemLimits&) = delete;
  // The first limit met by the items added so far.
  const std::optional<CodegenError>& add(const ast::TopLevelItem& item);
  const std::optional<CodegenError>& error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lowering tables.
// DomainCall module code of a module word (255 for words of no module).
std::uint8_t module_code(const ast::DomainModule& m);
// Alert level: critical 3, high 2, medium 1, low and warning 0.
std::uint8_t alert_level(ast::Severity s);
// Notify channel: slack 0, teams 1, email 2, pager 3, webhook and any other 4.
std::uint8_t notify_channel(const ast::NotifyPlatform& p);
// Verb word of an agent action ("extract_ioc"; a custom verb's own word).
std::string_view nerith_verb_word(const ast::NerithVerb& v);

}  // namespace qorv::codegen
