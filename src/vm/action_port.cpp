// The gate before every adapter, and what it judges against.
#include "vm/action_port.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "facts/facts.h"
#include "gate/refusals.h"
#include "intent/policy.h"

namespace qorv::vm {

ActionPort::ActionPort(const GuardOptions& options)
    : adapters_(options.fs_root), protected_list_(options.builtins.protected_paths) {
  // The fs module's changes follow the same policy as the file builtins.
  if (!options.builtins.files) adapters_.refuse_file_changes();
  if (!options.builtins.file_reads) adapters_.refuse_file_reads();
}

void ActionPort::take_settings(GuardConfig config) {
  if (config.nets) {
    nets_ = std::move(config.nets);
  } else if (auto nets = gate::read_nets(config.lists)) {
    nets_ = std::make_shared<const gate::Nets>(std::move(*nets));
  } else {
    // Lists that do not read protect nothing anyone could name: the guard
    // acts on nothing it would judge against them.
    nets_error_ = std::move(nets.error());
  }
  // Paths no change of files may reach, resolved once, now: the file
  // builtins and the fs module are judged against them on every road.
  const std::vector<ExcludedPath> excluded = excluded_paths(config.lists);
  if (!excluded.empty()) rails_.emplace(protected_list_, excluded);
  blast_radius_ = config.max_blast_radius;
}

void ActionPort::begin_module(const ir::IRModule& module) {
  verb_names_ = module.verbs;
  intents_.prepare(module, blast_radius_);
}

std::string ActionPort::verb_name(std::uint16_t slot, std::string_view missing) const {
  if (slot < verb_names_.size()) return verb_names_[slot];
  return fmt::format("{}{}", missing, slot);
}

const ProtectedPaths& ActionPort::protected_paths() {
  if (!protected_) protected_.emplace(protected_list_);
  return *protected_;
}

const FileRails* ActionPort::file_rails() {
  if (rails_) return &*rails_;
  if (protected_list_.empty()) return nullptr;
  rails_.emplace(protected_list_);
  return &*rails_;
}

std::expected<JudgedAction, VmError> ActionPort::gate(std::uint8_t module_code, std::string_view verb,
                                                      std::span<const std::uint8_t> forms, std::span<Value> args) {
  static const gate::Nets kNone;
  const std::string_view module = module_name(module_code);
  // What the check may do comes first: a prohibited action is refused
  // whatever it acts on.
  if (const intent::CheckLimits* limits = intents_.active())
    if (auto v = limits->judge_action(module, verb))
      return std::unexpected(VmError::capability_violation(intent::action_name(module, verb), v->message()));
  if (nets_error_ && gate::judges(gate::Action{module, verb}))
    return std::unexpected(VmError::safety_refusal(
        gate::refusals::lists_unread(module, facts::fold_verb(verb), *nets_error_)));
  // A path a tool of this machine acts on is judged by the file rails too.
  auto judged = judge_action(module_code, verb, forms, args, nets_ ? *nets_ : kNone,
                             facts::acts_on_local_files(module) ? file_rails() : nullptr);
  if (!judged) return std::unexpected(VmError::safety_refusal(std::move(judged.error().text)));
  if (intents_.active())
    if (auto refused = intents_.refusal(module, verb, args)) return std::unexpected(std::move(*refused));
  return std::move(*judged);
}

}  // namespace qorv::vm
