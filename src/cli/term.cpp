#include "cli/term.h"

#include <cstdio>

namespace qorv::cli {

// stdio, like the guard's own print lines, so the two keep their order.
void write_out(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) std::clearerr(stdout);
}

void write_err(std::string_view text) {
  std::fflush(stdout);  // what the run printed so far comes first on a shared terminal
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) std::clearerr(stderr);
}

void append_terminal_safe(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // C0, DEL, and C1 (U+0080 to U+009F, written C2 80 to C2 9F).
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c >= 0x20 && c != 0x7F && !c1) continue;
    out.append(text.data() + run, i - run);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : c;
      out += fmt::format("\\u{{{:x}}}", code);
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

}  // namespace qorv::cli
