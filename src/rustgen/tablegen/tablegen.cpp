// Build-time generator: turns templates.tsv into a sorted constexpr table and
// prelude.rs into a string constant, so nothing is parsed when qorv starts.
// Usage: rustgen_tablegen TEMPLATES.tsv PRELUDE.rs OUT_TABLE.inc OUT_PRELUDE.inc
// Any malformed row, an unknown argument rule, a slot the rule cannot fill,
// two rows of one name for the same argument count, or a row that calls a
// prelude function with a wrong number of arguments or a literal of the wrong
// kind fail the build. Each row is also marked with how its slots are to be
// converted (from the parameter types of the prelude function it calls), and
// the prelude functions a playbook may call directly are listed the same way.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/stable_sort.h"
#include "support/tsv.h"

namespace {

using qorv::support::split_tabs;

struct Row {
  std::string family, name, rule;
  int count = 0;
  std::string text;  // with the file's escapes (\n, \\) still in place
  int line = 0;
  std::string slots;  // one conversion code per argument, empty for a raw row
  char ret = 'X';
  std::vector<std::string> handles;  // per slot: the prelude type a handle slot holds
};

// A top-level function of the prelude: its parameter types and result.
struct Sig {
  std::vector<std::string> params;
  std::string ret;
  bool generic = false, unsafe_fn = false;
};

[[noreturn]] void die(const std::string& what, int line = 0) {
  std::cerr << "rustgen_tablegen: " << (line ? "line " + std::to_string(line) + ": " : "") << what << "\n";
  std::exit(1);
}

// Highest slot number used by the text, -1 for none.
int max_slot(const std::string& t) {
  int best = -1;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '{') continue;
    std::size_t j = i + 1;
    int n = 0;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') n = n * 10 + (t[j++] - '0');
    if (j > i + 1 && j < t.size() && t[j] == '}') best = std::max(best, n);
  }
  return best;
}

bool covers(const Row& r, int k) {
  if (r.rule == "exact") return k == r.count;
  if (r.rule == "min") return k >= r.count;
  return r.rule == "any";
}

std::string read_all(const char* path) { return qorv::support::read_input("rustgen_tablegen", path); }


std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\n") - b + 1);
}

// Splits at the commas outside brackets and string literals.
std::vector<std::string> split_top(const std::string& s) {
  std::vector<std::string> out;
  int depth = 0;
  bool str = false;
  std::string cur;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (str) {
      cur += c;
      if (c == '\\' && i + 1 < s.size()) cur += s[++i];
      else if (c == '"') str = false;
      continue;
    }
    if (c == '"') str = true;
    if (c == '(' || c == '<' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == '>' || c == ']' || c == '}') --depth;
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '>') {  // "->" is no bracket
      cur += "->";
      ++i;
      continue;
    }
    if (c == ',' && depth == 0) {
      out.push_back(trim(cur));
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (!trim(cur).empty()) out.push_back(trim(cur));
  return out;
}

// Conversion codes shared with the generator (rustgen/templates.h).
char type_code(const std::string& t, bool result = false) {
  // An owned or a borrowed text parameter takes its own form; a text result is just text.
  if (!result && t == "String") return 'W';
  if (!result && t == "&str") return 'R';
  static const std::map<std::string, char> codes = {
      {"impl Txt", 'T'}, {"impl std::fmt::Display", 'T'}, {"impl AsRef<str>", 'T'}, {"&str", 'T'},
      {"String", 'T'}, {"impl Into<String>", 'T'}, {"impl std::fmt::Debug", 'T'}, {"impl Into<f64>", 'N'},
      {"f64", 'N'}, {"bool", 'B'}, {"impl QArg", 'V'}, {"impl QNumArg", 'V'}, {"QValue", 'V'}, {"i32", 'a'},
      {"i64", 'b'}, {"u8", 'c'}, {"u16", 'd'}, {"u32", 'e'}, {"u64", 'f'}, {"usize", 'g'}, {"isize", 'h'},
      {"", '0'}, {"()", '0'}, {"Vec<QValue>", 'L'}, {"Vec<String>", 'S'}, {"Duration", 'D'}};
  auto it = codes.find(t);
  return it == codes.end() ? 'X' : it->second;
}

