#pragma once
// The one front end: every entry point (run, test, guard, the shell, the
// daemon, the playground, the agent) hands it a source, its file name and
// its Rules, and gets back the compiled module with every finding, in the
// order the stages run:
//   lex        the text into tokens; a lexical error ends the stages.
//   parse      the tokens into a Program; a syntax error ends the stages.
//   analysis   names and types, actions outside `do` (kinetic safety), and
//              event data reaching a kinetic action (taint: a warning, an
//              error under strict taint).
//   intents    each check's `do` blocks against its intent (blast radius,
//              allowed and prohibited actions, unknown keys) and every check
//              against the project's max_blast_radius.
//   exclusions targets of restricting actions inside the project's
//              protected ranges, and changes of its guard-rail files, where
//              the source fixes them: what the guard would refuse at the
//              action, found without running. They refuse the program like
//              the stages before, so no road acts before refusing what the
//              source already shows; the guard still judges at the action
//              what only the run knows.
//   compile    the checks into one IR module, when no stage before refused.
// Every finding is labelled at its node's span. The guard that runs the
// module is built from the same Rules (make_guard), so what a run may do
// is stated once per entry point.
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/item.h"
#include "frontend/project.h"
#include "frontend/rules.h"
#include "ir/module.h"

namespace qorv::frontend {

enum class Stage : std::uint8_t { Lex, Parse, Analysis, Intents, Exclusions, Compile };

struct Finding {
  Stage stage = Stage::Analysis;
  bool error = true;  // false: a warning, which refuses nothing
  std::string message;
  ast::Span span{};  // the node the finding is about; line 0 when it has none
  std::string help;  // the fix hint a diagnostic shows
  // The check whose limits it judges (an intent's or the project's): it may
  // be labelled in a function other checks call too. Line 0: none.
  ast::Span check{};
};

// The rules of the project found (or of none): its [safety] settings, its
// exclusions and the files no playbook may change.
Rules project_rules(const std::optional<LoadedConfig>& config, const std::optional<Path>& root);

struct Output {
  std::string file_name;
  bool parsed = false;                  // lex and parse accepted the source
  std::optional<ast::Program> program;  // once parsed, unless the rules let it go
  std::optional<ir::IRModule> module;   // when compiled
  std::vector<Finding> findings;        // in stage order
  // Without a program: the trees the checks read were kept to the end of
  // the reading. Handed over so a command about to exit may leave them to
  // the process exit instead of freeing them node by node.
  std::deque<ast::TopLevelItem> read_trees;
};

// The first refusal of a stage, with its messages joined by `separator`.
struct Refusal {
  Stage stage;
  std::string text;
};

// Lex and parse alone, for the commands that only read the tree.
std::expected<ast::Program, Refusal> parse(std::string_view source);
// Parses the source one top-level item at a time, handing each to `take`
// before the next is read (the whole tree never exists); the lex or parse
// refusal otherwise, as a whole parse gives it.
std::optional<Refusal> for_each_item(std::string_view source, const std::function<void(ast::TopLevelItem&)>& take);
// A top-level item the parse of the whole source gave at `at`, parsed
// again from its own text alone: the same tree, spans and all. Null when
// `at` is not such an item's place (the text there does not read as one
// item ending at `at.end`).
std::optional<ast::TopLevelItem> parse_item_at(std::string_view source, ast::Span at);
// The compile stage alone, for a program an entry point assembled itself
// from one the stages accepted.
std::expected<ir::IRModule, Refusal> compile(const ast::Program& program);
// Runs the stages over the source under the rules.
Output run_stages(std::string_view source, std::string_view file_name, const Rules& rules);
// The stages from analysis on, over a program parsed elsewhere.
Output run_stages(ast::Program program, std::string_view file_name, const Rules& rules);

// The first stage whose errors refuse the program.
std::optional<Refusal> refusal(const Output& out, std::string_view separator = "\n");
// The driver's report of a refusal: "lex error: {}", "parse error: {}",
// "semantic errors:\n{}", "intent errors:\n{}" or "codegen error: {}".
std::string report(const Refusal& r);

}  // namespace qorv::frontend
