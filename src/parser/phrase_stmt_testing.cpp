// Phrase statements of testing, assertions and observability: test and lint
// runs, mocks and assertions, logging at fixed levels, tracing, metrics,
// health checks and profiling. All are rows of one table.
#include "parser/phrase_stmt.h"
#include "parser/phrase_stmt_word_forms.h"

namespace qorv::parser {
namespace {

using word_forms::Second;
using word_forms::Shape;
using word_forms::WordForm;

constexpr auto R = Second::Required;
constexpr auto D = Shape::Domain;

// first, rule, second, third, shape, module, verb
constexpr std::array kTestingForms = {
    // testing and assertions
    WordForm{"test", R, "cargo", "", D, "cargo", "test"},
    WordForm{"lint", R, "cargo", "", D, "cargo", "clippy"},
    WordForm{"mock", R, "test", "", D, "test", "mock"},
    WordForm{"stub", R, "test", "", D, "test", "stub"},
    WordForm{"fixture", R, "test", "", D, "test", "fixture"},
    WordForm{"coverage", R, "test", "", D, "test", "coverage"},
    WordForm{"bench", R, "test", "", D, "test", "benchmark"},
    WordForm{"fail", R, "test", "", D, "test", "fail"},
    WordForm{"equal", R, "test", "", D, "test", "assert_eq"},
    WordForm{"cross", R, "build", "", D, "cross", "build"},
    WordForm{"should", R, "never", "happen", Shape::Stop, "", ""},
    // logging and tracing
    WordForm{"info", R, "log", "", D, "tracing", "info"},
    WordForm{"warn", R, "log", "", D, "tracing", "warn"},
    WordForm{"debug", R, "log", "", D, "tracing", "debug"},
    WordForm{"error", R, "log", "", D, "tracing", "error"},
    WordForm{"fatal", R, "log", "", D, "tracing", "critical"},
    WordForm{"start", R, "trace", "", D, "tracing", "span_start"},
    WordForm{"trace", R, "debug", "", D, "debug", "trace"},
    WordForm{"stack", R, "debug", "", D, "debug", "backtrace"},
    // metrics, health and profiling
    WordForm{"count", R, "metric", "", D, "metrics", "counter"},
    WordForm{"gauge", R, "metric", "", D, "metrics", "gauge"},
    WordForm{"histogram", R, "metric", "", D, "metrics", "histogram"},
    WordForm{"health", R, "check", "", D, "health", "check"},
    WordForm{"ready", R, "check", "", D, "health", "readiness"},
    WordForm{"memory", R, "profile", "", D, "profiler", "memory"},
};

constexpr auto kEntries = word_forms::word_form_entries<kTestingForms>();

}  // namespace

std::span<const PhraseStmtEntry> testing_phrase_stmts() { return kEntries; }

}  // namespace qorv::parser
