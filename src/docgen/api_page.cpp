// api/index.html: one entry per top-level item of every source file.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "docgen/docgen.h"
#include "fmt/formatter.h"
#include "support/utf8.h"

namespace qorv::doc {
namespace {

// Renders the API page: a heading for each source file and under it one block for each top-level
// item of its syntax tree. An item first becomes a DocItem through the meta functions, then its
// comment is looked up by kind and name in the raw source text. That makes kind both the keyword
// searched for and the CSS class of the block. Only meta is escaped before it is stored; name and
// doc are escaped as they are written, so no text passes the escaper twice.
struct DocItem {
  std::string_view kind;
  std::string name;
  std::string meta;  // ready for HTML
  std::string doc;
};

// Unicode White_Space in UTF-8, at the front of `s`: its length in bytes, or 0.
std::size_t space_len(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  static constexpr std::string_view kWide[] = {
      "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
      "\xe2\x81\x9f", "\xe3\x80\x80"};
  for (auto w : kWide)
    if (s.starts_with(w)) return w.size();
  // U+2000..U+200A
  if (s.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8a)
    return 3;
  return 0;
}

// Tries the last one, two and three bytes and accepts a suffix only if all of it is one space
// character. For text ending in C2 A0, A0 alone gives 0, then both bytes give 2.
std::size_t space_len_back(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (space_len(s.substr(s.size() - n)) == n) return n;
  return 0;
}

std::string_view trim_front(std::string_view s) {
  while (auto n = space_len(s)) s.remove_prefix(n);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_front(s);
  while (auto n = space_len_back(s)) s.remove_suffix(n);
  return s;
}

// Bytes from 0x80 up count as part of a name, so a UTF-8 letter right after the name sought means
// a longer name.
bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The declaration of `name` after its keyword: the whole name, not a longer
// one that starts with it.
bool declares(std::string_view rest, std::string_view kind, std::string_view name) {
  const std::size_t gap = space_len(rest);
  // Without a space the keyword was only the start of a longer word, as in checkpoint for check.
  if (gap == 0) return false;
  rest = trim_front(rest);
  // Both "define name" and "define function name" are accepted; the space required after the 8
  // letters keeps a name such as functional whole.
  if (kind == "define" && rest.starts_with("function") && space_len(rest.substr(8)) > 0)
    rest = trim_front(rest.substr(8));
  // An import is named by its path, tried in quotes first and then bare by the test below.
  if (kind == "import") {
    const std::string quoted = ::fmt::format("\"{}\"", name);
    if (rest.starts_with(quoted)) return true;
  }
  if (!rest.starts_with(name)) return false;
  // Scan matches "Scan(" but not "ScanHost".
  return rest.size() == name.size() || !ident_char(rest[name.size()]);
}

std::string check_meta(const ast::CheckBlock& c) {
  // An empty meta makes generate_api_page leave out the whole meta span.
  if (!c.intent) return {};
  return ::fmt::format("intent: <code>{}</code>", html_escape(*c.intent));
}

std::string function_meta(const ast::FunctionDef& f) {
  std::string s = "(";
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    if (i) s += ", ";
    s += ::fmt::format("{}: {}", f.params[i].name, qorv::fmt::fmt_type(f.params[i].param_type));
  }
  s += ")";
  if (f.return_type) s += ::fmt::format(" → {}", qorv::fmt::fmt_type(*f.return_type));
  return html_escape(s);
}

std::string intent_meta(const ast::IntentDecl& d) {
  const auto& c = d.constraints;
  // Only limits that are set get a part, so an intent without them gives an empty string and no
  // stray separators.
  std::vector<std::string> parts;
  if (c.max_targets) parts.push_back(::fmt::format("max_targets: {}", *c.max_targets));
  if (!c.allowed_actions.empty())
    parts.push_back(::fmt::format("allows: {}", ::fmt::join(c.allowed_actions, ", ")));
  if (c.risk_level) parts.push_back(::fmt::format("risk: {}", ast::display(*c.risk_level)));
  return html_escape(::fmt::format("{}", ::fmt::join(parts, " | ")));
}

std::string record_meta(const ast::RecordDef& r) {
  std::string s;
  for (std::size_t i = 0; i < r.fields.size(); ++i) {
    const auto& f = r.fields[i];
    if (i) s += ", ";
    s += ::fmt::format("{}{}: {}", f.name, f.optional ? "?" : "", qorv::fmt::fmt_type(f.field_type));
  }
  return html_escape(s);
}

DocItem make_item(const ast::TopLevelItem& item) {
  // std::visit needs an overload for each alternative, so a new item type does not compile until
  // it is handled here.
  struct V {
    DocItem operator()(const ast::CheckBlock& c) const { return {"check", c.name, check_meta(c), {}}; }
    DocItem operator()(const ast::FunctionDef& f) const { return {"define", f.name, function_meta(f), {}}; }
    DocItem operator()(const ast::IntentDecl& d) const { return {"intent", d.name, intent_meta(d), {}}; }
    DocItem operator()(const ast::RecordDef& r) const { return {"record", r.name, record_meta(r), {}}; }
    DocItem operator()(const ast::ImportDecl& i) const { return {"import", i.path, {}, {}}; }
  };
  return std::visit(V{}, item);
}

std::string display_name(const std::filesystem::path& p) {
  const std::string last = p.filename().string();
  // A path ending in a slash has an empty file name, and bytes that are not UTF-8 would spoil the
  // page.
  if (last.empty() || !support::is_valid_utf8(last)) return "unknown.qorv";
  return last;
}

}  // namespace

