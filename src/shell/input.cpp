/*
 * Judges from plain text, without parsing, whether typed lines form a whole input, and finds the
 * keywords that can finish a half-typed word. The first job recounts open braces and open blocks
 * over the whole text on each call, so nothing carries over between calls. The second walks back
 * from the cursor to the nearest white space, wide Unicode spaces included, and matches what lies
 * between against one fixed table.
 */
#include "shell/input.h"
#include "shell/trim.h"

#include <array>

namespace qorv::shell {

namespace {

// Candidates come out in this order. The literals live as long as the program, so views of them
// may outlast the call that returns them.
constexpr std::array<std::string_view, 116> kWords{
    "check", "end", "do", "when", "otherwise", "each", "in", "while", "try", "catch", "define", "intent",
    "record", "set", "keep", "change", "return", "stop", "break", "alert", "notify", "pager", "webhook",
    "ticket", "evidence", "proof", "audit", "export", "hash", "sign", "veltrix", "nerith", "wait",
    "firewall", "edr", "iam", "aws", "azure", "gcloud", "docker", "kube", "helm", "github", "gitlab",
    "linux", "nginx", "apache2", "dns", "http", "https", "ssl", "ssh", "crypto", "threat", "malware",
    "yara", "feed", "ycf", "pqc", "ostrel", "sbom", "true", "false", "and", "or", "not", "Text", "Number",
    "Boolean", "Duration", "IP", "CIDR", "Hash", "List", "Object", "Any", "Void", "max_targets",
    "allowed_actions", "prohibited_actions", "requires_approval", "risk_level", "time_limit", "category",
    "exclude_scope", "message", "channel", "to", "slack", "teams", "email", "verify", "anchor", "notarize",
    "trigger", "open", "make", "record", "log", "report", "format", "type", "artifact", "low", "medium",
    "high", "critical", ":help", ":clear", ":evidence", ":export", ":load", ":ast", ":tokens", ":quit",
    ":exit"};

bool opens_block(std::string_view word) {
  return word == "do" || word == "try" || word == "when" || word == "each" || word == "check" || word == "while" ||
         word == "define" || word == "record";
}

// Bytes of the white space that ends just before `at`, or 0. Unicode white
// space (a no-break space, say) separates words as ASCII space does.
std::size_t space_before(std::string_view s, std::size_t at) {
  if (at == 0) return 0;
  if (is_space(s[at - 1])) return 1;
  static constexpr std::array<std::string_view, 6> kWide{"\u00a0", "\u2000", "\u2002", "\u2003", "\u3000", "\u202f"};
  for (std::string_view w : kWide)
    if (at >= w.size() && s.substr(at - w.size(), w.size()) == w) return w.size();
  // The rest of U+2000..U+200A and U+205F.
  if (at >= 3 && static_cast<unsigned char>(s[at - 3]) == 0xE2) {
    const auto b1 = static_cast<unsigned char>(s[at - 2]), b2 = static_cast<unsigned char>(s[at - 1]);
    // The thin space U+2009, for one, is E2 80 89 and gives 3.
    if (b1 == 0x80 && b2 >= 0x80 && b2 <= 0x8A) return 3;
    if (b1 == 0x81 && b2 == 0x9F) return 3;
  }
  return 0;
}

}  // namespace

bool needs_more_input(std::string_view text) {
  long braces = 0, depth = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.empty() || line.starts_with("--")) continue;
    for (char c : line) braces += c == '{' ? 1 : c == '}' ? -1 : 0;
    std::size_t first_end = 0;
    while (first_end < line.size() && !is_space(line[first_end])) ++first_end;
    const std::string_view first = line.substr(0, first_end);
    std::size_t last_start = line.size();
    while (last_start > 0 && !is_space(line[last_start - 1])) --last_start;
    const std::string_view last = line.substr(last_start);
    // A one-line block such as "check a do b end" adds one here and loses it again below, so it is
    // complete at once; the "do" in its middle is not looked at.
    if (opens_block(first)) ++depth;
    // A line's last "end" closes a block, the one its first word opened too.
    if (last == "end") --depth;
  }
  // A surplus closer by itself leaves its total below zero, which counts as finished, so the text
  // is handed on instead of waiting for more lines.
  return braces > 0 || depth > 0;
}

std::pair<std::size_t, std::vector<std::string_view>> complete(std::string_view line, std::size_t cursor) {
  if (cursor > line.size()) cursor = line.size();
  // For "set al" with the cursor at 6, start stops at 4 and the word "al" finds "alert" and
  // "allowed_actions". Case counts, and text after the cursor plays no part.
  std::size_t start = cursor;
  while (start > 0 && space_before(line, start) == 0) --start;
  const std::string_view word = line.substr(start, cursor - start);
  std::vector<std::string_view> found;
  // An empty prefix would match the whole table.
  if (word.empty()) return {start, found};
  for (std::string_view w : kWords)
    if (w.starts_with(word)) found.push_back(w);
  return {start, found};
}

}  // namespace qorv::shell
