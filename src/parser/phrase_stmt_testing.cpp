// Phrase statements of testing, assertions and observability: test and lint
// runs, mocks and assertions, logging at fixed levels, tracing, metrics,
// health checks and profiling. All are rows of one table.
#include <array>

#include "parser/phrase_stmt_forms.h"

namespace qorv::parser {
namespace {

using namespace forms;
using enum Shape;

constexpr auto kTestingForms = std::to_array<Form>({
    // testing and assertions
    {"test", "cargo", Domain, "cargo", "test"},
    {"lint", "cargo", Domain, "cargo", "clippy"},
    {"mock", "test", Domain, "test", "mock"},
    {"stub", "test", Domain, "test", "stub"},
    {"fixture", "test", Domain, "test", "fixture"},
    {"coverage", "test", Domain, "test", "coverage"},
    {"bench", "test", Domain, "test", "benchmark"},
    {"fail", "test", Domain, "test", "fail"},
    {"equal", "test", Domain, "test", "assert_eq"},
    {"cross", "build", Domain, "cross", "build"},
    {"should", "never happen", Stop, "", ""},
    // logging and tracing
    {"info", "log", Domain, "tracing", "info"},
    {"warn", "log", Domain, "tracing", "warn"},
    {"debug", "log", Domain, "tracing", "debug"},
    {"error", "log", Domain, "tracing", "error"},
    {"fatal", "log", Domain, "tracing", "critical"},
    {"start", "trace", Domain, "tracing", "span_start"},
    {"trace", "debug", Domain, "debug", "trace"},
    {"stack", "debug", Domain, "debug", "backtrace"},
    // metrics, health and profiling
    {"count", "metric", Domain, "metrics", "counter"},
    {"gauge", "metric", Domain, "metrics", "gauge"},
    {"histogram", "metric", Domain, "metrics", "histogram"},
    {"health", "check", Domain, "health", "check"},
    {"ready", "check", Domain, "health", "readiness"},
    {"memory", "profile", Domain, "profiler", "memory"},
});

constexpr auto kTestingEntries = FormTable<kTestingForms>::entries();

}  // namespace

std::span<const PhraseStmtEntry> testing_phrase_stmts() { return kTestingEntries; }
std::span<const forms::Form> forms::testing_phrase_stmts_forms() { return kTestingForms; }

}  // namespace qorv::parser
