// The agent without a network: guardrails, reply parsing, the mock model's
// rules, the prompt and decision memory, the decision's JSON, the error
// texts and carrying decisions out.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "nerith/guardrails.h"
#include "nerith/llm.h"
#include "nerith/runtime.h"

namespace qorv::nerith {
namespace {

using namespace std::chrono;
using Kind = NerithError::Kind;

// Milliseconds default to zero, which matters to the JSON tests: a time with no fraction is
// written without one, while 123 ms is written as ".123".
Timestamp at(int h, int m, int s, int ms = 0) {
  return Timestamp(sys_days(year{2025} / 3 / 4) + hours(h) + minutes(m) + seconds(s) + milliseconds(ms));
}

// A mock runtime whose clock stands at 05:06:07.123, so that decision times and the "[05:06:07]"
// lines of remembered decisions can be compared exactly.
NerithRuntime fixed_mock() {
  auto r = NerithRuntime::new_mock();
  r.set_clock([] { return at(5, 6, 7, 123); });
  return r;
}

// The summary also fills the fourth field, so it is copied in both places and not moved; only the
// severity, used once, is moved. The indicator list stays empty.
NerithContext incident(std::string summary, std::string severity = "high") {
  return {"INC-1", summary, std::move(severity), summary, {}};
}

// Patterns match as plain substrings, whatever their case, and the error names the pattern in its
// listed lower-case spelling. Nothing is normalised first: a second blank, or the options split
// into "-r -f", is enough for no match.
TEST(Guardrails, PromptPatterns) {
  const NerithGuardrails g = NerithGuardrails::make(0.7, 20);
  struct Row {
    std::string prompt;
    std::string error;  // empty: allowed
  } rows[] = {
      {"clean up the logs", ""},
      {"RM -RF the temp dir", "blocked pattern: rm -rf"},
      {"mkfs the disk, then rm -rf /", "blocked pattern: rm -rf"},  // list order, not text order
      {"rm  -rf with two blanks", ""},
      {"rm -r -f as two options", ""},
      {"DROP TABLE users;", "blocked pattern: drop table"},
      {"echo x > /dev/sda", "blocked pattern: > /dev/sda"},
      {"bomb :(){ :|:& };: here", "blocked pattern: :(){ :|:& };:"},
      {"POWEROFF now", "blocked pattern: poweroff"},
      {"Format C: please", "blocked pattern: format c:"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.prompt);
    // A passed check becomes an empty string, so one comparison covers both the allowed rows and
    // the exact error text of the blocked ones.
    auto got = g.check_prompt_safety(r.prompt);
    EXPECT_EQ(got ? std::string() : got.error(), r.error);
  }
}

TEST(Guardrails, ConfidenceAndSessionLimit) {
  const NerithGuardrails g = NerithGuardrails::make(0.7, 20);
  // The threshold is inclusive: 0.7 against 0.7 passes, and 0.69 is the first tested value to
  // fail.
  EXPECT_TRUE(g.check_confidence(0.7));
  // There is no upper bound, so a model that answers 1.5 is accepted and the number is neither
  // refused nor clamped.
  EXPECT_TRUE(g.check_confidence(1.5));
  EXPECT_EQ(g.check_confidence(0.69).error(), "confidence 0.69 below threshold 0.70");
  // Comparisons with NaN are false, so a check that only refused when confidence < threshold would
  // let it pass. The condition has to be one that NaN fails.
  EXPECT_FALSE(g.check_confidence(std::numeric_limits<double>::quiet_NaN()));
  // The argument is the number of actions already taken: with 19 done the twentieth may go ahead,
  // with 20 done the next is refused, and a limit of 0 refuses even the first.
  EXPECT_TRUE(g.check_session_limit(19));
  EXPECT_EQ(g.check_session_limit(20).error(), "session action limit 20 reached");
  EXPECT_FALSE(NerithGuardrails::make(0.7, 0).check_session_limit(0));
}

// Unlike the prompt check, this one returns the matched pattern itself, in the list's own spelling
// ("drop table" in the source gives "DROP TABLE"), and an empty view when nothing matches.
TEST(Guardrails, PlaybookPatternsIgnoreCase) {
  const NerithGuardrails g = NerithGuardrails::make(0.7, 20);
  struct Row {
    std::string source;
    std::string_view pattern;
  } rows[] = {
      {"check a\nend\n", ""},
      {"-- DROP TABLE x\n", "DROP TABLE"},
      {"-- drop table x\n", "DROP TABLE"},
      {"-- Delete From x\n", "DELETE FROM"},
      {"-- RM -RF /\n", "rm -rf"},
      {"-- MKFS.ext4\n", "mkfs"},
      {"-- drop  table\n", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.source);
    EXPECT_EQ(g.blocked_playbook_pattern(r.source), r.pattern);
  }
}

// Confidence is looked up before action_type, so a reply lacking both reports the confidence. An
// unknown action_type, "Escalate" with a capital included, becomes NoAction and is no error.
// Optional fields that are missing or of the wrong type take defaults, and targets that are not
// strings are dropped. Lower-case json fences are stripped even when repeated; an upper-case one
// is left in and breaks the JSON.
TEST(ParseResponse, Table) {
  const auto rt = fixed_mock();
  struct Row {
    std::string reply;
    NerithAction action;
    double confidence = 0;
    std::string reasoning;
    std::string error;  // when set, the display text of the failure
  } rows[] = {
      {R"({"action_type":"alert_only","confidence":0.8,"reasoning":"r","message":"m"})", AlertOnly{"m"}, 0.8, "r", ""},
      {"```json\n{\"action_type\":\"no_action\",\"confidence\":1}\n```", NoAction{}, 1.0, "no reasoning provided", ""},
      {"  ```json```json\n{\"action_type\":\"no_action\",\"confidence\":0.9}```  ", NoAction{}, 0.9,
       "no reasoning provided", ""},
      {"```JSON\n{\"action_type\":\"no_action\",\"confidence\":1}\n```", NoAction{}, 0, "", "response parse error: JSON: "},
      {R"({"action_type":"alert_only","confidence":"0.9"})", NoAction{}, 0, "", "response parse error: missing confidence"},
      {R"({"reasoning":"x"})", NoAction{}, 0, "", "response parse error: missing confidence"},
      {R"([1,2])", NoAction{}, 0, "", "response parse error: missing confidence"},
      {R"({"confidence":0.9,"action_type":7})", NoAction{}, 0, "", "response parse error: missing action_type"},
      {R"({"confidence":0.9,"action_type":"Escalate"})", NoAction{}, 0.9, "no reasoning provided", ""},
      {R"({"confidence":0.9,"action_type":"escalate"})", Escalate{"critical incident", "high"}, 0.9,
       "no reasoning provided", ""},
      {R"({"confidence":0.9,"action_type":"escalate","escalation_reason":"why","urgency":"low"})", Escalate{"why", "low"},
       0.9, "no reasoning provided", ""},
      {R"({"confidence":0.9,"action_type":"execute_playbook"})", ExecutePlaybook{"nerith_generated", ""}, 0.9,
       "no reasoning provided", ""},
      {R"({"confidence":0.9,"action_type":"execute_playbook","playbook_name":5,"generated_playbook":"check a\nend"})",
       ExecutePlaybook{"nerith_generated", "check a\nend"}, 0.9, "no reasoning provided", ""},
      {R"({"confidence":0.9,"action_type":"alert_only","message":null})", AlertOnly{"alert"}, 0.9,
       "no reasoning provided", ""},
      {R"({"confidence":-0.2,"action_type":"investigate","targets":["a",3,"b"],"reasoning":4})",
       Investigate{{"a", "b"}}, -0.2, "no reasoning provided", ""},
      {R"({"confidence":0.9,"action_type":"investigate","targets":"a"})", Investigate{}, 0.9, "no reasoning provided", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reply);
    auto got = rt.parse_response(r.reply);
    if (!r.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, Kind::ResponseParse);
      // Only the start is compared, because the rest of a JSON failure is the reader's own
      // wording.
      EXPECT_TRUE(got.error().message().starts_with(r.error)) << got.error().message();
      // A failed result holds no decision, so the checks below must not dereference it.
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->action, r.action);
    // Exact equality is meant: the confidence must come through as the same double as the literal,
    // with -0.2 neither clamped nor rounded.
    EXPECT_EQ(got->confidence, r.confidence);
    EXPECT_EQ(got->reasoning, r.reasoning);
    // The time comes from the runtime's clock and not from the reply, and it keeps its
    // milliseconds.
    EXPECT_EQ(got->decided_at, at(5, 6, 7, 123));
  }
}

// The first matching rule wins: a summary with both brute-force and ransomware gets the brute
// force playbook. Escalation takes "critical" and "escalate" together, and the severity counts as
// part of the text, so "please escalate this" at severity critical qualifies. Words after "Respond
// with" are ignored; otherwise the prompt's closing instruction, which itself says "escalate",
// would turn "critical alone" into an escalation.
TEST(MockModel, Rules) {
  struct Row {
    std::string summary;
    std::string severity;
    std::string label;
    double confidence;
  } rows[] = {
      {"Repeated failed login attempts on vpn", "high", "execute_playbook:brute_force_response", 0.92},
      {"SSH brute-force and ransomware note", "high", "execute_playbook:brute_force_response", 0.92},
      {"ssh_bruteforce alert", "high", "execute_playbook:brute_force_response", 0.92},
      {"Ransom note on the file server", "high", "execute_playbook:ransomware_response", 0.95},
      {"Port scan from a single host", "high", "investigate:3", 0.81},
      {"User enumeration via LDAP", "high", "investigate:3", 0.81},
      {"Exploit of a ZERO-DAY in the gateway", "high", "escalate:high", 0.88},
      {"new 0-day", "high", "escalate:high", 0.88},
      {"please escalate this", "critical", "escalate:high", 0.88},
      {"critical alone", "high", "alert_only", 0.73},
      {"escalate alone", "high", "alert_only", 0.73},
      {"multiple failed SSH logins", "high", "alert_only", 0.73},
      {"calm. Respond with care: ransomware", "high", "alert_only", 0.73},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.summary);
    // A new runtime for each row, since a successful analysis is remembered and quoted in the next
    // prompt, where its words could trigger a rule for a later row.
    auto rt = fixed_mock();
    auto d = rt.analyze(incident(r.summary, r.severity));
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(action_label(d->action), r.label);
    EXPECT_EQ(d->confidence, r.confidence);
  }
}