// Every top-level `fn` of the prelude, its signature joined onto one line.
std::map<std::string, Sig> prelude_signatures(const std::string& prelude) {
  std::map<std::string, Sig> out;
  std::size_t at = 0;
  while (at < prelude.size()) {
    std::size_t eol = prelude.find('\n', at);
    if (eol == std::string::npos) eol = prelude.size();
    std::string line = prelude.substr(at, eol - at);
    const std::size_t start = at;
    at = eol + 1;
    bool unsafe_fn = false;
    for (const char* p : {"pub ", "unsafe "})
      if (line.starts_with(p)) {
        unsafe_fn |= std::string(p) == "unsafe ";
        line = line.substr(std::string(p).size());
      }
    if (line.starts_with("unsafe ")) {
      unsafe_fn = true;
      line = line.substr(7);
    }
    if (!line.starts_with("fn ")) continue;
    // The signature runs to the first '{' or ';' outside parentheses.
    std::string sig;
    int depth = 0;
    for (std::size_t i = prelude.find("fn ", start) + 3; i < prelude.size(); ++i) {
      const char c = prelude[i];
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (depth == 0 && (c == '{' || c == ';')) break;
      sig += c == '\n' ? ' ' : c;
    }
    const std::size_t name_end = sig.find_first_of("(<");
    if (name_end == std::string::npos) continue;
    Sig s;
    s.unsafe_fn = unsafe_fn;
    const std::string name = trim(sig.substr(0, name_end));
    std::size_t open = name_end;
    if (sig[name_end] == '<') {
      s.generic = true;
      int d = 0;
      for (; open < sig.size(); ++open) {
        if (sig[open] == '<') ++d;
        if (sig[open] == '>' && --d == 0) break;
      }
      open = sig.find('(', open);
    }
    int d = 0;
    std::size_t close = open;
    for (; close < sig.size(); ++close) {
      if (sig[close] == '(') ++d;
      if (sig[close] == ')' && --d == 0) break;
    }
    for (std::string p : split_top(sig.substr(open + 1, close - open - 1))) {
      const std::size_t colon = p.find(": ");
      p = colon == std::string::npos ? p : trim(p.substr(colon + 2));
      s.params.push_back(p);
    }
    std::string rest = trim(sig.substr(close + 1));
    if (rest.starts_with("->")) s.ret = trim(rest.substr(2));
    if (rest.find("where") != std::string::npos) s.generic = true;
    out.emplace(name, std::move(s));  // a second, feature-gated definition has the same signature
  }
  return out;
}

// A value of the prelude's own kind (a client, a browser, a canvas, ...) that
// a playbook holds as a handle: concrete, owned, and no language value.
bool handle_type(const std::string& t) {
  return !t.empty() && type_code(t, true) == 'X' && t.find('\'') == std::string::npos &&
         t.find('&') == std::string::npos && !t.starts_with("impl ") && t.find("dyn ") == std::string::npos &&
         t != "()" && t != "!";
}

// The slot number of "{n}", or -1.
int slot_of(const std::string& a) {
  if (a.size() < 3 || a.front() != '{' || a.back() != '}' || a.find_first_not_of("0123456789", 1) != a.size() - 1)
    return -1;
  return std::stoi(a.substr(1, a.size() - 2));
}

bool is_number_literal(const std::string& a) {
  if (a.empty() || a.find_first_not_of("0123456789.") != std::string::npos) return false;
  return a.front() != '.';
}

