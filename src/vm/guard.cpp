#include "vm/guard.h"

#include <chrono>
#include <cstdio>

namespace qorv::vm {

namespace {
constexpr std::uint64_t kUnbounded = ~std::uint64_t{0};
}  // namespace

Guard::Guard(GuardOptions options)
    : collector_(options.clock), adapters_(options.fs_root), options_(std::move(options)) {
  // Builtins that print share the guard's sink, so every front end sees their lines.
  if (options_.out) builtin_ctx_.out = options_.out;
  budget_left_ = options_.instruction_budget.value_or(kUnbounded);
}

bool Guard::budget_spent(std::size_t cost) {
  if (!options_.instruction_budget) {  // unbounded: start the count again
    budget_left_ = kUnbounded - cost;
    return true;
  }
  budget_left_ = 0;
  out_of_budget_ = true;
  error_ = VmError::runtime_panic("instruction budget of " + std::to_string(*options_.instruction_budget) +
                                  " exceeded");
  return false;
}

Guard Guard::with_config(GuardConfig config, GuardOptions options) {
  Guard g(std::move(options));
  g.config_ = std::move(config);
  return g;
}

std::uint64_t Guard::now_ms() const {
  const auto ms = evidence::unix_millis(options_.clock());
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void Guard::print_line(std::string_view line) {
  if (options_.out) {
    options_.out(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void Guard::begin_module(const ir::IRModule& module) {
  globals_.assign(module.globals.size(), Value());
  global_names_ = module.globals;
  verb_names_ = module.verbs;
  module_ = &module;
}

std::expected<bool, VmError> Guard::run_function(std::size_t index) {
  if (!module_ || index >= module_->functions.size()) return false;
  if (auto r = execute_function(module_->functions[index]); !r) return std::unexpected(std::move(r.error()));
  return !halted_;
}

std::expected<VmOutput, VmError> Guard::execute_module(const ir::IRModule& module,
                                                       const std::function<void()>& yield) {
  begin_module(module);
  for (std::size_t i = 0; i < module.functions.size(); ++i) {
    auto more = run_function(i);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    if (yield) yield();
  }
  return build_output();
}

std::expected<void, VmError> Guard::execute_function(const ir::IRFunction& fn) {
  push_frame(fn, false);
  const std::size_t entry = frames_.size() - 1;
  if (halted_) {
    pop_frame();
    return {};
  }
  if (!charge(fn.code.size())) {
    VmError e = std::move(*error_);
    error_.reset();
    return std::unexpected(std::move(e));
  }
  return run(entry);
}

void Guard::push_frame(const ir::IRFunction& fn, bool defined) { push_frame(fn, defined, locals_.size()); }

// Locals from `locals_base` on are the frame's; those already there (the
// arguments) are kept. Fields are set in place: a frame built aside and
// copied in costs more than the rest of a call.
void Guard::push_frame(const ir::IRFunction& fn, bool defined, std::size_t locals_base) {
  CallFrame& f = frames_.emplace_back();
  f.fn = &fn;
  f.locals_base = locals_base;
  f.locals_count = fn.locals.size();
  f.stack_base = stack_.size();
  f.handler_base = handlers_.size();
  f.do_depth = do_depth_;
  f.do_markers = do_markers_.size();
  f.defined = defined;
  locals_.resize(locals_base + f.locals_count);
  if (defined) ++call_depth_;
}

void Guard::pop_frame() {
  const CallFrame& f = frames_.back();
  // A frame left from inside a `do` (return, halt, error) must not leave the guard open.
  do_depth_ = f.do_depth;
  if (do_markers_.size() != f.do_markers) do_markers_.resize(f.do_markers, 0);
  if (handlers_.size() > f.handler_base) handlers_.resize(f.handler_base);
  locals_.resize(f.locals_base);
  if (f.defined) --call_depth_;
  frames_.pop_back();
}

VmOutput Guard::build_output() const {
  VmOutput out;
  out.evidence = evidence_;
  for (const auto& [code, entries] : adapters_.actions()) {
    auto& list = out.actions[std::string(module_name(code))];
    list.insert(list.end(), entries.begin(), entries.end());
  }
  out.pack = collector_.finalize();
  out.output = output_;
  out.chain_len = chain_.size();
  out.halted = halted_;
  return out;
}

void Guard::add_evidence(std::string_view kind, std::string_view detail) {
  const std::uint64_t ts = now_ms();
  evidence_.push_back(EvidenceEntry{std::string(kind), std::string(detail), ts});
  // A link that cannot be written is dropped; the entry and record stay.
  (void)chain_.append(evidence::EvidenceKind::Custom{std::string(kind), std::string(detail)}, ts);
  std::string_view source = "runtime";
  std::string_view action = kind;
  if (const auto dot = kind.find('.'); dot != std::string_view::npos) {
    source = kind.substr(0, dot);
    action = kind.substr(dot + 1);
  }
  evidence::Metadata meta;
  meta.emplace("detail", evidence::JsonValue(std::string(detail)));
  collector_.record(std::string(detail), std::string(action), std::string(source), std::move(meta), {});
}

std::expected<void, VmError> Guard::stack_push(Value v) {
  if (stack_.size() >= kStackLimit) return std::unexpected(VmError::stack_overflow(stack_.size()));
  stack_.push(std::move(v));
  return {};
}

std::expected<Value, VmError> Guard::stack_pop() {
  if (stack_.empty()) return std::unexpected(VmError::stack_underflow());
  return stack_.pop();
}

std::expected<std::pair<Value, Value>, VmError> Guard::pop2() {
  auto right = stack_pop();
  if (!right) return std::unexpected(std::move(right.error()));
  auto left = stack_pop();
  if (!left) return std::unexpected(std::move(left.error()));
  return std::pair<Value, Value>(std::move(*left), std::move(*right));
}

}  // namespace qorv::vm