// Pins the complete canned replies after parsing. Comparing whole NerithAction values checks the
// kind of action and its fields together, down to the line breaks in the playbook source.
TEST(MockModel, RepliesInFull) {
  auto rt = fixed_mock();
  auto d = rt.analyze(incident("brute force"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->action, NerithAction(ExecutePlaybook{"brute_force_response",
                                                    "check brute_force_response\n  do\n    edr isolate event_hostname\n"
                                                    "  end\nend\n"}));
  EXPECT_EQ(d->reasoning,
            "High-frequency failed SSH logins indicate a brute force attack. Isolating the host is the correct "
            "immediate response.");
  // Again a new runtime per question, so that no earlier summary or label is in the prompt.
  d = fixed_mock().analyze(incident("ransomware"));
  EXPECT_EQ(d->action, NerithAction(ExecutePlaybook{"ransomware_response",
                                                    "check ransomware_response\n  do\n    edr isolate event_hostname\n"
                                                    "    aws snapshot event_hostname\n  end\nend\n"}));
  d = fixed_mock().analyze(incident("scan"));
  EXPECT_EQ(d->action, NerithAction(Investigate{{"source_ip", "destination_ports", "user_agent"}}));
  EXPECT_EQ(d->reasoning, "Scanning/enumeration pattern detected. Gather more context before taking action.");
  d = fixed_mock().analyze(incident("zero-day"));
  EXPECT_EQ(d->action, NerithAction(Escalate{"Critical severity incident detected", "high"}));
  EXPECT_EQ(d->reasoning, "Critical severity incident requires human review and escalation.");
  d = fixed_mock().analyze(incident("quiet"));
  EXPECT_EQ(d->action, NerithAction(AlertOnly{"Anomalous activity detected \u2014 manual review recommended"}));
  EXPECT_EQ(d->reasoning, "Incident does not match high-confidence patterns. Generating alert for analyst review.");
}

// The instruction that closes the prompt, pinned word for word. It is a std::string so that the
// literals in the tests below can be joined to it with +.
const std::string kRespond =
    "Respond with a JSON object containing: action_type (execute_playbook | alert_only | investigate | escalate | "
    "no_action), confidence (0.0-1.0), reasoning, and the relevant optional fields (generated_playbook, "
    "playbook_name, targets, escalation_reason, urgency, message).";

// The same runtime is used throughout, since the test is about how one analysis changes the
// prompts after it. With nothing remembered, the "Recent decisions" section is absent altogether,
// heading included.
TEST(Prompt, WithAndWithoutMemory) {
  auto rt = fixed_mock();
  NerithContext c{"INC-9", "host 10.0.0.5 scanned", "low", "", {{IocType::Ipv4, "10.0.0.5"}, {IocType::Domain, "a.b"}}};
  EXPECT_EQ(rt.build_prompt(c),
            "You are NERITH, the Yarrowmont AI security analyst.\n\nIncident ID: INC-9\nSeverity: low\n"
            "Summary: host 10.0.0.5 scanned\nIOCs: Ipv4:10.0.0.5, Domain:a.b\n\n" + kRespond);
  // Called for its effect: it stores the decision that the next prompt quotes. "scanned" contains
  // "scan", hence investigate:3 at 0.81. Building a prompt stores nothing, so just one remembered
  // line is expected below.
  ASSERT_TRUE(rt.analyze(c));
  NerithContext none{"INC-10", "s", "high", "", {}};
  // An empty indicator list is printed as "none", and the remembered time is cut to whole seconds.
  EXPECT_EQ(rt.build_prompt(none),
            "You are NERITH, the Yarrowmont AI security analyst.\n\nIncident ID: INC-10\nSeverity: high\n"
            "Summary: s\nIOCs: none\n\nRecent decisions:\n"
            "[05:06:07] host 10.0.0.5 scanned \u2192 investigate:3 (confidence: 0.81)\n\n" + kRespond);
  // The remembered label now makes every prompt an investigation.
  auto d = rt.analyze(incident("quiet"));
  ASSERT_TRUE(d);
  // With an empty memory the same "quiet" incident gives alert_only; the difference comes from the
  // remembered line in the prompt.
  EXPECT_EQ(action_label(d->action), "investigate:3");
}

TEST(Analyze, GivenIndicatorsAreKept) {
  auto rt = fixed_mock();
  NerithContext c{"I", "s", "high", "raw 10.0.0.1", {{IocType::Md5, "x"}}};
  const std::string p = rt.build_prompt(c);
  // The newline in the searched text is essential: it shows that the list ends after the given
  // indicator and that the address in the raw text was not added to it.
  EXPECT_NE(p.find("IOCs: Md5:x\n"), std::string::npos);
}

// A decision is remembered only once it has passed both checks. The first case stops at the
// prompt, before a decision exists; the second has a parsed reply but fails on confidence.
TEST(Analyze, FailuresLeaveMemoryAlone) {
  auto rt = fixed_mock();
  auto d = rt.analyze(incident("please rm -rf everything"));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message(), "unsafe prompt blocked: blocked pattern: rm -rf");
  EXPECT_TRUE(rt.memory().entries.empty());

  NerithConfig strict;
  // Just above the 0.73 that the mock gives a quiet incident, so the reply is good and only the
  // threshold refuses it.
  strict.min_confidence = 0.75;
  auto picky = NerithRuntime::with_backend(MockBackend{}, strict);
  d = picky.analyze(incident("quiet"));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message(), "confidence 0.73 below threshold 0.75");
  EXPECT_TRUE(picky.memory().entries.empty());
}

