// Phrase statements of the work around a software project: the build tool
// and packages ("cargo"), plugins, containers ("docker"), remote execution
// and synchronisation, running a model, and source control ("git").
#include <array>

#include "parser/phrase_stmt_interface_forms.h"

namespace qorv::parser {
namespace {

using namespace interface_forms;
using enum Shape;
using enum VerbFrom;

// `docker` arrives as a keyword and matches by its word. `build` and
// `clean` have a form for every continuation; every other first word needs
// its second word and otherwise falls back to an expression.
constexpr auto kForms = std::to_array<Form>({
    // build tool and packages
    {"build", choice("docker"), none, Domain, "docker", Fixed, "build"},
    {"build", choice("debug project"), none, Domain, "cargo", Fixed, "build"},
    {"build", choice_in("release target"), none, Domain, "cargo", Fixed, "build"},
    {"build", none, none, Domain, "cargo", Fixed, "build"},
    {"clean", opt("project"), none, Domain, "cargo", Fixed, "clean"},
    {"init", req("package"), none, Domain, "cargo", Fixed, "init"},
    {"doc", req("cargo"), none, Domain, "cargo", Fixed, "doc"},
    {"install", req("plugin"), none, Domain, "plugin", Fixed, "install"},
    {"uninstall", req("package"), none, Domain, "cargo", Fixed, "uninstall"},
    {"vendor", req("package"), none, Domain, "cargo", Fixed, "vendor"},
    {"publish", req("cargo package"), none, Domain, "cargo", Fixed, "publish"},
    // containers, remote execution, synchronisation and models
    {"run", req("docker"), none, Domain, "docker", Fixed, "run"},
    {"run", req("remote"), none, Domain, "remote", Fixed, "exec"},
    {"run", req("model"), none, Nerith, "", Fixed, "run"},
    {"exec", req("docker"), none, Domain, "docker", Fixed, "exec"},
    {"sync", req("remote"), none, Domain, "remote", Fixed, "sync"},
    {"sync", req("copy delta mirror"), none, Domain, "sync", Second, ""},
    // source control: the verb is the first word
    {"tag", req("git"), none, Domain, "git", First, ""},
    {"log", req("git"), none, Domain, "git", First, ""},
    {"push", req("git"), none, Domain, "git", First, ""},
    {"pull", req("git"), none, Domain, "git", First, ""},
    {"diff", req("git"), none, Domain, "git", First, ""},
    {"clone", req("git"), none, Domain, "git", First, ""},
    {"fetch", req("git"), none, Domain, "git", First, ""},
    {"stash", req("git"), none, Domain, "git", First, ""},
    {"commit", req("git"), none, Domain, "git", First, ""},
    {"branch", req("git"), none, Domain, "git", First, ""},
    {"rebase", req("git"), none, Domain, "git", First, ""},
    {"status", req("git"), none, Domain, "git", First, ""},
    {"remote", req("git"), none, Domain, "git", First, ""},
    {"checkout", req("git"), none, Domain, "git", First, ""},
});

constexpr auto& kEntries = FormTable<kForms>::kEntries;

}  // namespace

std::span<const PhraseStmtEntry> build_phrase_stmts() { return kEntries; }

}  // namespace qorv::parser