// Checks every call of a prelude function in the row against its signature;
// a row that is one such call with plain arguments gets its slot codes.
void classify(Row& r, const std::map<std::string, Sig>& sigs, std::vector<std::string>& errors) {
  std::string text;
  for (std::size_t i = 0; i < r.text.size(); ++i) {
    if (r.text[i] == '\\' && i + 1 < r.text.size()) {
      text += r.text[i + 1] == 'n' ? '\n' : r.text[i + 1];
      ++i;
    } else {
      text += r.text[i];
    }
  }
  // Every free call of a prelude function, wherever it stands.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts = (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_' ||
                                     text[i - 1] == '.' || text[i - 1] == ':' || text[i - 1] == '"'));
    if (!starts || !(std::islower(static_cast<unsigned char>(text[i])) || text[i] == '_')) continue;
    std::size_t j = i;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    if (j >= text.size() || text[j] != '(') {
      i = j;
      continue;
    }
    auto it = sigs.find(text.substr(i, j - i));
    if (it != sigs.end()) {
      int d = 0;
      std::size_t k = j;
      for (; k < text.size(); ++k) {
        if (text[k] == '(') ++d;
        if (text[k] == ')' && --d == 0) break;
      }
      const auto args = split_top(text.substr(j + 1, k - j - 1));
      if (args.size() != it->second.params.size())
        errors.push_back("line " + std::to_string(r.line) + ": the row of '" + r.name + "' calls " + it->first +
                         " with " + std::to_string(args.size()) + " arguments; the prelude's " + it->first +
                         " takes " + std::to_string(it->second.params.size()));
    }
    i = j;
  }
  // The typed form: NAME(arg, ...) and nothing around it.
  const std::size_t open = text.find('(');
  if (open == std::string::npos || text.back() != ')') return;
  auto it = sigs.find(text.substr(0, open));
  if (it == sigs.end() || it->second.unsafe_fn) return;
  int d = 0;
  for (std::size_t k = open; k < text.size(); ++k) {
    if (text[k] == '(') ++d;
    if (text[k] == ')' && --d == 0 && k + 1 != text.size()) return;
  }
  const Sig& sig = it->second;
  const auto args = split_top(text.substr(open + 1, text.size() - open - 2));
  if (args.size() != sig.params.size()) return;  // reported above
  std::string slots(static_cast<std::size_t>(r.rule == "exact" || r.rule == "min" ? r.count : 0), '-');
  std::vector<std::string> handles(slots.size());
  auto take = [&](int n, char code, const std::string& handle = {}) {
    if (n < 0 || static_cast<std::size_t>(n) >= slots.size() || (slots[n] != '-' && slots[n] != code)) return false;
    slots[n] = code;
    handles[n] = handle;
    return true;
  };
  // A generic function: only one that changes variables in place
  // (reset_value(&mut {0})), each argument a variable of the playbook.
  if (sig.generic) {
    if (type_code(sig.ret, true) != '0') return;
    for (const auto& arg : args)
      if (!arg.starts_with("&mut {") || !take(slot_of(arg.substr(5)), 'P')) return;
    for (char& c : slots)
      if (c == '-') c = 'V';
    r.slots = slots;
    r.ret = '0';
    return;
  }
  bool typed = true;
  for (std::size_t a = 0; a < args.size(); ++a) {
    const std::string& arg = args[a];
    const std::string& param = sig.params[a];
    const char code = type_code(param);
    // A handle lent (&{n}, &mut {n}, or {n} to a Borrow parameter), or
    // handed over ({n} to a parameter of its own type).
    if (const bool mut_ref = arg.starts_with("&mut {"); mut_ref || arg.starts_with("&{")) {
      const std::string base = param.substr(param.starts_with("&mut ") ? 5 : param.starts_with("&") ? 1 : 0);
      // A shared lend cannot stand for a changing one.
      const bool fits = param.starts_with("&") && (mut_ref || !param.starts_with("&mut "));
      if (!(fits && handle_type(base) && take(slot_of(arg.substr(mut_ref ? 5 : 1)), 'H', base)))
        typed = false;
      continue;
    }
    if (const int n = slot_of(arg); n >= 0 && code == 'X') {
      static const std::string kBorrow = "impl std::borrow::Borrow<";
      if (param.starts_with(kBorrow) && param.back() == '>') {
        if (!take(n, 'K', param.substr(kBorrow.size(), param.size() - kBorrow.size() - 1))) typed = false;
      } else if (!(handle_type(param) && take(n, 'O', param))) {
        typed = false;
      }
      continue;
    }
    // A number made an integer by the row: ({n} as u32).
    if (arg.starts_with("({") && arg.back() == ')' && arg.find("} as ") != std::string::npos) {
      const std::size_t close = arg.find('}');
      const char as = type_code(arg.substr(close + 5, arg.size() - close - 6));
      if (!(as >= 'a' && as <= 'h' && take(slot_of(arg.substr(1, close)), as))) typed = false;
      continue;
    }
    const bool text_param = code == 'T' || code == 'R' || param.starts_with("Option<&str");
    // Display takes numbers and flags as well as text.
    const bool shown = param == "impl Txt" || param.starts_with("impl std::fmt::");
    if (arg.starts_with('"')) {
      if (!text_param) die("the row of '" + r.name + "' passes text to " + it->first + "'s " + param, r.line);
    } else if (is_number_literal(arg)) {
      const bool fits = shown || (code == 'N' ? (param != "f64" || arg.find('.') != std::string::npos)
                                    : (code >= 'a' && code <= 'h' && arg.find('.') == std::string::npos));
      if (!fits) die("the row of '" + r.name + "' passes " + arg + " to " + it->first + "'s " + param, r.line);
    } else if (arg == "None") {
      if (!param.starts_with("Option<")) die("the row of '" + r.name + "' passes None to " + param, r.line);
    } else if (arg == "true" || arg == "false") {
      if (code != 'B' && !shown) die("the row of '" + r.name + "' passes a flag to " + param, r.line);
    } else if (arg.size() >= 3 && arg.front() == '{' && arg.back() == '}' &&
               arg.find_first_not_of("0123456789", 1) == arg.size() - 1) {
      const std::size_t n = std::stoul(arg.substr(1, arg.size() - 2));
      if (code == 'X' || code == '0' || code == 'L' || code == 'S' || code == 'D' || n >= slots.size() ||
          (slots[n] != '-' && slots[n] != code))
        typed = false;
      else
        slots[n] = code;
    } else {
      typed = false;
    }
  }
  if (!typed) return;
  for (char& c : slots)
    if (c == '-') c = 'V';  // unused: never converted
  r.slots = slots.empty() ? std::string("_") : slots;  // "_": typed, no slots
  r.handles = handles;
  r.ret = type_code(sig.ret, true);
  if (r.ret == 'X' && handle_type(sig.ret)) r.ret = 'H';  // kept as a handle
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) die("usage: rustgen_tablegen TEMPLATES.tsv PRELUDE.rs OUT_TABLE.inc OUT_PRELUDE.inc");
  const std::string prelude = read_all(argv[2]);
  const auto sigs = prelude_signatures(prelude);
  std::istringstream tsv(read_all(argv[1]));
  std::vector<std::string> errors;
  std::vector<Row> rows;
  std::string line;
  for (int no = 1; std::getline(tsv, line); ++no) {
    if (line.empty() || line[0] == '#') continue;
    auto cells = split_tabs(line);
    if (cells.size() != 4) die("expected 4 tab-separated cells", no);
    Row r;
    r.family = cells[0];
    r.name = cells[1];
    r.text = cells[3];
    r.line = no;
    const std::string& arg = cells[2];
    if (arg == "any") {
      r.rule = "any";
    } else if (arg == "other") {
      r.rule = "other";
    } else {
      bool min = !arg.empty() && arg.back() == '+';
      std::string digits = min ? arg.substr(0, arg.size() - 1) : arg;
      if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos)
        die("bad argument rule '" + arg + "'", no);
      r.rule = min ? "min" : "exact";
      r.count = std::stoi(digits);
    }
    if (r.name.empty() || r.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      die("bad call name '" + r.name + "'", no);
    for (std::size_t i = 0; i < r.text.size(); ++i) {
      if (r.text[i] == '"' ) continue;
      if (r.text[i] == '\\') {
        if (i + 1 >= r.text.size() || (r.text[i + 1] != 'n' && r.text[i + 1] != '\\')) die("bad escape", no);
        ++i;
      }
    }
    int slot = max_slot(r.text);
    if ((r.rule == "any" || r.rule == "other") && slot >= 0) die("a row for any count cannot use slots", no);
    if ((r.rule == "exact" || r.rule == "min") && slot >= r.count) die("slot beyond the argument count", no);
    classify(r, sigs, errors);
    rows.push_back(std::move(r));
  }
  if (!errors.empty()) {
    for (const auto& e : errors) std::cerr << "rustgen_tablegen: " << e << "\n";
    std::exit(1);
  }
  // Per name: rows agree on the family, no two rows cover one count, at most
  // one row for the other counts.
  std::map<std::string, std::vector<const Row*>> by_name;
  for (const auto& r : rows) by_name[r.name].push_back(&r);
  for (const auto& [name, list] : by_name) {
    int others = 0;
    for (const Row* r : list) {
      if (r->family != list.front()->family) die("name '" + name + "' in two families", r->line);
      others += r->rule == "other";
    }
    if (others > 1) die("name '" + name + "' has two rows for other counts", list.back()->line);
    for (int k = 0; k < 64; ++k) {
      int n = 0;
      for (const Row* r : list) n += covers(*r, k);
      if (n > 1) die("name '" + name + "' has two rows for " + std::to_string(k) + " arguments", list.back()->line);
    }
  }
  qorv::support::stable_sort(rows, [](const Row& a, const Row& b) { return a.name < b.name; });

  std::ofstream table(argv[3], std::ios::binary);
  table << "// Generated from templates.tsv by rustgen_tablegen; do not edit.\n";
  table << "inline constexpr std::array<TemplateRow, " << rows.size() << "> kRows = {{\n";
  for (const auto& r : rows) {
    std::string text;
    for (char c : r.text) {
      if (c == '"') text += '\\';
      text += c;
    }
    const char* rule = r.rule == "exact" ? "ArgRule::Exact" : r.rule == "min" ? "ArgRule::AtLeast"
                       : r.rule == "any" ? "ArgRule::Any" : "ArgRule::Other";
    table << "    {\"" << r.name << "\", " << rule << ", " << r.count << ", \"" << text << "\", \""
          << r.slots << "\", '" << r.ret << "', \"";
    for (std::size_t i = 0; i < r.handles.size(); ++i) table << (i ? "|" : "") << r.handles[i];
    table << "\"},\n";
  }
  table << "}};\n";
  // The prelude functions a call may name directly: every parameter takes a
  // value the generator can convert to.
  std::vector<std::pair<std::string, const Sig*>> callable;
  for (const auto& [name, sig] : sigs) {
    if (sig.generic || sig.unsafe_fn) continue;
    bool ok = true;
    for (const auto& p : sig.params) ok &= std::string("TWRNBVabcdefgh").find(type_code(p)) != std::string::npos;
    if (ok) callable.emplace_back(name, &sig);
  }
  table << "inline constexpr std::array<PreludeFn, " << callable.size() << "> kFunctions = {{\n";
  for (const auto& [name, sig] : callable) {
    std::string params;
    for (const auto& p : sig->params) params += type_code(p);
    table << "    {\"" << name << "\", \"" << params << "\", '" << type_code(sig->ret, true) << "'},\n";
  }
  table << "}};\n";
  if (!table) die("cannot write the table");

  const std::string delim = "qorv_prelude";
  if (prelude.find(")" + delim + "\"") != std::string::npos) die("prelude holds the raw-string delimiter");
  std::ofstream pre(argv[4], std::ios::binary);
  pre << "// Generated from prelude.rs by rustgen_tablegen; do not edit.\n";
  // An array in a section of long texts (see embed_text.cmake).
  pre << "[[gnu::section(\"qorv_long_texts\")]] inline constexpr char kPreludeText[] = R\"" << delim << "(" << prelude << ")" << delim << "\";\n";
  pre << "inline constexpr std::string_view kPrelude{kPreludeText, sizeof kPreludeText - 1};\n";
  if (!pre) die("cannot write the prelude");
  return 0;
}