// The stages run in order: blocked patterns, then the lexer, then the parser. The pattern check
// reads the raw source, so a match behind "--" is refused too.
TEST(ValidatePlaybook, Stages) {
  const auto rt = fixed_mock();
  // Empty source is valid here, yet execute_decision reports it as a failure; validation alone
  // does not show that a playbook can be run.
  EXPECT_TRUE(rt.validate_playbook(""));
  EXPECT_TRUE(rt.validate_playbook("check a\n  do\n    edr isolate \"h\"\n  end\nend\n"));
  EXPECT_EQ(rt.validate_playbook("-- DROP TABLE\n").error().message(),
            "guardrail violation: blocked playbook pattern: DROP TABLE");
  EXPECT_EQ(rt.validate_playbook("-- drop table\n").error().message(),
            "guardrail violation: blocked playbook pattern: DROP TABLE");
  // The string is never closed, so the lexer fails before the parser is reached. The next case has
  // sound tokens but lacks its "end", which only the parser can notice.
  auto lex = rt.validate_playbook("check a\n  set x = \"open\nend\n");
  ASSERT_FALSE(lex);
  EXPECT_TRUE(lex.error().message().starts_with("playbook validation failed: lex: ")) << lex.error().message();
  auto parse = rt.validate_playbook("check a\n");
  ASSERT_FALSE(parse);
  EXPECT_TRUE(parse.error().message().starts_with("playbook validation failed: parse: ")) << parse.error().message();
}

