#pragma once
// The compiler-stage routes and the run route, as plain functions of the
// posted source (the router wraps them with the body reading).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frontend/frontend.h"
#include "net/http.h"
#include "playground/api.h"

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
};

net::Response guard(std::string_view source, const RunLimits& limits);
net::Response compile(std::string_view source, const RunLimits& limits);
// The label a finding's text carries in the replies ("Lex error: ", ...).
std::string_view finding_prefix(frontend::Stage stage);

// `stop`: raised when the client goes away or the server stops.
RunResponse run_source(std::string_view source, const RunLimits& limits, const std::atomic<int>* stop = nullptr);
net::Response run(std::string_view source, const RunLimits& limits, const std::atomic<int>* stop = nullptr);

}  // namespace qorv::playground
