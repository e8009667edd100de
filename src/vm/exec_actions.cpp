// Instructions that act on the world: domain actions (through the action
// port), alerts, notifications, evidence, builtins and the agent; and the
// object builders.
#include <fmt/format.h>

#include <algorithm>

#include "evidence/run_log.h"
#include "intent/policy.h"
#include "ir/builtins.h"
#include "support/json.h"
#include "support/terminal_safe.h"
#include "vm/guard.h"
#include "vm/kinetic.h"
#include "vm/quicken.h"
#include "values/builtins_data_format_convert.h"
#include "values/builtins_fs_io.h"
#include "values/argument_judge.h"

namespace qorv::vm {

// Details nest at most this deep, counting their list and the object of
// each pair: every reader of a saved run takes them back.
constexpr std::size_t kEvidenceDetailsDepth = 66;

using ir::Instr;

namespace {

std::string object_key(Value k) {
  if (auto* t = k.get_if<std::string>()) return std::move(*t);
  return display(k);
}

std::string_view alert_level_word(std::uint8_t code) {
  switch (code) {
    case 3: return "CRITICAL";
    case 2: return "HIGH";
    case 1: return "MEDIUM";
    default: return "LOW";
  }
}

std::string_view notify_channel_word(std::uint8_t code) {
  switch (code) {
    case 0: return "slack";
    case 1: return "teams";
    case 2: return "email";
    case 3: return "pager";
    default: return "webhook";
  }
}

}  // namespace

namespace {

// An alert or notification line: the message cannot break the line or send
// escape sequences, so it cannot pass for a line of the system's own.
// Written into `line`, a buffer the guard keeps: no allocation per alert.
std::string_view marked_line(std::string& line, std::string_view mark, std::string_view word,
                             std::string_view message) {
  line.clear();
  line.append(mark).append(" [").append(word).append("] ");
  support::append_terminal_safe(line, message);
  return line;
}

// "WORD: message", the record's detail of an alert or notification.
std::string_view worded(std::string& detail, std::string_view word, std::string_view message) {
  detail.clear();
  detail.append(word).append(": ").append(message);
  return detail;
}

}  // namespace

Guard::Flow Guard::exec_domain_call(const Instr& in) {
  if (interrupted()) return stop_interrupted();  // nothing is done or recorded after a stop signal
  const std::uint16_t v = in.verb();
  const std::string written = port_.verb_name(v, "verb_");
  const std::string_view module = module_name(in.module());
  if (state_.do_depth == 0)
    return fail(VmError::kinetic_violation(fmt::format("{}.{}", module, facts::fold_verb(written))));

  const std::size_t argc = in.argc();
  if (state_.stack.size() < argc) {
    state_.stack.clear();
    return fail(VmError::stack_underflow());
  }
  const std::size_t args_at = state_.stack.size() - argc;
  // The arguments are read where they lie and removed afterwards.
  const std::span<Value> args(state_.stack.data() + args_at, argc);

  // What the source fixed of each argument rides with the call; code
  // compiled without it has every argument an expression.
  std::span<const std::uint8_t> forms;
  if (in.word != 0 && state_.module && in.word <= state_.module->forms.size()) {
    const std::string& f = state_.module->forms[in.word - 1];
    forms = {reinterpret_cast<const std::uint8_t*>(f.data()), f.size()};
  }
  auto judged = port_.gate(in.module(), written, forms, args);
  if (!judged) {
    state_.stack.drop_to(args_at);
    return fail(std::move(judged.error()));
  }
  const std::string_view action = judged->verb();

  // The fs module changes real files: judged on what it will open, before
  // anything is recorded or done (file_rails.h).
  std::optional<FileChange> change;
  if (in.module() == kModuleFs && (action == "write" || action == "append" || action == "delete") && !args.empty())
    if (const std::string* path = args[0].text()) {
      if (port_.protects_paths() && port_.protected_paths().reaches(*path, options_.fs_root, false)) {
        std::string message = protected_path_message(action == "delete" ? "delete" : "write", *path);
        state_.stack.drop_to(args_at);
        return fail(VmError::safety_refusal(std::move(message)));
      }
      std::filesystem::path p(*path);
      if (!options_.fs_root.empty() && p.is_relative()) p = options_.fs_root / p;
      change.emplace(port_.file_rails(), action == "delete" ? ChangeKind::Delete : ChangeKind::Write, p.native());
      if (change->refusal()) {
        std::string message = *change->refusal();
        state_.stack.drop_to(args_at);
        return fail(VmError::safety_refusal(std::move(message)));
      }
      // The record and the log name the file judged, as a file builtin's do.
      args[0] = Value(change->judged(0));
    }

  // The record's text is written (and paid for by its size) before the
  // adapter acts: an action the run cannot pay for is not done unrecorded.
  std::string detail;
  detail.reserve(module.size() + action.size() + 2 + 16 * argc);
  detail.append(module).append(".").append(action).append(" ");
  for (std::size_t i = 0; i < judged->size(); ++i) {
    if (i > 0) detail.push_back(' ');
    append_target_text(detail, (*judged)[i].value);
  }
  if (!charge_text(detail.size())) {
    state_.stack.drop_to(args_at);
    return Flow::Error;
  }

  // Recorded (and journaled) before the adapter acts: whatever ends the
  // process during the act, the record of it stands. A record that cannot
  // be made leaves the act undone. A simulated act changes nothing outside
  // the process: the journal may hold its piece until the run shows something.
  const bool simulated = AdapterRegistry::simulated(in.module());
  if (!add_evidence("domain_call", detail, simulated ? evidence::Journal::Act::Inside : evidence::Journal::Act::Outside)) {
    state_.stack.drop_to(args_at);
    return Flow::Error;
  }
  if (simulated) recorder_.hold_last(in.module());
  AdapterRegistry& adapters = port_.adapters();
  if (in.module() == kModuleFs) {
    adapters.guard_files(port_.file_rails());
    adapters.read_context(&builtin_ctx_);
  }
  if (change) adapters.next_file_change(&*change);
  // An act outside the process may wait on the world: the lines printed
  // before it are shown first (their records went with its own).
  if (!simulated) recorder_.before_outside_act();
  Value result = adapters.dispatch(*judged);
  if (in.module() == kModuleFs) {
    // The record above gets a second one when the act did not complete (a
    // refusal met at the file opened, a failure, a stop signal), so it
    // cannot pass for an action done.
    if (auto refusal = adapters.take_refused()) {
      state_.stack.drop_to(args_at);
      adapters.drop_last(kModuleFs);  // not done: never listed as an action
      if (!add_evidence("domain_call_failed", detail + ": refused: " + *refusal)) return Flow::Error;
      return fail(VmError::safety_refusal(std::move(*refusal)));
    }
    const auto failure = adapters.take_failure();
    // Not done: never listed as an action (a run that may change no file,
    // a dry run, only lists what it would do).
    if (failure && options_.builtins.files) adapters.drop_last(kModuleFs);
    if (failure && !add_evidence("domain_call_failed", detail + ": " + *failure)) {
      state_.stack.drop_to(args_at);
      return Flow::Error;
    }
    if (meters_.stop_signal() != 0) {
      state_.stack.drop_to(args_at);
      if (!failure)
        (void)add_evidence("domain_call_failed",
                           detail + ": a stop signal came during the act; it may not have completed");
      return stop_interrupted();
    }
    if (builtin_ctx_.deadline_hit && !within_bounds()) {
      state_.stack.drop_to(args_at);
      return Flow::Error;  // a wait cut at the deadline
    }
  }
  state_.stack.drop_to(args_at);
  if (state_.stack.size() >= kStackLimit) return fail(VmError::stack_overflow(state_.stack.size()));
  state_.stack.push(std::move(result));
  return Flow::Next;
}

Guard::Flow Guard::exec_builtin_call(const Instr& in) {
  const std::size_t argc = in.argc();
  if (state_.stack.size() < argc) {
    state_.stack.clear();
    return fail(VmError::stack_underflow());
  }
  const std::size_t args_at = state_.stack.size() - argc;
  // The arguments are dropped after the call: the builtin may take them over.
  const std::span<Value> args(state_.stack.data() + args_at, argc);
  const std::uint16_t id = in.builtin();
  // The call pays for its work (see stdlib.h); what it cannot pay it does not do.
  open_call();
  bool ran = false;
  Value result;
  if (id != ir::kPrintId && recorder_.owes_before_builtin() && !journal_before(id)) {
    state_.stack.drop_to(args_at);
    return Flow::Error;
  }
  if (id == ir::kPrintId) {  // print: the guard keeps its lines
    // A list that shares its storage may show megabytes: the walk stops at
    // the deadline or a stop signal, and then nothing is printed.
    std::string t;
    if (argc != 0 && !shown(args[0], t)) {
      state_.stack.drop_to(args_at);
      return interrupted() ? stop_interrupted() : Flow::Error;
    }
    builtin_ctx_.charge(1 + t.size() / 64);
    meters_.recorded(t.size() + 32);  // a reply shows the line as an object of its own
    if (!print_line(t)) {
      state_.stack.drop_to(args_at);
      return Flow::Error;
    }
    recorder_.keep_printed(std::move(t));
  } else if (!options_.builtins.denied.empty() &&
             std::binary_search(options_.builtins.denied.begin(), options_.builtins.denied.end(), id)) {
    result = Value(false);
  } else if (const BuiltinEffectRow* effect = builtin_effect(id)) {
    if (is_file_change(effect->effect)) {
      if (const Flow f = change_files(id, *effect, args, result, ran); f != Flow::Next) {
        state_.stack.drop_to(args_at);
        return f;
      }
    } else if (!permits(options_.builtins, effect->effect)) {
      result = refused_value(effect->effect);
    } else if (stdlib::charge_args(id, args, builtin_ctx_)) {
      result = stdlib::dispatch(id, args, builtin_ctx_);
      ran = true;
    }
  } else if (stdlib::charge_args(id, args, builtin_ctx_)) {
    result = stdlib::dispatch_owned(id, args, builtin_ctx_);
    ran = true;
  }
  if (ran) stdlib::charge_result(id, result, builtin_ctx_);
  state_.stack.drop_to(args_at);
  return builtin_done(std::move(result));
}

Guard::Flow Guard::change_files(std::uint16_t id, const BuiltinEffectRow& row, std::span<const Value> args,
                                Value& result, bool& ran) {
  // Guard-rail files are refused by name whatever the policy, and then on
  // what the call will open, with the settings' excluded paths: nothing is
  // recorded or done for a refused change.
  if (port_.protects_paths())
    if (auto refusal = guard_rail_refusal(row, args, port_.protected_paths()))
      return fail(VmError::safety_refusal(std::move(*refusal)));
  const FileRails* rails = port_.file_rails();
  const FileChange change = builtin_change(rails, row, args,
                                           row.effect == BuiltinEffect::TempFile
                                               ? stdlib::tempfile_path(stdlib::text_view_arg(args, 0))
                                               : std::string());
  if (change.refusal()) return fail(VmError::safety_refusal(*change.refusal()));

  // On record before the act, with the paths as judged; a call the run
  // cannot pay for is neither recorded nor done.
  const std::string_view name = ir::builtin_name(id);
  std::string detail = "fs.";
  detail.append(name);
  for (std::size_t i = 0; i < change.paths(); ++i) {
    detail.push_back(' ');
    detail.append(change.judged(i).empty() ? std::string_view("\"\"") : std::string_view(change.judged(i)));
  }
  if (!charge_text(detail.size())) return Flow::Error;
  const bool allowed = permits(options_.builtins, row.effect);
  if (allowed && !stdlib::charge_args(id, args, builtin_ctx_)) return Flow::Next;  // the caller ends the run
  if (!add_evidence("domain_call", detail)) return Flow::Error;

  std::optional<std::string> failure;
  if (!allowed) {
    result = refused_value(row.effect);
    failure = "file changes are not allowed in this run";
  } else {
    builtin_ctx_.rails = rails;
    builtin_ctx_.change = &change;
    builtin_ctx_.failure.reset();
    result = stdlib::dispatch(id, args, builtin_ctx_);
    builtin_ctx_.change = nullptr;
    ran = true;
    if (builtin_ctx_.refusal) {
      // Met at the file opened (another name of a protected file).
      std::string refusal = std::move(*builtin_ctx_.refusal);
      builtin_ctx_.refusal.reset();
      if (!add_evidence("domain_call_failed", detail + ": refused: " + refusal)) return Flow::Error;
      return fail(VmError::safety_refusal(std::move(refusal)));
    }
    failure = std::exchange(builtin_ctx_.failure, std::nullopt);
    // An answer of failure without a reason is still no act done.
    const bool* b = result.get_if<bool>();
    if (!failure && ((b && !*b) || result.is_null())) failure = "the act did not complete";
  }
  if (failure) {
    // Never an answer of success for an act that did not complete.
    if (const bool* b = result.get_if<bool>(); b && *b) result = Value(false);
    if (row.effect == BuiltinEffect::TempFile) result = Value();
    if (!add_evidence("domain_call_failed", detail + ": " + *failure)) return Flow::Error;
    // A run that may change no file (a dry run) lists what it would do.
    if (!allowed) port_.adapters().log(kModuleFs, detail.substr(3));
    return Flow::Next;
  }
  // Listed as an action only once done.
  port_.adapters().log(kModuleFs, detail.substr(3));
  return Flow::Next;
}

void LineScratch::release() {
  constexpr std::size_t kKeep = std::size_t{64} << 10;
  if (text.capacity() > kKeep) std::string().swap(text);
  if (line.capacity() > kKeep) std::string().swap(line);
}

Guard::Flow Guard::exec_alert(const Instr& in) {
  if (interrupted()) return stop_interrupted();  // nothing is done or recorded after a stop signal
  if (state_.stack.empty()) return fail(VmError::stack_underflow());
  std::string& t = scratch_.text;
  t.clear();
  if (!shown(state_.stack.back(), t)) return interrupted() ? stop_interrupted() : Flow::Error;
  state_.stack.drop();
  if (!charge_text(t.size())) return Flow::Error;
  const auto level = alert_level_word(in.level());
  if (!add_evidence("alert", worded(scratch_.line, level, t), evidence::Journal::Act::Inside)) return Flow::Error;
  if (!print_line(marked_line(scratch_.line, "\U0001F6A8", level, t))) return Flow::Error;
  scratch_.release();
  return Flow::Next;
}

Guard::Flow Guard::exec_notify(const Instr& in) {
  if (interrupted()) return stop_interrupted();  // nothing is done or recorded after a stop signal
  if (state_.stack.empty()) return fail(VmError::stack_underflow());
  std::string t;  // kept whole: the notification's adapter takes it as its argument
  if (!shown(state_.stack.back(), t)) return interrupted() ? stop_interrupted() : Flow::Error;
  state_.stack.drop();
  if (!charge_text(t.size())) return Flow::Error;
  const auto channel = notify_channel_word(in.channel());
  if (!add_evidence("notify", worded(scratch_.line, channel, t), evidence::Journal::Act::Inside)) return Flow::Error;
  if (!print_line(marked_line(scratch_.line, "\U0001F4E3", channel, t))) return Flow::Error;
  recorder_.hold_last(kModuleNotify);
  const Value arg(t);
  (void)port_.adapters().dispatch(
      judge_notification(fmt::format("notify:{}", channel), std::span<const Value>(&arg, 1)));
  return Flow::Next;
}

Guard::Flow Guard::exec_nerith(const Instr& in) {
  if (interrupted()) return stop_interrupted();  // nothing is done or recorded after a stop signal
  const std::uint16_t v = in.verb();
  const std::string name = port_.verb_name(v, "nerith_");
  if (!print_line(fmt::format("[NERITH] {}", name))) return Flow::Error;
  if (state_.stack.size() >= kStackLimit) return fail(VmError::stack_overflow(state_.stack.size()));
  state_.stack.push_null();
  return Flow::Next;
}

Guard::Flow Guard::evidence_of_top(std::string_view kind, bool with_details) {
  if (interrupted()) return stop_interrupted();  // nothing is done or recorded after a stop signal
  if (state_.stack.size() < (with_details ? 2u : 1u)) return fail(VmError::stack_underflow());
  std::string details;
  if (with_details) {
    // What the author wrote, kept in the record as JSON, in the order written.
    const std::string text = stdlib::json_text_of(&state_.stack.back());
    state_.stack.drop();
    if (!charge_text(text.size())) return Flow::Error;
    support::JsonValue value;
    if (!support::JsonReader(text, kEvidenceDetailsDepth).read_value(value))
      return fail(VmError::runtime_panic(fmt::format("evidence details nested deeper than {} levels",
                                                     kEvidenceDetailsDepth - 2)));
    details = evidence::canonical_details(value);
  }
  const std::string t = display(state_.stack.back());
  state_.stack.drop();
  if (!charge_text(t.size())) return Flow::Error;
  if (!add_evidence(kind, t, evidence::Journal::Act::Inside, details)) return Flow::Error;
  return Flow::Next;
}

Guard::Flow Guard::exec_make_object(const Instr& in) {
  const std::size_t pairs = in.count();
  if (state_.stack.size() < 2 * pairs) {
    state_.stack.clear();
    return fail(VmError::stack_underflow());
  }
  const std::size_t base = state_.stack.size() - 2 * pairs;
  Object obj = Object::from_pairs({state_.stack.data() + base, 2 * pairs});
  state_.stack.drop_to(base);
  if (state_.stack.full()) return fail(VmError::stack_overflow(state_.stack.size()));
  state_.stack.emplace(std::move(obj));
  return Flow::Next;
}

// A literal's MakeObject whose keys the quickening read (vm/quicken.h): each
// key slot holds the index of its text in `fn`, `in.word` the pairs in key order.
Guard::Flow Guard::exec_make_object_keys(const Instr& in, const ir::IRFunction& fn) {
  // Its key slots hold numbers, not keys: code the quickening did not lay
  // out so is refused, never read as an ordinary literal.
  const std::size_t pairs = in.count();
  if (pairs > kObjectKeysMax || state_.stack.size() < 2 * pairs)
    return fail(VmError::runtime_panic("invalid object literal"));
  const std::size_t base = state_.stack.size() - 2 * pairs;
  Value* const kv = state_.stack.data() + base;
  const std::string* keys[kObjectKeysMax];
  Value* values[kObjectKeysMax];
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::size_t at = (in.word >> (4 * i)) & 15;
    const double* t = at < pairs ? kv[2 * at].get_if<double>() : nullptr;
    if (!t || *t < 0 || static_cast<std::size_t>(*t) >= fn.texts.size())
      return fail(VmError::runtime_panic("invalid object literal"));
    keys[i] = &fn.texts[static_cast<std::size_t>(*t)];
    values[i] = kv + 2 * at + 1;
  }
  Object obj = Object::from_sorted({keys, pairs}, {values, pairs});
  state_.stack.drop_to(base);
  state_.stack.emplace(std::move(obj));
  return Flow::Next;
}