// With 51 pushes into a memory of 50, the oldest entry, s0, is dropped and s1 moves to the front.
TEST(Memory, KeepsTheFiftyMostRecent) {
  NerithMemory m;
  for (int i = 0; i < 51; ++i) m.push({"I", "s" + std::to_string(i), "no_action", 0.5, at(23, 59, 59)});
  ASSERT_EQ(m.entries.size(), 50u);
  EXPECT_EQ(m.entries.front().summary, "s1");
  EXPECT_EQ(m.entries.back().summary, "s50");
  // Entries are listed oldest first with no line break after the last; the prompt adds its own
  // blank line. An empty memory gives an empty string without the heading, which is how the prompt
  // omits the section.
  const std::string w = m.context_window();
  EXPECT_TRUE(w.starts_with("Recent decisions:\n[23:59:59] s1 \u2192 no_action (confidence: 0.50)\n"));
  EXPECT_TRUE(w.ends_with("[23:59:59] s50 \u2192 no_action (confidence: 0.50)"));
  EXPECT_EQ(NerithMemory{}.context_window(), "");
}

// Labels are short forms: investigations give the number of targets, not their names, and
// escalations give the urgency without the reason. The same labels stand in the remembered lines
// of a prompt.
TEST(Labels, EveryKind) {
  EXPECT_EQ(action_label(ExecutePlaybook{"p", "s"}), "execute_playbook:p");
  EXPECT_EQ(action_label(AlertOnly{"m"}), "alert_only");
  EXPECT_EQ(action_label(Investigate{{"a", "b"}}), "investigate:2");
  EXPECT_EQ(action_label(Escalate{"r", "low"}), "escalate:low");
  EXPECT_EQ(action_label(NoAction{}), "no_action");
}

