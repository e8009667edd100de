// Phrase statements that drive the machine a playbook runs on: interface
// automation, display and notifications, device and power, diagnostics,
// audio and speech, and the agent's chat, vision and detection.
#include <array>

#include "parser/phrase_stmt_interface_forms.h"

namespace qorv::parser {
namespace {

using namespace interface_forms;
using enum Shape;
using enum VerbFrom;

// `alert`, `check` and `docker` arrive as keywords and match by their word;
// `text` arrives as the text type keyword, whose word is "Text".
constexpr auto kForms = std::to_array<Form>({
    // interface automation
    {"click", req("automatically"), none, Domain, "auto", Fixed, "click"},
    {"type", req("automatically"), none, Domain, "auto", Fixed, "type"},
    {"drag", req("automatically"), none, Domain, "auto", Fixed, "drag"},
    {"scroll", req("automatically"), none, Domain, "auto", Fixed, "scroll"},
    {"press", opt("hotkey"), req("automatically"), Domain, "auto", Fixed, "hotkey"},
    {"focus", opt_in("window"), req("automatically"), Domain, "auto", Fixed, "focus"},
    {"capture", opt_in("screen"), req("automatically"), Domain, "auto", Fixed, "capture"},
    // display, notifications and text
    {"fullscreen", req("screen"), none, Domain, "screen", Fixed, "fullscreen"},
    {"screen", req("rate"), none, Domain, "screen", Fixed, "refresh rate"},
    {"screen", req("orientation brightness width height scale"), none, Domain, "screen", Second, ""},
    {"notification", req("sound badge"), none, Domain, "notify", Second, ""},
    {"show", req("alert toast"), none, Domain, "notify", Second, ""},
    {"show", req("notification"), none, Domain, "notify", Fixed, "notify"},
    {"show", req("compose"), req("logs"), Domain, "compose", Fixed, "logs"},
    {"show", req("docker"), req("logs"), Domain, "docker", Fixed, "logs"},
    {"title", req("Text"), none, Call, "titlecase", Fixed, ""},
    // device, power and system
    {"battery", req("level status"), none, Domain, "battery", Second, ""},
    {"cpu", req("profile"), none, Domain, "profiler", Fixed, "cpu"},
    {"hibernate", req("power"), none, Domain, "power", First, ""},
    {"wake", req("power"), none, Domain, "power", First, ""},
    {"restart", req("power"), none, Domain, "power", First, ""},
    {"shut", req("down"), req("power"), Domain, "power", Fixed, "shutdown"},
    {"send", req("print"), none, Domain, "printer", Fixed, "send"},
    {"disable", req("plugin"), none, Domain, "plugin", Fixed, "disable"},
    {"watch", req("gps"), none, Domain, "gps", Fixed, "watch"},
    // diagnostics and logs
    {"time", req("metric"), none, Domain, "metrics", Fixed, "timer"},
    {"observe", req("metric"), none, Domain, "metrics", Fixed, "observe"},
    {"live", req("check"), none, Domain, "health", Fixed, "liveness"},
    {"inspect", req("debug"), none, Domain, "debug", Fixed, "inspect"},
    // audio and speech
    {"audio", req("reverb"), none, Domain, "audio", Fixed, "effect reverb"},
    {"audio", req("equalizer metadata spectrum"), none, Domain, "audio", Second, ""},
    {"mix", req("audio"), none, Domain, "audio", First, ""},
    {"play", req("audio"), none, Domain, "audio", First, ""},
    {"seek", req("audio"), none, Domain, "audio", First, ""},
    {"loop", req("audio"), none, Domain, "audio", First, ""},
    {"fade", req("audio"), none, Domain, "audio", First, ""},
    {"pause", req("audio"), none, Domain, "audio", First, ""},
    {"encode", req("audio"), none, Domain, "audio", First, ""},
    {"decode", req("audio"), none, Domain, "audio", First, ""},
    {"speech", req("rate voice pitch"), none, Domain, "speech", Second, ""},
    {"speech", req("language"), none, Domain, "speech", Fixed, "lang"},
    {"speak", opt("Text"), none, Domain, "speech", Fixed, "TTS"},
    {"hear", req("speech"), none, Domain, "speech", Fixed, "recognition"},
    // agent phrases: no fallback, the argument run always follows
    {"chat", opt("with"), opt("ai"), Nerith, "", Fixed, "chat"},
    {"see", opt("with"), opt("ai"), Nerith, "", Fixed, "vision"},
    {"detect", opt("object"), none, Nerith, "", Fixed, "detect"},
});

constexpr auto& kEntries = FormTable<kForms>::kEntries;

}  // namespace

std::span<const PhraseStmtEntry> interface_phrase_stmts() { return kEntries; }

}  // namespace qorv::parser
