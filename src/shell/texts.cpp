/*
 * Builds the shell's banner and help text, and lists the tokens or the syntax tree of a typed
 * text. The text builders return whole strings and add escape codes only when the style is on. Box
 * rows are padded by the width of the uncoloured text, so colour does not move the right border.
 * The two listing functions write for themselves: the result goes to io.out, a failed lex or parse
 * to io.err with nothing on io.out.
 */
#include "shell/texts.h"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "ast/debug.h"
#include "lexer/lexer.h"
#include "lexer/token.h"
#include "frontend/frontend.h"
#include "support/utf8.h"

namespace qorv::shell {

namespace {

constexpr std::size_t kInner = 45;  // columns after "│ " up to the right border

// One piece of the box in 24-bit colour; plain when colour is off.
std::string rgb(const Style& style, std::string_view text, int r, int g, int b, bool bold) {
  if (!style.on()) return std::string(text);
  // The bold parameter sits in the same sequence as the colour, so the one reset at the end clears
  // both.
  return fmt::format("\x1b[{}38;2;{};{};{}m{}\x1b[0m", bold ? "1;" : "", r, g, b, text);
}

std::string sgr(const Style& style, std::string_view text, std::string_view params) {
  if (!style.on()) return std::string(text);
  return fmt::format("\x1b[{}m{}\x1b[0m", params, text);
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

std::size_t display_width(std::string_view utf8) {
  std::size_t width = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto d = support::decode_utf8(utf8, i);
    const char32_t c = d.cp;
    // A decoded length of zero would leave i where it is and the loop would not end, so at least
    // one byte is consumed.
    i += d.length == 0 ? 1 : d.length;
    const int8_t type = u_charType(static_cast<UChar32>(c));
    // Marks that sit on the previous character, format characters and NUL take no column: "a", a
    // combining acute accent and one wide Chinese character add up to 1 + 0 + 2 = 3.
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR || c == 0) continue;
    const int ea = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    width += (ea == U_EA_WIDE || ea == U_EA_FULLWIDTH) ? 2 : 1;
  }
  return width;
}

std::string banner_line(std::string_view plain, std::string_view shown) {
  // Measured on the plain text because escape codes in the shown one have bytes but no columns.
  // Both must read the same on screen, or the border is misplaced.
  const std::size_t width = display_width(plain);
  std::string line = "\u2502 ";
  line += shown;
  // The test keeps the unsigned subtraction from wrapping; a text of 45 columns or more gets no
  // padding and pushes the border right. "System Ready" has 12 columns and gets 33 blanks.
  if (width < kInner) line.append(kInner - width, ' ');
  line += "\u2502";
  return line;
}

std::string banner(bool plain, const Style& style) {
  if (plain)
    return style.paint("Qorv 1.22 (Tolvane) \u2014 Yarrowmont Cybersecurity Language", Ink::Cyan, true) + "\n" +
           style.dim("Type :help to begin") + "\n\n";
  // 46 is kInner plus the blank after the left border, so the edges are as wide as the rows;
  // change both together.
  const std::string dashes = repeat("\u2500", 46);
  const auto border = [&](std::string_view left, std::string_view right) {
    return rgb(style, left, 131, 165, 152, true) + rgb(style, dashes, 131, 165, 152, false) +
           rgb(style, right, 131, 165, 152, true);
  };
  const std::string empty = "\u2502 " + std::string(kInner, ' ') + "\u2502";
  const std::array<std::string, 8> lines{
      border("\u250c", "\u2510"),
      banner_line("Qorv 1.22 (Tolvane)", style.bold("Qorv 1.22 (Tolvane)")),
      empty,
      banner_line("Yarrowmont Cybersecurity Language", sgr(style, "Yarrowmont Cybersecurity Language", "2")),
      banner_line("System Ready", rgb(style, "System Ready", 142, 192, 124, false)),
      empty,
      banner_line("Type :help to begin", "Type " + rgb(style, ":help", 254, 128, 25, true) + " to begin"),
      border("\u2514", "\u2518"),
  };
  std::string out = "\n";
  for (const auto& l : lines) out += "  " + l + "\n";
  out += "\n";
  return out;
}

std::string help_text(const Style& style) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> commands{{
      {":help", "show this help message"},
      {":clear", "reset all state (variables, intents, evidence)"},
      {":evidence", "display the evidence log for this session"},
      {":export json", "export evidence as JSON to stdout"},
      {":load <file.qorv>", "load and run a .qorv file, adding its definitions to context"},
      {":ast <statement>", "show the parsed AST for a statement"},
      {":tokens <statement>", "show the token stream for a statement"},
      {":quit", "exit the REPL"},
  }};
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> examples{{
      {"set x = 5", "declare a mutable variable"},
      {"keep name = \"test\"", "declare an immutable binding"},
      {"when x > 3 ... end", "conditional"},
      {"each item in list ... end", "iterate over a list"},
      {"do\\n  firewall block \"1.2.3.4\"\\nend", "kinetic actions block"},
      {"intent Foo {{ max_targets: 5 }}", "define a reusable intent"},
      {"define greet(name: Text)\\n  return name\\nend", "define a function"},
  }};
  std::string out = "\n" + style.paint("  Qorv REPL \u2014 available commands", Ink::Cyan, true) + "\n\n";
  for (const auto& [cmd, what] : commands)
    out += fmt::format("  {}  \u2014 {}\n", style.paint(cmd, Ink::Cyan, true), what);
  out += "\n" + style.paint("  Language quick-reference", Ink::Cyan, true) + "\n";
  for (const auto& [example, what] : examples)
    out += fmt::format("  {} \u2014 {}\n", style.paint(example, Ink::Yellow), what);
  out += "\n";
  out += fmt::format("  {} and {} work as expected.\n", style.bold("Ctrl+C"), style.bold("Ctrl+D"));
  out += fmt::format("  {} is used for tab completion.\n", style.bold("Tab"));
  out += fmt::format("  {} / {} search history.\n", style.bold("\u2191/\u2193"), style.bold("Ctrl+R"));
  out += "\n";
  return out;
}

void show_tokens(std::string_view text, const Style& style, const Io& io) {
  auto tokens = lexer::lex(text);
  if (!tokens) {
    io.err(fmt::format("{} {}\n", style.paint("error:", Ink::Red, true), tokens.error().message()));
    return;
  }
  std::string out;
  for (const auto& t : *tokens) {
    out += "  ";
    out += lexer::debug_token(t);
    out += '\n';
  }
  // A text without tokens writes nothing at all, not even an empty line.
  if (!out.empty()) io.out(out);
}

void show_ast(std::string_view text, const Style& style, const Io& io) {
  // Without white space the search gives npos and the whole text is the first word. It must equal
  // a keyword exactly: "checkpoint" goes to the wrapping branch.
  const std::string_view first = text.substr(0, text.find_first_of(" \t\r\n\f\v"));
  std::string source;
  if (first == "check" || first == "intent" || first == "record" || first == "define") {
    source = text;
  } else {
    // A bare statement is parsed as the body of a throwaway block. The printed tree therefore
    // contains that block, and positions count from the start of the wrapped source, not of the
    // typed text.
    source = "check __ast_debug\n  ";
    source += text;
    source += "\nend";
  }
  auto program = frontend::parse(source);
  if (!program) {
    io.err(fmt::format("{} {}\n", style.paint("error:", Ink::Red, true), program.error().text));
    return;
  }
  io.out(ast::debug_pretty(*program) + "\n");
}

}  // namespace qorv::shell