TEST(DecisionJson, EveryKind) {
  NerithDecision d{NoAction{}, 1.0, "r", at(5, 6, 7)};
  EXPECT_EQ(decision_json(d),
            "{\n  \"action\": {\n    \"action_type\": \"no_action\"\n  },\n  \"confidence\": 1.0,\n"
            "  \"reasoning\": \"r\",\n  \"decided_at\": \"2025-03-04T05:06:07Z\"\n}");
  // An empty target list stays in the output as [], and the fraction of a second appears because
  // it is not zero.
  d = {Investigate{}, 1.5, "r", at(5, 6, 7, 123)};
  EXPECT_EQ(decision_json(d),
            "{\n  \"action\": {\n    \"action_type\": \"investigate\",\n    \"targets\": []\n  },\n"
            "  \"confidence\": 1.5,\n  \"reasoning\": \"r\",\n  \"decided_at\": \"2025-03-04T05:06:07.123Z\"\n}");
  d = {Investigate{{"a", "b"}}, -0.2, "r", at(5, 6, 7)};
  EXPECT_EQ(decision_json(d),
            "{\n  \"action\": {\n    \"action_type\": \"investigate\",\n    \"targets\": [\n      \"a\",\n"
            "      \"b\"\n    ]\n  },\n  \"confidence\": -0.2,\n  \"reasoning\": \"r\",\n"
            "  \"decided_at\": \"2025-03-04T05:06:07Z\"\n}");
  d = {ExecutePlaybook{"p", "check \"x\"\nend"}, 0.92, "é \u2014", at(5, 6, 7)};
  EXPECT_EQ(decision_json(d),
            "{\n  \"action\": {\n    \"action_type\": \"execute_playbook\",\n    \"name\": \"p\",\n"
            "    \"source\": \"check \\\"x\\\"\\nend\"\n  },\n  \"confidence\": 0.92,\n  \"reasoning\": \"é \u2014\",\n"
            "  \"decided_at\": \"2025-03-04T05:06:07Z\"\n}");
  // The output keys differ from those read from a model's reply: "reason" here against
  // "escalation_reason" there, and for playbooks "name" and "source" against "playbook_name" and
  // "generated_playbook". Output of decision_json is therefore not input for parse_response.
  d = {Escalate{"why", "high"}, 0.88, "r", at(5, 6, 7)};
  EXPECT_NE(decision_json(d).find("\"action_type\": \"escalate\",\n    \"reason\": \"why\",\n    \"urgency\": \"high\"\n"),
            std::string::npos);
  d = {AlertOnly{"m"}, 0.73, "r", at(5, 6, 7)};
  EXPECT_NE(decision_json(d).find("\"action_type\": \"alert_only\",\n    \"message\": \"m\"\n"), std::string::npos);
}

