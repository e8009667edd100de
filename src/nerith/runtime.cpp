/*
 * Takes an incident through to a recorded outcome in two separate calls. analyze builds a prompt
 * from the context and the remembered decisions, queries the backend, parses the reply, applies
 * the guardrails and only then adds the decision to memory, which shapes later prompts.
 * execute_decision carries out a decision, handing playbooks to the caller's runner, and counts it
 * against the session limit. Memory and the action counter are the state that lasts between calls;
 * analyze does not touch the counter, and execute_decision does not touch memory.
 */
#include "nerith/runtime.h"

#include <chrono>
#include <optional>
#include <variant>
#include <utility>

#include <fmt/format.h>

#include "nerith/ioc.h"
#include "stdlib/text_algorithms.h"
#include "support/json.h"
#include "support/overload.h"

namespace qorv::nerith {

using Kind = NerithError::Kind;

namespace {

// The mock client cuts the prompt at the opening words "Respond with", so these must stay the same
// in both places.
constexpr std::string_view kRespondWith =
    "Respond with a JSON object containing: action_type (execute_playbook | alert_only | investigate | escalate | "
    "no_action), confidence (0.0-1.0), reasoning, and the relevant optional fields (generated_playbook, "
    "playbook_name, targets, escalation_reason, urgency, message).";

using support::Overload;

// Subtracting the start of the day leaves the time since midnight on the timestamp's own scale,
// with no time zone applied. Fractions are dropped: 13:05:09.9 prints as "13:05:09".
std::string time_of_day(Timestamp t) {
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::hh_mm_ss hms(std::chrono::floor<std::chrono::seconds>(t - day));
  return fmt::format("{:02}:{:02}:{:02}", hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

}  // namespace

void NerithMemory::push(MemoryEntry e) {
  // Room is made before adding, so the oldest entry goes first. The empty test protects pop_front
  // when max_entries is 0; the newest entry is still stored then.
  if (!entries.empty() && entries.size() >= max_entries) entries.pop_front();
  entries.push_back(std::move(e));
}

// Each entry brings its own leading line break, so the text ends without one and build_prompt adds
// the spacing after it. Empty memory gives an empty string, not a bare heading.
std::string NerithMemory::context_window() const {
  if (entries.empty()) return {};
  std::string out = "Recent decisions:";
  for (const MemoryEntry& e : entries)
    out += fmt::format("\n[{}] {} \u2192 {} (confidence: {:.2f})", time_of_day(e.timestamp), e.summary, e.action,
                       e.confidence);
  return out;
}

// A short form for memory and later prompts: playbook sources, alert messages and target names are
// left out. An investigation of three targets becomes "investigate:3".
std::string action_label(const NerithAction& a) {
  return std::visit(Overload{
                        [](const ExecutePlaybook& p) { return fmt::format("execute_playbook:{}", p.name); },
                        [](const AlertOnly&) { return std::string("alert_only"); },
                        [](const Investigate& i) { return fmt::format("investigate:{}", i.targets.size()); },
                        [](const Escalate& e) { return fmt::format("escalate:{}", e.urgency); },
                        [](const NoAction&) { return std::string("no_action"); },
                    },
                    a);
}

// The two limits are copied out before config is moved; the order that counts is the members'
// declaration order in the class, not this list's. Afterwards guardrails_ decides by the limits
// while config_ supplies the figures for error messages, so the two must agree.
NerithRuntime::NerithRuntime(LlmBackend backend, NerithConfig config)
    : guardrails_(NerithGuardrails::make(config.min_confidence, config.max_actions)),
      config_(std::move(config)),
      backend_(std::move(backend)) {}

NerithRuntime NerithRuntime::new_mock() { return with_backend(MockBackend{}, NerithConfig{}); }

NerithRuntime NerithRuntime::with_backend(LlmBackend backend, NerithConfig config) {
  return NerithRuntime(std::move(backend), std::move(config));
}

// Only the id, severity, summary and indicators of the context are written; raw_text is not. The
// response instruction has to come last, since the mock ignores what follows its first words.
std::string NerithRuntime::build_prompt(const NerithContext& c) const {
  std::string out = "You are NERITH, the Yarrowmont AI security analyst.\n\n";
  out += fmt::format("Incident ID: {}\nSeverity: {}\nSummary: {}\nIOCs: ", c.incident_id, c.severity, c.summary);
  if (c.iocs.empty()) out += "none";
  for (std::size_t i = 0; i < c.iocs.size(); ++i) {
    if (i > 0) out += ", ";
    out.append(ioc_type_name(c.iocs[i].ioc_type)).append(":").append(c.iocs[i].value);
  }
  out += '\n';
  const std::string window = memory_.context_window();
  // Either way a blank line separates the incident from what follows, and a non-empty window gets
  // another one after it.
  out += window.empty() ? "\n" : "\n" + window + "\n\n";
  out += kRespondWith;
  return out;
}

std::expected<NerithDecision, NerithError> NerithRuntime::parse_response(std::string_view reply) const {
  // Models often wrap JSON in a Markdown fence. The "```json" form must go first, as removing the
  // bare "```" would leave "json" in front of the object. The trim before exposes the fences, and
  // the one after removes the line breaks they leave behind.
  std::string_view text = stdlib::str_trim(reply);
  while (text.starts_with("```json")) text.remove_prefix(7);
  while (text.starts_with("```")) text.remove_prefix(3);
  while (text.ends_with("```")) text.remove_suffix(3);
  text = stdlib::str_trim(text);

  support::JsonReader reader(text);
  support::JsonValue v;
  if (!reader.read_value(v) || !reader.finish())
    return std::unexpected(NerithError::of(Kind::ResponseParse, fmt::format("JSON: {}", reader.error().detail())));
  // These helpers return pointers into v, or null for a missing member or one that is not a
  // string, so v must outlive them and stay unchanged.
  const auto member = [&v](std::string_view name) { return support::find_member(v, name); };
  const auto text_of = [](const support::JsonValue* m) { return m ? std::get_if<std::string>(&m->v) : nullptr; };
  const auto text_or = [&](std::string_view name, std::string_view fallback) {
    const std::string* t = text_of(member(name));
    return t ? *t : std::string(fallback);
  };

  const auto* confidence = member("confidence");
  // The reader may store a number as a double or as either integer type, so a reply with
  // "confidence": 1 counts as 1.0. A quoted "0.9" is a string and is reported as missing.
  std::optional<double> number;
  if (confidence) {
    if (const auto* d = std::get_if<double>(&confidence->v)) number = *d;
    else if (const auto* i = std::get_if<std::int64_t>(&confidence->v)) number = static_cast<double>(*i);
    else if (const auto* u = std::get_if<std::uint64_t>(&confidence->v)) number = static_cast<double>(*u);
  }
  // Confidence and action_type are the two required members; the others fall back to defaults. A
  // reply lacking both reports the confidence.
  if (!number) return std::unexpected(NerithError::of(Kind::ResponseParse, "missing confidence"));
  NerithDecision d;
  d.confidence = *number;
  d.reasoning = text_or("reasoning", "no reasoning provided");
  const std::string* type = text_of(member("action_type"));
  if (!type) return std::unexpected(NerithError::of(Kind::ResponseParse, "missing action_type"));
  const std::string& kind = *type;
  if (kind == "execute_playbook") {
    d.action = ExecutePlaybook{text_or("playbook_name", "nerith_generated"), text_or("generated_playbook", "")};
  } else if (kind == "alert_only") {
    d.action = AlertOnly{text_or("message", "alert")};
  } else if (kind == "investigate") {
    Investigate inv;
    // Entries that are not strings are skipped: ["web01", 7] gives one target. A missing or
    // non-array member leaves the list empty without an error.
    if (const auto* t = member("targets"))
      if (const auto* list = std::get_if<support::JsonArray>(&t->v))
        for (const auto& e : *list)
          if (const std::string* s = text_of(&e)) inv.targets.push_back(*s);
    d.action = std::move(inv);
  } else if (kind == "escalate") {
    d.action = Escalate{text_or("escalation_reason", "critical incident"), text_or("urgency", "high")};
  } else {
    // Reached by "no_action" and by any unknown action_type alike, so an unfamiliar name leads to
    // nothing being done instead of a parse error.
    d.action = NoAction{};
  }
  d.decided_at = clock_();
  return d;
}

std::expected<void, NerithError> NerithRuntime::validate_playbook(std::string_view source) const {
  // The pattern search comes first, so a source with a blocked text is reported as a guardrail
  // violation even if it would not compile either.
  if (std::string_view p = guardrails_.blocked_playbook_pattern(source); !p.empty())
    return std::unexpected(NerithError::of(Kind::GuardrailViolation, fmt::format("blocked playbook pattern: {}", p)));
  // A reply without a source is let through here and becomes a failure on record in
  // execute_decision, which does not pass an empty source to the runner.
  if (source.empty()) return {};
  if (auto refused = frontend::refusal(frontend::run_stages(source, "nerith", rules_)))
    return std::unexpected(playbook_refusal(*refused));
  return {};
}

NerithError playbook_refusal(const frontend::Refusal& r) {
  using frontend::Stage;
  // The stages share one error kind and differ only in the text's prefix; the compile stage is
  // reported as "codegen".
  switch (r.stage) {
    case Stage::Lex: return NerithError::of(Kind::PlaybookValidation, fmt::format("lex: {}", r.text));
    case Stage::Parse: return NerithError::of(Kind::PlaybookValidation, fmt::format("parse: {}", r.text));
    case Stage::Compile: return NerithError::of(Kind::PlaybookValidation, fmt::format("codegen: {}", r.text));
    default: return NerithError::of(Kind::PlaybookValidation, frontend::report(r));
  }
}

std::expected<NerithDecision, NerithError> NerithRuntime::analyze(NerithContext context) {
  // Indicators given by the caller win; the raw text is searched only when there are none. The
  // context is a copy, so the caller's object is not filled in.
  if (context.iocs.empty() && !context.raw_text.empty()) context.iocs = extract_iocs(context.raw_text);
  const std::string prompt = build_prompt(context);
  // Checks the finished prompt, so indicator values and remembered decisions are covered as well
  // as the summary, before either backend sees it.
  if (auto ok = guardrails_.check_prompt_safety(prompt); !ok)
    return std::unexpected(NerithError::of(Kind::UnsafePrompt, ok.error()));
  auto reply = std::visit(Overload{
                              [&](const MockBackend&) -> std::expected<std::string, NerithError> {
                                // The return type is spelled out above because std::visit needs
                                // the same type from both branches, and the mock returns a plain
                                // string.
                                return MockLlmClient::query(prompt);
                              },
                              [&](const HttpLlmClient& http) { return http.query(prompt); },
                          },
                          backend_);
  if (!reply) return std::unexpected(reply.error());
  auto decision = parse_response(*reply);
  if (!decision) return decision;
  // The guardrail's own text is dropped for a typed error that carries both numbers.
  if (!guardrails_.check_confidence(decision->confidence))
    return std::unexpected(NerithError::low_confidence(decision->confidence, config_.min_confidence));
  if (const auto* p = std::get_if<ExecutePlaybook>(&decision->action))
    if (auto ok = validate_playbook(p->source); !ok) return std::unexpected(ok.error());
  // Comes after the last check, so a refused decision never shows up in later prompts.
  memory_.push(MemoryEntry{context.incident_id, context.summary, action_label(decision->action),
                           decision->confidence, clock_()});
  return decision;
}

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

std::expected<Execution, NerithError> NerithRuntime::execute_decision(const NerithDecision& d,
                                                                      const PlaybookRunner& run) {
  // session_actions_ holds the decisions already accepted: with a limit of 20, the twentieth call
  // sees 19 and passes, the next sees 20 and is refused without being counted.
  if (!guardrails_.check_session_limit(session_actions_))
    return std::unexpected(NerithError::session_limit(config_.max_actions));
  // Counted before the work starts, so a failed playbook and a NoAction use up the allowance too.
  ++session_actions_;
  // From here on the call returns a value even when the playbook fails: the error travels in
  // ex.failure beside the result, so callers must look at both.
  Execution ex;
  ExecutionResult& r = ex.result;
  r.action = d.action;
  r.reasoning = d.reasoning;
  r.confidence = d.confidence;
  r.decided_at = d.decided_at;
  std::visit(Overload{
                 [&](const ExecutePlaybook& p) {
                   auto done = p.source.empty()
                                   ? std::expected<PlaybookRun, NerithError>(std::unexpected(
                                         NerithError::of(Kind::PlaybookValidation, "empty playbook source")))
                                   : run(p.name, p.source);
                   if (!done) {
                     // The message has to be formatted before the error is moved into ex.failure
                     // on the next line; the later failure branch keeps the same order.
                     r.output = fmt::format("Playbook execution error in '{}': {}", p.name, done.error().message());
                     ex.failure = std::move(done.error());
                     return;
                   }
                   // A run that failed midway still did what it did before: on record.
                   for (const auto& [module, texts] : done->actions)
                     for (const auto& t : texts) r.actions.push_back(fmt::format("{}::{}", module, t));
                   // Set ahead of the failure test so that an interrupted run keeps its evidence
                   // count along with its actions.
                   r.evidence_count = done->evidence_count;
                   if (done->failure) {
                     r.output = fmt::format("Playbook execution error in '{}': {}", p.name, done->failure->message());
                     ex.failure = std::move(done->failure);
                     return;
                   }
                   // The action count is taken after flattening: two modules with 2 and 1 entries
                   // report 3 actions.
                   r.output = fmt::format("Executed playbook '{}' \u2014 {} action(s), {} evidence record(s)", p.name,
                                          r.actions.size(), r.evidence_count);
                 },
                 [&](const AlertOnly& a) {
                   r.actions.push_back(fmt::format("alert:{}", a.message));
                   r.output = a.message;
                 },
                 [&](const Investigate& i) {
                   for (const auto& t : i.targets) r.actions.push_back(fmt::format("investigate:{}", t));
                   r.output = fmt::format("Investigating {} target(s): {}", i.targets.size(), joined(i.targets));
                 },
                 [&](const Escalate& e) {
                   r.actions.push_back(fmt::format("escalate[{}]:{}", e.urgency, e.reason));
                   r.output = fmt::format("Escalated ({}): {}", e.urgency, e.reason);
                 },
                 [&](const NoAction&) { r.output = "No action taken"; },
             },
             d.action);
  return ex;
}

}  // namespace qorv::nerith
