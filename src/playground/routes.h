#pragma once
// The compiler-stage routes and the run route, as plain functions of the
// posted source (the router wraps them with the body reading).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "frontend/frontend.h"
#include "net/http.h"
#include "playground/api.h"
#include "vm/guard_memory.h"

namespace qorv::playground {

net::Response tokens(std::string_view source);
net::Response ast(std::string_view source);
net::Response fmt(std::string_view source);
// What every posted playbook is held to: the rules of the project the
// playground started in (its analysis, intent and exclusion settings, none
// outside one), and what one run may take. A run that stays within both
// bounds answers as if there were none.
struct RunLimits {
  frontend::Rules rules;
  std::uint64_t instructions = 20'000'000;  // budget units, about 50 ns each
  std::size_t output_bytes = kReplyLimit;   // everything the reply carries
  std::size_t memory_bytes = std::size_t{256} << 20;
  std::chrono::milliseconds time{5'000};
  // What every run and every piece of front-end work of the server may hold
  // together (its ceiling); none: each bounded by memory_bytes alone.
  std::shared_ptr<vm::MemoryPool> pool;
};

// Work on a posted source (lexing, parsing, checking, formatting, dumping,
// and the front end of a run) held to the run's bounds: its allocations
// count against memory_bytes and the pool, and end it (by std::bad_alloc)
// once `stop` is raised or the time bound passes. A bound it met is the
// answer, 422 with the bound's text ("time limit of 5 s exceeded", "memory
// limit of 256 MiB exceeded"), or what `met` makes of that text.
net::Response bounded(const RunLimits& limits, const std::atomic<int>* stop,
                      const std::function<net::Response()>& work,
                      const std::function<net::Response(std::string)>& met = {});
// The run route's record of a bound met before the run began.
net::Response run_bound_met(std::string text);

net::Response guard(std::string_view source, const RunLimits& limits);
net::Response compile(std::string_view source, const RunLimits& limits);
// The label a finding's text carries in the replies ("Lex error: ", ...).
std::string_view finding_prefix(frontend::Stage stage);

// `stop`: raised when the client goes away or the server stops.
RunResponse run_source(std::string_view source, const RunLimits& limits, const std::atomic<int>* stop = nullptr);
net::Response run(std::string_view source, const RunLimits& limits, const std::atomic<int>* stop = nullptr);

}  // namespace qorv::playground