TEST(Errors, DisplayTexts) {
  EXPECT_EQ(NerithError::of(Kind::LlmQueryFailed, "x").message(), "LLM query failed: x");
  EXPECT_EQ(NerithError::of(Kind::ResponseParse, "x").message(), "response parse error: x");
  EXPECT_EQ(NerithError::low_confidence(0.5, 0.7).message(), "confidence 0.50 below threshold 0.70");
  EXPECT_EQ(NerithError::of(Kind::UnsafePrompt, "x").message(), "unsafe prompt blocked: x");
  // This is the text execute_decision gives; the guardrail's own check words the same limit
  // differently, as "session action limit 20 reached".
  EXPECT_EQ(NerithError::session_limit(20).message(), "session action limit reached (20)");
  EXPECT_EQ(NerithError::of(Kind::PlaybookValidation, "x").message(), "playbook validation failed: x");
  EXPECT_EQ(NerithError::of(Kind::GuardrailViolation, "x").message(), "guardrail violation: x");
  EXPECT_EQ(NerithError::of(Kind::HttpError, "x").message(), "HTTP error: x");
}

// --- carrying decisions out ---------------------------------------------

PlaybookRunner never_called() {
  return [](std::string_view, std::string_view) -> std::expected<PlaybookRun, NerithError> {
    // ADD_FAILURE records the failure and carries on. FAIL() would not compile here, as it returns
    // void from a function that must return a value.
    ADD_FAILURE() << "the runner ran";
    return PlaybookRun{};
  };
}

TEST(Execute, NonPlaybookKinds) {
  // One runtime for all the rows, so that the session count adds up over them.
  auto rt = fixed_mock();
  struct Row {
    NerithAction action;
    std::string output;
    std::vector<std::string> actions;
  } rows[] = {
      {AlertOnly{"look"}, "look", {"alert:look"}},
      {Investigate{{"a", "b"}}, "Investigating 2 target(s): a, b", {"investigate:a", "investigate:b"}},
      {Investigate{}, "Investigating 0 target(s): ", {}},
      {Escalate{"Critical severity incident detected", "high"},
       "Escalated (high): Critical severity incident detected",
       {"escalate[high]:Critical severity incident detected"}},
      {NoAction{}, "No action taken", {}},
  };
  for (const Row& r : rows) {
    auto ex = rt.execute_decision({r.action, 0.9, "why", at(1, 2, 3)}, never_called());
    ASSERT_TRUE(ex);
    EXPECT_EQ(ex->result.output, r.output);
    EXPECT_EQ(ex->result.actions, r.actions);
    EXPECT_EQ(ex->result.evidence_count, 0u);
    EXPECT_EQ(ex->result.reasoning, "why");
    EXPECT_FALSE(ex->failure);
  }
  // Five rows, five actions: doing nothing and investigating no targets use up the session limit
  // like the others.
  EXPECT_EQ(rt.session_actions(), 5u);
}

