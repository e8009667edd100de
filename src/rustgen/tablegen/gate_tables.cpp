// Build-time generator of the generated program's gate: writes gate.rs and,
// after it, the data it reads, from the same sources the machine's gate
// reads, as one C++ constant.
//   - the refusal texts (gate/refusals.def), one Rust function each;
//   - the compatibility forms (support/compat_table.inc), the case folding,
//     the canonical composition and the classes of code points no target
//     holds, from the ICU the machine is linked with.
// So a refusal, a folded name or a refused code point cannot read one way in
// `qorv run` and another in the program it writes.
// Usage: gate_tables GATE.rs OUT.inc
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

struct CompatRow {
  std::uint32_t cp;
  std::uint16_t offset;
  std::uint8_t length;
};
#include "support/compat_table.inc"

struct RefusalRow {
  const char* name;
  const char* params;
  const char* text;
};
constexpr RefusalRow kRefusals[] = {
#define QORV_REFUSAL(name, params, text) {#name, #params, text},
#include "gate/refusals.def"
#undef QORV_REFUSAL
};

[[noreturn]] void die(const std::string& what) {
  std::cerr << "gate_tables: " << what << "\n";
  std::exit(1);
}

std::string utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// A Rust string literal of UTF-8 bytes: ASCII as it is, every other code
// point escaped, so no invisible or bidirectional character lands in the
// program's source.
std::string rust_literal(std::string_view s) {
  std::string out = "\"";
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int>(s.size())));
  for (int i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out + "\"";
}

// Between two items of an array, `per` to a line.
const char* sep(std::size_t i, std::size_t per) { return i == 0 ? "\n    " : i % per ? "," : ",\n    "; }

// One map from a code point to a text: the code points in order, each with
// its text's offset and length in one pool.
struct TextMap {
  std::vector<std::pair<std::uint32_t, std::string>> rows;
};

void emit_map(std::ostream& out, const std::string& name, const TextMap& map) {
  std::string pool;
  out << "const " << name << "_CP: &[u32] = &[";
  for (std::size_t i = 0; i < map.rows.size(); ++i) out << sep(i, 16) << map.rows[i].first;
  out << "];\nconst " << name << "_AT: &[u32] = &[";
  for (std::size_t i = 0; i < map.rows.size(); ++i) {
    const auto& text = map.rows[i].second;
    if (text.size() > 255) die("a mapped text longer than 255 bytes");
    out << sep(i, 16) << ((pool.size() << 8) | text.size());
    pool += text;
  }
  out << "];\nconst " << name << "_POOL: &str = " << rust_literal(pool) << ";\n";
}

void emit_refusals(std::ostream& out) {
  out << "// The refusal texts, one function per row of the machine's table.\n";
  for (const auto& r : kRefusals) {
    std::string params = r.params;
    if (params.size() < 2 || params.front() != '(' || params.back() != ')')
      die(std::string("bad parameters of ") + r.name);
    params = params.substr(1, params.size() - 2);
    std::vector<std::string> names;
    std::stringstream in(params);
    for (std::string p; std::getline(in, p, ',');) {
      p.erase(0, p.find_first_not_of(' '));
      p.erase(p.find_last_not_of(' ') + 1);
      names.push_back(p);
    }
    // Only "{}", "{{" and "}}": what fmt and Rust's format! read alike.
    const std::string_view t = r.text;
    std::size_t slots = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t.substr(i, 2) == "{}") ++slots, ++i;
      else if (t.substr(i, 2) == "{{" || t.substr(i, 2) == "}}") ++i;
      else if (t[i] == '{' || t[i] == '}') die(std::string("a placeholder other than {} in ") + r.name);
    }
    if (slots != names.size()) die(std::string("the placeholders of ") + r.name + " do not match its parameters");
    out << "fn gr_" << r.name << "(";
    for (std::size_t i = 0; i < names.size(); ++i)
      out << (i ? ", " : "") << names[i] << ": impl std::fmt::Display";
    out << ") -> String { format!(" << rust_literal(t);
    for (const auto& n : names) out << ", " << n;
    out << ") }\n";
  }
}

