// The guard's dispatch loop and its `each` loop over domain actions.
// Side by side with Lua: bench/vm/while_loop.lua (see run_lua_side_by_side.sh).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "codegen/codegen.h"
#include "parser/parser.h"
#include "vm/guard.h"

namespace {

using namespace qorv;

ir::IRModule compile_source(std::string_view src) {
  auto program = parser::parse_source(src);
  if (!program) throw std::runtime_error(program.error().message());
  auto m = codegen::compile(*program);
  if (!m) throw std::runtime_error(m.error().message());
  return std::move(*m);
}

vm::GuardOptions quiet() {
  vm::GuardOptions o;
  o.out = [](std::string_view) {};
  return o;
}

// A while loop of 10 million steps adding to a variable.
void BM_WhileLoop10M(benchmark::State& state) {
  const auto m = compile_source(R"(
check count
  set i = 0
  while i < 10000000
    change i = i + 1
  end
end
)");
  for (auto _ : state) {
    vm::Guard g(quiet());
    auto out = g.execute_module(m);
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WhileLoop10M)->Unit(benchmark::kMillisecond);

// `each ip in ips do firewall block ip end end` over n addresses: every step
// calls the adapter and records evidence (entry, chain link, record).
void BM_EachDomainAction(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<vm::Value> ips;
  ips.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    ips.emplace_back("10." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) + "." +
                     std::to_string(i & 255));
  const vm::Value list = vm::Value::list(std::move(ips));

  using ir::Instr;
  using ir::Opcode;
  ir::IRFunction f("each");
  f.locals = {"ip"};
  f.code = {Instr::simple(Opcode::IterStart),
            Instr::simple(Opcode::IterNext),
            Instr::with_target(Opcode::JumpIfFalse, 10),
            Instr::with_index(Opcode::StoreLocal, 0),
            Instr::simple(Opcode::BeginDo),
            Instr::with_index(Opcode::LoadLocal, 0),
            Instr::domain_call(0, 3, 1),
            Instr::simple(Opcode::Pop),
            Instr::simple(Opcode::EndDo),
            Instr::with_target(Opcode::Jump, 1),
            Instr::simple(Opcode::IterEnd),
            Instr::simple(Opcode::Pop)};
  ir::IRModule m;
  m.verbs = {"block"};
  for (auto _ : state) {
    vm::Guard g(quiet());
    g.begin_module(m);
    (void)g.stack_push(list);
    auto r = g.execute_function(f);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(g.evidence().size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EachDomainAction)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
