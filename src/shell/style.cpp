/*
 * Wraps a text in one ANSI escape sequence and ends it with a full reset, so colour set around a
 * painted piece does not resume after it.
 */
#include "shell/io.h"

namespace qorv::shell {

std::string Style::paint(std::string_view text, Ink ink, bool bold, bool dim) const {
  if (!on_ || (ink == Ink::None && !bold && !dim)) return std::string(text);
  std::string out = "\x1b[";
  auto add = [&out](std::string_view p) {
    // Size 2 means no parameter yet; bold cyan gives 1;36.
    if (out.size() > 2) out += ';';
    out += p;
  };
  if (bold) add("1");
  if (dim) add("2");
  switch (ink) {
    case Ink::Red: add("31"); break;
    case Ink::Green: add("32"); break;
    case Ink::Yellow: add("33"); break;
    case Ink::Magenta: add("35"); break;
    case Ink::Cyan: add("36"); break;
    case Ink::White: add("37"); break;
    case Ink::None: break;
  }
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

}  // namespace qorv::shell