std::string doc_comment(std::string_view source, std::string_view kind, std::string_view name) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t nl = source.find('\n', start);
    if (nl == std::string_view::npos) nl = source.size();
    std::string_view line = source.substr(start, nl - start);
    // Strips the CR of a CRLF ending only; a CR at the very end of the source, with no newline
    // after it, stays.
    if (line.ends_with('\r') && nl < source.size()) line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  std::size_t match = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = trim_front(lines[i]);
    if (t.starts_with(kind) && declares(t.substr(kind.size()), kind, name)) {
      match = i;
      break;
    }
  }
  // Either no line declares the name, or the declaration is the first line and has nothing above
  // it.
  if (match == lines.size() || match == 0) return {};
  std::vector<std::string_view> collected;
  for (std::size_t i = match; i-- > 0;) {
    const std::string_view t = trim(lines[i]);
    // The first line that is not a comment ends the block, a blank one included.
    if (t.size() < 2 || !t.starts_with("--")) break;
    collected.push_back(trim(t.substr(2)));
  }
  std::string out;
  // The lines were collected from the bottom up, so they are read backwards: B, A becomes "A B".
  for (std::size_t i = collected.size(); i-- > 0;) {
    out += collected[i];
    if (i) out += ' ';
  }
  return out;
}

std::string generate_api_page(const std::vector<SourceFile>& files) {
  std::string body =
      "<h1>API Reference</h1>\n"
      "<p>Auto-generated from <code>.qorv</code> source files in the project.</p>\n";
  if (files.empty()) {
    body += "<p class='empty'>No .qorv source files found in the current directory.</p>\n";
  }
  for (const auto& file : files) {
    body += ::fmt::format("<h2 class='file-header'><code>{}</code></h2>\n",
                        html_escape(display_name(file.path)));
    // The program pointer defaults to null and is not tested, so the caller has to set it for each
    // file.
    if (file.program->items.empty()) {
      body += "<p class='empty'>No top-level items found.</p>\n";
      continue;
    }
    for (const auto& item : file.program->items) {
      DocItem d = make_item(item);
      d.doc = doc_comment(file.source, d.kind, d.name);
      body += ::fmt::format("<div class='item {}'>\n", d.kind);
      body += ::fmt::format("  <div class='item-header'><span class='kind'>{}</span> <span class='name'>{}</span>{}</div>\n",
                          html_escape(d.kind), html_escape(d.name),
                          d.meta.empty() ? std::string() : ::fmt::format(" <span class='meta'>{}</span>", d.meta));
      if (!d.doc.empty()) body += ::fmt::format("  <p class='doc'>{}</p>\n", html_escape(d.doc));
      body += "</div>\n";
    }
  }
  // The page lies one directory down, in api/, so the shell's links need the prefix.
  return wrap_page("API Reference", "../", body);
}

}  // namespace qorv::doc
