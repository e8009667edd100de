#pragma once
// The one judgement every action and every change of the machine passes
// before it happens, on every road: the machine calls it at the act with the
// values the run holds, the static reading with the values the source fixes.
// Each target of a restricting action is read into its kind's one standard
// form (gate/readers.h) or refused, then held against every safety net of the
// settings; the adapter, the record and the count receive the standard form
// judged here (with the letters as written where the named system tells case
// apart), never the raw text the playbook wrote.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "facts/facts.h"
#include "gate/readers.h"

namespace qorv::gate {

// One protected list of the settings as written.
struct ListSpec {
  std::string module;  // the module whose restricting verbs it holds against; empty: every module
  std::string file;    // "integrations/edr.toml"
  std::string list;    // "exclude_hosts", "[iam] exclude_users"
  facts::TargetKind kind = facts::TargetKind::Name;
  std::vector<std::string> entries;
  friend bool operator==(const ListSpec&, const ListSpec&) = default;
};

// The lists read once, each entry by its kind's reader.
struct Net {
  std::string module;
  std::string file;
  std::string list;
  facts::TargetKind kind = facts::TargetKind::Name;
  struct Entry {
    Target target;
    std::string listed;  // as written
  };
  std::vector<Entry> entries;
};
struct Nets {
  std::vector<Net> nets;
  bool empty() const { return nets.empty(); }
};

// Reads every list; an entry its kind's reader refuses protects nothing
// anyone could name, so it is an error of the settings:
// "exclude_hosts: \"dc-*\" holds a wildcard" (the caller names the file).
std::expected<Nets, std::string> read_nets(std::span<const ListSpec> specs);
// The same, for the settings the machine is handed: none read yet.
using SharedNets = std::shared_ptr<const Nets>;

// Why the gate refused: callers act on the kind, never on the text.
enum class RefusalKind : std::uint8_t {
  NoTarget,     // a restricting action of a named kind without a target, or with a null one
  NotStandard,  // a target that does not read as its kind's standard form
  Protected,    // a target that covers a protected one
};
struct Refusal {
  RefusalKind kind = RefusalKind::NotStandard;
  std::string text;
  // Protected: the kind of the list the target met (Address: the ranges).
  facts::TargetKind list = facts::TargetKind::None;
};

// The judge of a path that a tool of this machine acts on: the file rails
// (values/file_rails.h), on what the kernel reaches, as the file
// builtins are judged. The refusal's text; none when the path may be acted on.
class LocalFiles {
 public:
  virtual ~LocalFiles() = default;
  virtual std::optional<std::string> refusal(std::string_view module, std::string_view verb,
                                             std::string_view path) const = 0;
};

// One action as the gate sees it: the module's one name and the verb.
// `files`: the run's file rails; none where nothing is acted on (the static
// reading).
struct Action {
  std::string_view module;
  std::string_view verb;
  const LocalFiles* files = nullptr;
};

// Whether the action's targets are read and judged: a restricting verb of
// a module whose targets the gate reads (facts::classify says which
// arguments they are).
bool judges(const Action& a);

// One target of a restricting action (a text, or an object's key), read
// as `kind` (facts::classify) into its standard form, then held against
// every protected list of the module and the ranges, each list reading the
// text with its own reader: a text that meets any list is refused, whatever
// its marker. Comparison is folded; the form handed on keeps the letters as
// written wherever the named system tells case apart.
std::expected<Target, Refusal> judge_target(const Action& a, facts::TargetKind kind, std::string_view text,
                                            const Nets& nets);
// The same, the text read through `reads` (once for its kind and exact
// text): the standard form as read, good until `reads` reads again. Only
// its standard form is handed on (the ranges a range places are judged,
// not kept). A pass is kept with the reading, for the module and the
// `nets` by address: the caller keeps the same lists for the table's life.
std::expected<const Target*, Refusal> judge_target(const Action& a, facts::TargetKind kind, std::string_view text,
                                                   const Nets& nets, TargetReads& reads);
// A text target the run gives in part: `pieces` are what the source fixes,
// in order, with a run-time part between each two. The refusal the gate
// gives it whatever the run's parts hold, read as `kind` (a piece holds
// white space, or '%' where a host is expected); none when some run-time
// part could make it a target.
std::optional<Refusal> judge_pieces(const Action& a, facts::TargetKind kind, std::span<const std::string> pieces);
// A number where a target is expected.
std::expected<Target, Refusal> judge_number(const Action& a, facts::TargetKind kind, double n, const Nets& nets);
// The refusal of an action that names nothing to act on: `argument` is the
// 1-based position of a null argument, 0 when the action has no target.
Refusal no_target(const Action& a, std::size_t argument);
// The refusal of a fault of facts::classify (NoTarget, NullTarget, Conflicting).
Refusal fault_refusal(const Action& a, const facts::Classified& c);

}  // namespace qorv::gate