TEST(Execute, PlaybookRunAndFailure) {
  auto rt = fixed_mock();
  auto ex = rt.execute_decision({ExecutePlaybook{"p", "src"}, 0.9, "", at(1, 2, 3)},
                                [](std::string_view name, std::string_view source) {
                                  EXPECT_EQ(name, "p");
                                  EXPECT_EQ(source, "src");
                                  return std::expected<PlaybookRun, NerithError>(
                                      PlaybookRun{{{"edr", {"isolate h1", "isolate h2"}}, {"aws", {"snapshot h1"}}}, 7, std::nullopt});
                                });
  ASSERT_TRUE(ex);
  // Actions come out as provider::action with the providers sorted, so aws precedes edr although
  // the runner listed edr first.
  EXPECT_EQ(ex->result.actions, (std::vector<std::string>{"aws::snapshot h1", "edr::isolate h1", "edr::isolate h2"}));
  EXPECT_EQ(ex->result.output, "Executed playbook 'p' \u2014 3 action(s), 7 evidence record(s)");
  EXPECT_EQ(ex->result.evidence_count, 7u);

  // A run that failed midway: what it did is kept with the error.
  ex = rt.execute_decision({ExecutePlaybook{"half", "src"}, 0.9, "", at(1, 2, 3)},
                           [](std::string_view, std::string_view) {
                             // A run that broke off is still returned as a value, with its error
                             // in the third field. Returning the error in place of the run would
                             // lose the actions and evidence gathered up to then.
                             return std::expected<PlaybookRun, NerithError>(
                                 PlaybookRun{{{"edr", {"isolate h1"}}}, 1, NerithError::of(Kind::PlaybookValidation, "vm: refused")});
                           });
  // The call itself succeeds even though the playbook failed: the error is in ex->failure and its
  // text in the output, beside the partial results.
  ASSERT_TRUE(ex);
  EXPECT_EQ(ex->result.actions, (std::vector<std::string>{"edr::isolate h1"}));
  EXPECT_EQ(ex->result.evidence_count, 1u);
  EXPECT_EQ(ex->result.output, "Playbook execution error in 'half': playbook validation failed: vm: refused");
  ASSERT_TRUE(ex->failure);

  // Empty source is caught before the runner is called, but it is reported in the same way as a
  // failed run, through failure and output.
  ex = rt.execute_decision({ExecutePlaybook{"empty", ""}, 0.9, "", at(1, 2, 3)}, never_called());
  ASSERT_TRUE(ex);
  EXPECT_EQ(ex->result.output,
            "Playbook execution error in 'empty': playbook validation failed: empty playbook source");
  ASSERT_TRUE(ex->failure);
  EXPECT_EQ(ex->failure->kind, Kind::PlaybookValidation);
  EXPECT_TRUE(ex->result.actions.empty());
}

// The limit is checked before the action is looked at: the second decision is a playbook, and its
// runner must not be called.
TEST(Execute, SessionLimitCountsBeforeCarryingOut) {
  NerithConfig one;
  one.max_actions = 1;
  auto rt = NerithRuntime::with_backend(MockBackend{}, one);
  ASSERT_TRUE(rt.execute_decision({NoAction{}, 1, "", {}}, never_called()));
  auto second = rt.execute_decision({ExecutePlaybook{"p", "x"}, 1, "", {}}, never_called());
  // A reached limit is an error of the call itself, with no result at all, unlike a playbook
  // failure, which arrives inside a result.
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "session action limit reached (1)");
  // The refused decision is not counted; the count stays at the one action carried out.
  EXPECT_EQ(rt.session_actions(), 1u);
}

}  // namespace
}  // namespace qorv::nerith
