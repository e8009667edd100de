// The reading counts each target by the standard form of the reader the
// gate takes for it when the action runs: for every module and every
// marker word of the table, a bare word that holds nothing, a name set to
// a value where a marker could stand, a word the module does not know and
// no word at all, over spellings that one reader folds and another keeps.
// The gate's side is the classification the machine makes from the values
// it holds (facts::classify with their shapes).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "analysis/static_reading.h"
#include "ast/action_words.h"
#include "facts/facts.h"
#include "gate/readers.h"
#include "parser/parser.h"

namespace qorv::analysis::testing {
namespace {

struct MarkerRow {
  facts::ModuleCode module;
  const char* word;
};
constexpr MarkerRow kMarkerRows[] = {
#define QORV_MARKER(id, word, kind) {facts::ModuleCode::id, word},
#include "facts/modules.def"
#undef QORV_MARKER
};

struct AliasRow {
  const char* word;
  facts::ModuleCode module;
};
constexpr AliasRow kAliasRows[] = {
#define QORV_ALIAS(word, id) {word, facts::ModuleCode::id},
#include "facts/modules.def"
#undef QORV_ALIAS
};

// The word that writes the module in source, its name or another; none
// for a module no action of the syntax names.
std::string source_word(facts::ModuleCode code) {
  std::vector<std::string> words{std::string(facts::module_name(static_cast<std::uint8_t>(code)))};
  for (const auto& a : kAliasRows)
    if (a.module == code) words.emplace_back(a.word);
  for (const auto& w : words) {
    auto program = parser::parse_source("check c\n  do\n    " + w + " delete \"x\"\n  end\nend\n");
    if (!program) continue;
    const auto& body = std::get<ast::CheckBlock>(program->items.front()).body;
    const auto* d = body.empty() ? nullptr : std::get_if<ast::DoBlock>(&body.front().kind);
    if (d && !d->body.empty() && std::holds_alternative<ast::DomainAction>(d->body.front().kind)) return w;
  }
  return {};
}

// Spellings that the readers of different kinds tell apart or take as one.
const std::vector<std::string> kSpellings = {
    "alice", "Alice", "ALICE", "ws-1", "WS-1", "/var/tmp/a", "/var/tmp/./a", "/var/tmp//a", "/Var/tmp/a", "db.corp",
};

// How the word before the targets stands: not set (a marker where the
// table knows it), set to a value, or left out.
enum class Word { Bare, Set, None };

std::string playbook(std::string_view module, std::string_view word, Word how) {
  std::string out = "check c\n";
  if (how == Word::Set) out += "  set " + std::string(word) + " = \"ws-9\"\n";
  out += "  do\n";
  for (const auto& s : kSpellings) {
    out += "    " + std::string(module) + " delete ";
    if (how != Word::None) out += std::string(word) + " ";
    out += "\"" + s + "\"\n";
  }
  return out + "  end\nend\n";
}

// The distinct standard forms the machine's gate counts for the check.
std::uint64_t gate_count(const ast::CheckBlock& check, Word how) {
  std::set<std::string> forms;
  const auto count = [&](facts::TargetKind kind, const std::string& text) {
    if (kind == facts::TargetKind::None) return (void)forms.insert(text);
    auto t = gate::read_target(kind, text);
    forms.insert(t ? t->canonical : text);
  };
  for (const auto& stmt : check.body) {
    const auto* d = std::get_if<ast::DoBlock>(&stmt.kind);
    if (!d) continue;
    for (const auto& inner : d->body) {
      const auto& a = std::get<ast::DomainAction>(inner.kind);
      const std::string module = facts::canonical_module(ast::display(a.module));
      const std::string written_forms = ast::action_forms(a);
      std::vector<facts::Shape> shapes;
      std::vector<std::string> values;
      for (const auto& arg : a.positional_args) {
        if (std::holds_alternative<ast::Identifier>(arg.kind)) {
          shapes.push_back(how == Word::Set ? facts::Shape::Other : facts::Shape::Null);
          values.push_back(how == Word::Set ? "ws-9" : "");
        } else {
          shapes.push_back(facts::Shape::Other);
          values.push_back(std::get<ast::lit::Str>(std::get<ast::Literal>(arg.kind)).value);
        }
      }
      const auto c = facts::classify(
          module, a.verb,
          std::span(reinterpret_cast<const std::uint8_t*>(written_forms.data()), written_forms.size()), shapes);
      EXPECT_EQ(c.fault, facts::Classified::Fault::None);
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (shapes[i] == facts::Shape::Null) continue;  // a marker, or a word that holds nothing
        const bool target = c.judged && c.roles.size() == values.size() && c.roles[i] == facts::Role::Target;
        count(target ? c.kinds[i] : facts::TargetKind::None, values[i]);
      }
    }
  }
  return forms.size();
}

void expect_gate_count(std::string_view module, std::string_view word, Word how) {
  const std::string source = playbook(module, word, how);
  auto program = parser::parse_source(source);
  ASSERT_TRUE(program) << source;
  const StaticReading reading = read_statically(*program);
  ASSERT_EQ(reading.checks.size(), 1u) << source;
  const CheckTargets& counted = reading.checks.front();
  ASSERT_TRUE(counted.gap.complete()) << source;
  const auto& check = std::get<ast::CheckBlock>(program->items.front());
  EXPECT_EQ(counted.count, gate_count(check, how)) << source;
}

TEST(MarkerKinds, EveryMarkerOfEveryModuleCountsAsTheGate) {
  for (const auto& row : kMarkerRows) {
    const std::string module = source_word(row.module);
    if (module.empty()) continue;
    expect_gate_count(module, row.word, Word::Bare);
    expect_gate_count(module, row.word, Word::Set);
  }
}

TEST(MarkerKinds, EveryModuleWithoutAMarkerCountsAsTheGate) {
  std::size_t written = 0;
  for (const auto& m : facts::modules()) {
    const std::string module = source_word(static_cast<facts::ModuleCode>(m.code));
    if (module.empty()) continue;
    ++written;
    expect_gate_count(module, "", Word::None);
    expect_gate_count(module, "thing", Word::Bare);  // a word the module does not know
    expect_gate_count(module, "thing", Word::Set);
  }
  EXPECT_GT(written, 20u);  // the syntax names most modules
}

}  // namespace
}  // namespace qorv::analysis::testing