// Code points no target holds, as the machine's readers class them: ranges
// of (first, last, class) with 1 a control, 2 white space, 3 an invisible
// character, 4 a code point that is no character.
void emit_classes(std::ostream& out) {
  const auto klass = [](UChar32 cp) -> int {
    const auto type = u_charType(cp);
    if (type == U_CONTROL_CHAR) return 1;
    if (u_isUWhiteSpace(cp) || type == U_SPACE_SEPARATOR) return 2;
    if (u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || type == U_FORMAT_CHAR) return 3;
    if (type == U_UNASSIGNED || type == U_SURROGATE || type == U_PRIVATE_USE_CHAR) return 4;
    return 0;
  };
  out << "const GT_CLASSES: &[(u32, u32, u8)] = &[";
  std::size_t n = 0;
  for (UChar32 cp = 0; cp <= 0x10FFFF;) {
    const int k = klass(cp);
    UChar32 end = cp;
    while (end < 0x10FFFF && klass(end + 1) == k) ++end;
    if (k) out << sep(n++, 8) << "(" << cp << "," << end << "," << k << ")";
    cp = end + 1;
  }
  out << "];\n";
}

void emit_unicode(std::ostream& out) {
  TextMap compat;
  for (const auto& r : kCompatRows) compat.rows.emplace_back(r.cp, std::string(kCompatPool + r.offset, r.length));
  emit_map(out, "GT_COMPAT", compat);

  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || !nfc || !nfd) die("ICU has no canonical normalisation");
  TextMap fold, decomposed;
  std::vector<std::pair<std::uint32_t, int>> classes;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> pairs;
  for (UChar32 cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    icu::UnicodeString folded(cp);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    if (folded != icu::UnicodeString(cp)) fold.rows.emplace_back(cp, utf8(folded));
    // Hangul syllables are composed and decomposed by rule, in gate.rs.
    if (cp >= 0xAC00 && cp <= 0xD7A3) continue;
    if (const int ccc = nfc->getCombiningClass(cp)) classes.emplace_back(cp, ccc);
    icu::UnicodeString d;
    if (nfd->getDecomposition(cp, d)) decomposed.rows.emplace_back(cp, utf8(d));
    icu::UnicodeString raw;
    if (nfc->getRawDecomposition(cp, raw) && raw.countChar32() == 2) {
      const UChar32 a = raw.char32At(0), b = raw.char32At(U16_LENGTH(raw.char32At(0)));
      if (nfc->composePair(a, b) == cp) pairs.emplace_back(a, b, cp);
    }
  }
  // ASCII folds by itself in gate.rs; its rows are the letters.
  emit_map(out, "GT_FOLD", fold);
  emit_map(out, "GT_DECOMPOSED", decomposed);
  out << "const GT_COMBINING: &[(u32, u8)] = &[";
  for (std::size_t i = 0; i < classes.size(); ++i)
    out << sep(i, 12) << "(" << classes[i].first << "," << classes[i].second << ")";
  out << "];\n";
  std::sort(pairs.begin(), pairs.end());
  out << "const GT_COMPOSED: &[(u32, u32, u32)] = &[";
  for (std::size_t i = 0; i < pairs.size(); ++i)
    out << sep(i, 8) << "(" << std::get<0>(pairs[i]) << "," << std::get<1>(pairs[i]) << ","
        << std::get<2>(pairs[i]) << ")";
  out << "];\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: gate_tables GATE.rs OUT.inc");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) die(std::string("cannot read ") + argv[1]);
  std::ostringstream gate;
  gate << in.rdbuf();
  std::ostringstream rust;
  rust << gate.str();
  rust << "\n// ---------------------------------------------------------------- the gate's tables\n"
          "// Written at build time from the machine's own tables: the refusal texts,\n"
          "// compatibility forms, case folding, canonical composition and the code\n"
          "// points no target holds.\n";
  emit_refusals(rust);
  emit_unicode(rust);
  emit_classes(rust);
  const std::string text = rust.str();
  constexpr std::string_view kEnd = ")qorvembed\"";
  if (text.find(kEnd) != std::string::npos) die("the gate holds the constant's end mark");
  std::ofstream out(argv[2], std::ios::binary);
  // An array in a section of long texts rather than a literal: literals
  // share one pool with the short texts every command reads; the linker
  // places the section after all of them.
  out << "[[gnu::section(\"qorv_long_texts\")]] constexpr char kGateText[] = R\"qorvembed(" << text << kEnd
      << ";\nconstexpr std::string_view kGate{kGateText, sizeof kGateText - 1};\n";
  if (!out) die(std::string("cannot write ") + argv[2]);
  return 0;
}
