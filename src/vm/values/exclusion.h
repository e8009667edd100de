#pragma once
// The targets of an action's arguments as the machine holds them: one walk
// over its values says what they are, and the gate (gate/judge.h) judges
// each; the guard and the static reading of the source both come here.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gate/judge.h"
#include "vm/values/value.h"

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

// The gate's judgement of one action's arguments, in place: each target
// (a text, an address, a number, an object's key; lists and objects walked
// at any depth, a shared one once) is read into its kind's canonical form,
// which replaces it, so the adapter and the record receive what was judged.
// Leading arguments the source wrote as bare words that hold nothing are
// marker words (`ip`, `host`), not targets. The refusal when the gate
// refuses a target, or when an action that needs a target names none (or
// a null one). Actions the gate does not judge (exempt verbs) keep their
// arguments as they are.
std::optional<gate::Refusal> judge_arguments(const gate::Action& action, std::span<Value> args,
                                             const gate::Nets& nets);

}  // namespace qorv::vm