void Guard::read_field(Value& o, std::string_view key) {
  const Object* obj = o.get_if<Object>();
  const Value* v = obj ? obj->find(key) : nullptr;
  // The field is taken before `o` lets go: it may hold the object's last reference.
  if (!v) {
    o = Value();
  } else if (const double* d = v->get_if<double>()) {
    const double x = *d;
    std::destroy_at(&o);
    ::new (&o) Value(x);
  } else if (const bool* b = v->get_if<bool>()) {
    const bool x = *b;
    std::destroy_at(&o);
    ::new (&o) Value(x);
  } else {
    Value r = *v;
    o = std::move(r);
  }
}

void Guard::push_field(const Value& o, std::string_view key) {
  const Object* obj = o.get_if<Object>();
  const Value* v = obj ? obj->find(key) : nullptr;
  if (!v)
    state_.stack.push_null();
  else if (const double* d = v->get_if<double>())
    state_.stack.push_number(*d);
  else if (const bool* b = v->get_if<bool>())
    state_.stack.push_bool(*b);
  else
    state_.stack.push_copy(*v);
}

Guard::Flow Guard::exec_get_field() {
  if (state_.stack.size() < 2) {
    state_.stack.clear();
    return fail(VmError::stack_underflow());
  }
  const Value& k = state_.stack.back();
  Value& o = state_.stack[state_.stack.size() - 2];
  if (const std::string* t = k.text())
    read_field(o, *t);
  else
    read_field(o, display(k));
  state_.stack.drop();
  return Flow::Next;
}

Guard::Flow Guard::exec_set_field() {
  if (state_.stack.size() < 3) {
    state_.stack.clear();
    return fail(VmError::stack_underflow());
  }
  Value value = std::move(state_.stack.back());
  state_.stack.drop();
  std::string key = object_key(std::move(state_.stack.back()));
  state_.stack.drop();
  Value& o = state_.stack.back();
  if (auto* obj = o.get_if<Object>())
    obj->set(std::move(key), std::move(value));  // copy on write: other holders keep theirs
  else
    o = Value();
  return Flow::Next;
}

}  // namespace qorv::vm
