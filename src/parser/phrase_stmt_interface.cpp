// Phrase statements that drive the machine a playbook runs on: interface
// automation, display and notifications, device and power, diagnostics,
// audio and speech, and the agent's chat, vision and detection.
#include <array>

#include "parser/phrase_stmt_forms.h"

namespace qorv::parser {
namespace {

using namespace forms;
using enum Shape;

// `alert`, `check` and `docker` arrive as keywords and match by their word;
// `text` arrives as the text type keyword, whose word is "Text".
constexpr auto kInterfaceForms = std::to_array<Form>({
    // interface automation
    {"click", "automatically", Domain, "auto", "click"},
    {"type", "automatically", Domain, "auto", "type"},
    {"drag", "automatically", Domain, "auto", "drag"},
    {"scroll", "automatically", Domain, "auto", "scroll"},
    {"press", "[hotkey] automatically", Domain, "auto", "hotkey"},
    {"focus", "[+window] automatically", Domain, "auto", "focus"},
    {"capture", "[+screen] automatically", Domain, "auto", "capture"},
    // display, notifications and text
    {"fullscreen", "screen", Domain, "screen", "fullscreen"},
    {"screen", "rate", Domain, "screen", "refresh rate"},
    {"screen", "orientation|brightness|width|height|scale", Domain, "screen", second_word},
    {"notification", "sound|badge", Domain, "notify", second_word},
    {"show", "alert|toast", Domain, "notify", second_word},
    {"show", "notification", Domain, "notify", "notify"},
    {"show", "compose logs", Domain, "compose", "logs"},
    {"show", "docker logs", Domain, "docker", "logs"},
    {"title", "Text", CallExpr, "", "titlecase"},
    // device, power and system
    {"battery", "level|status", Domain, "battery", second_word},
    {"cpu", "profile", Domain, "profiler", "cpu"},
    {"hibernate", "power", Domain, "power", first_word},
    {"wake", "power", Domain, "power", first_word},
    {"restart", "power", Domain, "power", first_word},
    {"shut", "down power", Domain, "power", "shutdown"},
    {"send", "print", Domain, "printer", "send"},
    {"disable", "plugin", Domain, "plugin", "disable"},
    {"watch", "gps", Domain, "gps", "watch"},
    // diagnostics and logs
    {"time", "metric", Domain, "metrics", "timer"},
    {"observe", "metric", Domain, "metrics", "observe"},
    {"live", "check", Domain, "health", "liveness"},
    {"inspect", "debug", Domain, "debug", "inspect"},
    // audio and speech
    {"audio", "reverb", Domain, "audio", "effect reverb"},
    {"audio", "equalizer|metadata|spectrum", Domain, "audio", second_word},
    {"mix", "audio", Domain, "audio", first_word},
    {"play", "audio", Domain, "audio", first_word},
    {"seek", "audio", Domain, "audio", first_word},
    {"loop", "audio", Domain, "audio", first_word},
    {"fade", "audio", Domain, "audio", first_word},
    {"pause", "audio", Domain, "audio", first_word},
    {"encode", "audio", Domain, "audio", first_word},
    {"decode", "audio", Domain, "audio", first_word},
    {"speech", "rate|voice|pitch", Domain, "speech", second_word},
    {"speech", "language", Domain, "speech", "lang"},
    {"speak", "[Text]", Domain, "speech", "TTS"},
    {"hear", "speech", Domain, "speech", "recognition"},
    // agent phrases: no fallback, the argument run always follows
    {"chat", "[with] [ai]", Agent, "", "chat"},
    {"see", "[with] [ai]", Agent, "", "vision"},
    {"detect", "[object]", Agent, "", "detect"},
});

// A word the phrase can do without must stand on the phrase's line.
constexpr auto kInterfaceEntries = FormTable<kInterfaceForms, SpareWords::PhraseLine>::entries();

}  // namespace

std::span<const PhraseStmtEntry> interface_phrase_stmts() { return kInterfaceEntries; }
std::span<const forms::Form> forms::interface_phrase_stmts_forms() { return kInterfaceForms; }

}  // namespace qorv::parser
