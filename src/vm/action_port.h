#pragma once
// The port through which actions leave the machine: the one gate every
// domain action passes (the running check's intent, every argument's role
// and target, the settings' safety nets, the file rails, the counts), and
// the adapters behind it, which receive only what the gate judged
// (JudgedAction) and nothing else.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gate/judge.h"
#include "ir/module.h"
#include "vm/adapter.h"
#include "vm/error.h"
#include "vm/guard_config.h"
#include "vm/guard_options.h"
#include "vm/intent_counter.h"
#include "values/builtin_policy.h"
#include "values/argument_judge.h"
#include "values/file_rails.h"
#include "values/value.h"

namespace qorv::vm {

class ActionPort {
 public:
  // The adapters, with the policy's say on files; the protected paths to
  // judge changes of files against.
  explicit ActionPort(const GuardOptions& options);

  // The project's settings: their safety lists read once (lists that do
  // not read leave every judged action refused), the paths they exclude
  // from every change of files, and the bound on targets.
  void take_settings(GuardConfig config);

  // The module's verb table and the limits of its checks.
  void begin_module(const ir::IRModule& module);
  // A check starts: its limits become the active ones, nothing counted.
  void begin_check(const ir::IRFunction& fn) { intents_.begin_check(fn, blast_radius_); }

  // The verb at `slot` of the module's table, as written; past its end
  // `missing` and the slot's number.
  std::string verb_name(std::uint16_t slot, std::string_view missing) const;

  // The gate: what the running check may do comes first, then every
  // argument judged in place (`forms`: what the source fixed of each), the
  // settings' safety nets, and the check's counts. Only the judged action
  // may reach an adapter.
  std::expected<JudgedAction, VmError> gate(std::uint8_t module, std::string_view verb,
                                            std::span<const std::uint8_t> forms, std::span<Value> args);

  // Whether any path is protected from every change.
  bool protects_paths() const { return !protected_list_.empty(); }
  // The protected paths, resolved on first use.
  const ProtectedPaths& protected_paths();
  // The same files (and the settings' excluded paths) for the judged
  // changes of files; null when none.
  const FileRails* file_rails();

  AdapterRegistry& adapters() { return adapters_; }
  const AdapterRegistry& adapters() const { return adapters_; }

 private:
  AdapterRegistry adapters_;
  IntentCounter intents_;
  std::vector<std::string> verb_names_;
  std::vector<std::filesystem::path> protected_list_;  // BuiltinPolicy::protected_paths
  std::optional<ProtectedPaths> protected_;
  std::optional<FileRails> rails_;  // with the settings' excluded paths, read when the guard is built
  gate::SharedNets nets_;  // the settings' safety lists, read once
  std::optional<std::string> nets_error_;  // lists that did not read: every judged action is refused
  std::uint64_t blast_radius_ = 0;  // the project's bound on the targets of every check; 0: none
};

}  // namespace qorv::vm
