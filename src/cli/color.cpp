/*
 * Wraps text in ANSI escape sequences and settles whether to do so at all. The environment is
 * first read into a ColorEnv, decide_color judges that snapshot without touching the environment
 * itself, and its answer is what a Palette is built with.
 */
#include "cli/color.h"

#include <cstdlib>
#include <unistd.h>

namespace qorv::cli {

std::string Palette::paint(std::string_view text, Tint tint, bool bold) const {
  if (!on_ || (tint == Tint::None && !bold)) return std::string(text);
  std::string out = "\x1b[";
  // Bold green opens with `1;32`, bold without a tint with `1` alone, so the separator appears
  // only when a colour code follows.
  if (bold) out += tint == Tint::None ? "1" : "1;";
  switch (tint) {
    case Tint::Red: out += "31"; break;
    case Tint::Green: out += "32"; break;
    case Tint::Yellow: out += "33"; break;
    case Tint::Cyan: out += "36"; break;
    case Tint::White: out += "37"; break;
    case Tint::None: break;
  }
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

bool decide_color(bool no_color_flag, const ColorEnv& env) {
  if (no_color_flag) return false;
  // A variable that is set but empty forces colour too, since only "0" is excluded.
  if (env.clicolor_force && *env.clicolor_force != "0") return true;
  if (env.no_color) return false;
  return env.stdout_is_terminal && !(env.clicolor && *env.clicolor == "0");
}

ColorEnv read_color_env() {
  auto get = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  return ColorEnv{get("CLICOLOR_FORCE"), get("NO_COLOR"), get("CLICOLOR"), ::isatty(STDOUT_FILENO) == 1};
}

}  // namespace qorv::cli
