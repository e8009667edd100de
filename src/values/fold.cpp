#include "values/fold.h"

#include "values/builtin_policy.h"
#include "values/stdlib.h"

namespace qorv::vm {

bool changes_files(std::uint16_t builtin) { return builtin_effect(builtin) != nullptr; }

std::optional<Value> fold_builtin(std::uint16_t builtin, std::span<const Value> args, std::uint64_t allowance,
                                  std::uint64_t& paid) {
  thread_local stdlib::Context silent = [] {
    stdlib::Context ctx;
    ctx.out = [](std::string_view) {};
    ctx.clock_ms = [] { return std::int64_t{0}; };
    return ctx;
  }();
  // Charged as the machine charges a call, for its arguments before it runs
  // and for its result after; a call the allowance cannot pay does not run.
  // What a builtin pays as it goes is left out: a regular expression paces
  // itself by the clock, and a reading gives the same answer every time.
  silent.charged = 0;
  silent.allowance = allowance;
  std::optional<Value> out;
  if (stdlib::charge_args(builtin, args, silent)) {
    const std::uint64_t before = silent.charged;
    silent.allowance = ~std::uint64_t{0};
    out = stdlib::dispatch(builtin, args, silent);
    silent.charged = before;
    stdlib::charge_result(builtin, *out, silent);
    if (silent.charged > allowance) out.reset();
  }
  paid = silent.charged;
  return out;
}

}  // namespace qorv::vm
