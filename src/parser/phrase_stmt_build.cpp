// Phrase statements of the work around a software project: the build tool
// and packages ("cargo"), plugins, containers ("docker"), remote execution
// and synchronisation, running a model, and source control ("git").
#include <array>

#include "parser/phrase_stmt_forms.h"

namespace qorv::parser {
namespace {

using namespace forms;
using enum Shape;

// `docker` arrives as a keyword and matches by its word. `build` and
// `clean` have a form for every continuation; every other first word needs
// its second word and otherwise falls back to an expression.
constexpr auto kBuildForms = std::to_array<Form>({
    // build tool and packages
    {"build", "docker", Domain, "docker", "build"},
    {"build", "debug|project", Domain, "cargo", "build"},
    {"build", "+release|target", Domain, "cargo", "build"},
    {"build", "", Domain, "cargo", "build"},
    {"clean", "[project]", Domain, "cargo", "clean"},
    {"init", "package", Domain, "cargo", "init"},
    {"doc", "cargo", Domain, "cargo", "doc"},
    {"install", "plugin", Domain, "plugin", "install"},
    {"uninstall", "package", Domain, "cargo", "uninstall"},
    {"vendor", "package", Domain, "cargo", "vendor"},
    {"publish", "cargo|package", Domain, "cargo", "publish"},
    // containers, remote execution, synchronisation and models
    {"run", "docker", Domain, "docker", "run"},
    {"run", "remote", Domain, "remote", "exec"},
    {"run", "model", Agent, "", "run"},
    {"exec", "docker", Domain, "docker", "exec"},
    {"sync", "remote", Domain, "remote", "sync"},
    {"sync", "copy|delta|mirror", Domain, "sync", second_word},
    // source control: the verb is the first word
    {"tag", "git", Domain, "git", first_word},
    {"log", "git", Domain, "git", first_word},
    {"push", "git", Domain, "git", first_word},
    {"pull", "git", Domain, "git", first_word},
    {"diff", "git", Domain, "git", first_word},
    {"clone", "git", Domain, "git", first_word},
    {"fetch", "git", Domain, "git", first_word},
    {"stash", "git", Domain, "git", first_word},
    {"commit", "git", Domain, "git", first_word},
    {"branch", "git", Domain, "git", first_word},
    {"rebase", "git", Domain, "git", first_word},
    {"status", "git", Domain, "git", first_word},
    {"remote", "git", Domain, "git", first_word},
    {"checkout", "git", Domain, "git", first_word},
});

// A word the phrase can do without must stand on the phrase's line.
constexpr auto kBuildEntries = FormTable<kBuildForms, SpareWords::PhraseLine>::entries();

}  // namespace

std::span<const PhraseStmtEntry> build_phrase_stmts() { return kBuildEntries; }
std::span<const forms::Form> forms::build_phrase_stmts_forms() { return kBuildForms; }

}  // namespace qorv::parser
