#pragma once
// The targets of an action's arguments as the machine holds them: one walk
// over its values says what they are, and the gate (gate/judge.h) judges
// each; the guard and the static reading of the source both come here.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gate/judge.h"
#include "values/value.h"

namespace qorv::vm {

// Which verbs restrict (every verb but the few that only lift a restriction
// or only read, and every verb of a module without such) is the facts
// table's: facts::is_restricting_verb.

// The targets of an action's arguments, the one rule: each word of a text
// or address; lists and objects walked at any depth, an object's keys as
// well as its values; null, booleans and durations name nothing. A number
// is no target (`pid 42` counts nothing) but is offered with count 0, since
// a tool may read an integer as an address. `count` is how many addresses
// the word stands for (a range its size, else 1). A shared list or object is
// walked once.
void for_each_value_target(std::span<const Value> values,
                           const std::function<void(std::string_view word, std::uint64_t count)>& add);

// The shape of each value as facts::classify reads it: null, a duration
// (an option), or anything else.
std::vector<facts::Shape> value_shapes(std::span<const Value> args);
// The shape of one value, as value_shapes reads each.
facts::Shape value_shape(const Value& v);

// The gate's judgement of one action's arguments, in place: facts::classify
// gives each its role from the forms the source fixed (`forms`, one byte an
// argument, facts::form) and the values' kinds; each target (a text, an
// address, a number, an object's key; lists and objects walked at any
// depth, a shared one once) is read into its kind's standard form, which
// replaces it, and held against every list of the module. The refusal when
// the gate refuses a target, when markers conflict, or when a restricting
// action names nothing (or a null) to act on.
std::optional<gate::Refusal> judge_arguments(const gate::Action& action, std::span<const std::uint8_t> forms,
                                             std::span<Value> args, const gate::Nets& nets);

// The same, for a caller that holds facts::classify's reading of this
// action with these forms and these values' shapes (value_shapes): only
// the classifying is not done again.
std::optional<gate::Refusal> judge_arguments(const gate::Action& action, const facts::Classified& classified,
                                             std::span<Value> args, const gate::Nets& nets);

// One value where a target of `kind` stands, judged in place as
// judge_arguments judges each target.
std::optional<gate::Refusal> judge_target_value(const gate::Action& action, facts::TargetKind kind, Value& v,
                                                const gate::Nets& nets);

// The same judgements where nothing is put in place (the static reading
// of the source, which hands nothing on): only whether and why the gate
// refuses. Each text is read through `reads` (gate::TargetReads).
std::optional<gate::Refusal> refusal_of_arguments(const gate::Action& action, const facts::Classified& classified,
                                                  std::span<const Value* const> args, const gate::Nets& nets,
                                                  gate::TargetReads& reads);
std::optional<gate::Refusal> refusal_of_target(const gate::Action& action, facts::TargetKind kind, const Value& v,
                                               const gate::Nets& nets, gate::TargetReads& reads);

class JudgedAction;
// `files`: the run's file rails, which judge a path a tool of this machine
// acts on as the file builtins are judged.
std::expected<JudgedAction, gate::Refusal> judge_action(std::uint8_t module, std::string_view verb,
                                                        std::span<const std::uint8_t> forms, std::span<Value> args,
                                                        const gate::Nets& nets,
                                                        const gate::LocalFiles* files = nullptr);
JudgedAction judge_notification(std::string_view channel, std::span<const Value> message);

// An action as the gate let it pass: an adapter's only input, so no
// argument reaches a tool unjudged. Only judge_action (and the
// notification's judge, whose one argument is a message) builds one. It
// refers to the arguments judged in place: they are not changed until the
// act is done.
class JudgedAction {
 public:
  struct Argument {
    const Value& value;  // a target in its judged standard form
    facts::Role role;
    facts::TargetKind kind;  // a target's: the kind it was read as
  };
  std::uint8_t module() const { return module_; }
  // The module's one verb spelling (folded).
  std::string_view verb() const { return verb_; }
  std::size_t size() const { return values_.size(); }
  Argument operator[](std::size_t i) const { return Argument{values_[i], roles_[i], kinds_[i]}; }
  std::span<const Value> values() const { return values_; }

 private:
  friend std::expected<JudgedAction, gate::Refusal> judge_action(std::uint8_t, std::string_view,
                                                                  std::span<const std::uint8_t>, std::span<Value>,
                                                                  const gate::Nets&, const gate::LocalFiles*);
  friend JudgedAction judge_notification(std::string_view, std::span<const Value>);
  JudgedAction(std::uint8_t module, std::string verb, std::span<const Value> values, std::vector<facts::Role> roles,
               std::vector<facts::TargetKind> kinds)
      : module_(module), verb_(std::move(verb)), values_(values), roles_(std::move(roles)), kinds_(std::move(kinds)) {}

  std::uint8_t module_;
  std::string verb_;
  std::span<const Value> values_;
  std::vector<facts::Role> roles_;
  std::vector<facts::TargetKind> kinds_;
};

}  // namespace qorv::vm
