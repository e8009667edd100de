/*
 * Runs a builtin with its printed lines dropped and its clock fixed at 0; fold_builtin does not
 * itself consult changes_files.
 */
#include "vm/fold.h"

#include "vm/builtin_policy.h"
#include "vm/stdlib.h"

namespace qorv::vm {

bool changes_files(std::uint16_t builtin) { return builtin_effect(builtin) != nullptr; }

Value fold_builtin(std::uint16_t builtin, std::span<const Value> args) {
  // Built once per thread, on that thread's first call, then reused.
  thread_local const stdlib::Context silent = [] {
    stdlib::Context ctx;
    ctx.out = [](std::string_view) {};
    ctx.clock_ms = [] { return std::int64_t{0}; };
    return ctx;
  }();
  return stdlib::dispatch(builtin, args, silent);
}

}  // namespace qorv::vm
