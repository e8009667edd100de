#include "pkg/manifest_edit.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "config/strip_comments.h"
#include "config/toml_reader.h"
#include "pkg/manifest.h"

namespace qorv::pkg {

namespace {

using config::TomlEntry;
using config::TomlKind;
using config::TomlValue;

struct Edit {
  std::size_t start;
  std::size_t end;
  std::string text;
};

std::string apply(std::string_view text, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t at = 0;
  for (const Edit& e : edits) {
    out.append(text.substr(at, e.start - at));
    out += e.text;
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

std::size_t line_start(std::string_view text, std::size_t pos) {
  const std::size_t nl = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

// Just past the line break that ends the line holding `pos`.
std::size_t line_after(std::string_view text, std::size_t pos) {
  const std::size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? text.size() : nl + 1;
}

bool is_header_table(const TomlValue& v) { return v.kind == TomlKind::Table && v.pos; }

// The end of the last `key = value` line that defines part of `v`; none
// when only table headers define it.
std::optional<std::size_t> keyval_end(const TomlValue& v) {
  if (v.kind == TomlKind::ArrayOfTables || is_header_table(v)) return std::nullopt;
  if (v.kind != TomlKind::Table) return v.pos ? std::optional(v.pos->end) : std::nullopt;
  std::optional<std::size_t> end;
  for (const TomlEntry& e : v.entries)
    if (auto child = keyval_end(e.value)) end = std::max(end.value_or(0), *child);
  return end;
}

// The end of the last `key = value` that a table's own body holds.
std::optional<std::size_t> body_end(const TomlValue& table) {
  std::optional<std::size_t> end;
  for (const TomlEntry& e : table.entries)
    if (auto child = keyval_end(e.value)) end = std::max(end.value_or(0), *child);
  return end;
}

bool has_header_inside(const TomlValue& v) {
  if (v.kind == TomlKind::ArrayOfTables) return true;
  if (v.kind != TomlKind::Table) return false;
  return std::any_of(v.entries.begin(), v.entries.end(),
                     [](const TomlEntry& e) { return is_header_table(e.value) || has_header_inside(e.value); });
}

// The lines of the `key = value` pairs below a dotted table.
void leaf_lines(std::string_view text, const TomlEntry& e, std::vector<Edit>& out) {
  if (e.value.kind == TomlKind::Table && !e.value.pos) {
    for (const TomlEntry& child : e.value.entries) leaf_lines(text, child, out);
    return;
  }
  out.push_back({line_start(text, e.key_pos.start), line_after(text, e.value.pos->end), {}});
}

std::string form_error(std::string_view name) {
  return "the entry " + toml_key(name) + " under dependencies has a form that cannot be changed in place";
}

// `blanked`: the text with its comments blanked, which the document views.
std::expected<config::TomlDocument, std::string> parse(std::string_view blanked) {
  auto doc = config::parse_toml(blanked);
  if (!doc) return std::unexpected(doc.error().message);
  return std::move(*doc);
}

// The edited text must read back as the old record with only the intended
// change; anything else is refused rather than written.
std::expected<std::string, std::string> checked(std::string_view before, std::string after,
                                                std::string_view name, const DependencySpec* now) {
  auto old_config = read_manifest(before);
  auto new_config = read_manifest(after);
  if (!old_config || !new_config) return std::unexpected(std::string("the changed manifest would not read back"));
  if (now)
    old_config->dependencies.insert_or_assign(std::string(name), *now);
  else
    old_config->dependencies.erase(std::string(name));
  if (!(*old_config == *new_config)) return std::unexpected(std::string("the changed manifest would not read back"));
  return after;
}

std::expected<std::string, std::string> drop_edits(std::string_view text, std::string_view name) {
  const std::string blanked = config::blank_qor_comments(text);
  auto doc = parse(blanked);
  if (!doc) return std::unexpected(doc.error());
  const TomlValue* dep = doc->find("dependencies");
  if (!dep || !dep->is_table()) return std::string(text);
  const auto it = std::find_if(dep->entries.begin(), dep->entries.end(), [&](const TomlEntry& e) { return e.key == name; });
  if (it == dep->entries.end()) return std::string(text);
  const TomlEntry& entry = *it;
  std::vector<Edit> edits;

  if (dep->kind == TomlKind::InlineTable) {
    if (!entry.value.pos) return std::unexpected(form_error(name));
    if (dep->entries.size() == 1) {
      edits.push_back({dep->pos->start, dep->pos->end, "{}"});
    } else if (it + 1 != dep->entries.end()) {
      // `name = v, ` up to the next key
      edits.push_back({entry.key_pos.start, (it + 1)->key_pos.start, {}});
    } else {
      // `, name = v` after the previous value
      const auto prev_end = keyval_end((it - 1)->value);
      if (!prev_end) return std::unexpected(form_error(name));
      edits.push_back({*prev_end, entry.value.pos->end, {}});
    }
    return apply(text, std::move(edits));
  }

  if (has_header_inside(entry.value)) return std::unexpected(form_error(name));
  if (is_header_table(entry.value)) {
    // The header line through the last line of its own keys.
    const std::size_t end = std::max(entry.value.pos->end, body_end(entry.value).value_or(0));
    std::size_t start = line_start(text, entry.value.pos->start);
    // With it goes the empty line that set the table apart.
    if (start > 0) {
      const std::size_t prev = line_start(text, start - 1);
      const std::string_view blank = text.substr(prev, start - prev);
      if (prev > 0 && (blank == "\n" || blank == "\r\n")) start = prev;
    }
    edits.push_back({start, line_after(text, end), {}});
  } else {
    leaf_lines(text, entry, edits);
  }
  return apply(text, std::move(edits));
}

}  // namespace

std::expected<std::string, std::string> drop_dependency(std::string_view text, std::string_view name) {
  auto after = drop_edits(text, name);
  if (!after) return after;
  if (*after == text) return after;
  return checked(text, std::move(*after), name, nullptr);
}

std::expected<std::string, std::string> set_dependency(std::string_view text, std::string_view name,
                                                       std::string_view requirement) {
  const DependencySpec spec{DependencySpec::Plain{std::string(requirement)}};
  const std::string blanked = config::blank_qor_comments(text);
  auto doc = parse(blanked);
  if (!doc) return std::unexpected(doc.error());
  const std::string_view nl = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  const std::string value = toml_string(requirement);
  const std::string entry_line = toml_key(name) + " = " + value;
  const TomlValue* dep = doc->find("dependencies");
  std::vector<Edit> edits;

  if (dep && dep->is_table()) {
    if (const TomlValue* existing = dep->find(name)) {
      if (existing->kind != TomlKind::Table && existing->kind != TomlKind::ArrayOfTables && existing->pos) {
        edits.push_back({existing->pos->start, existing->pos->end, value});
        return checked(text, apply(text, std::move(edits)), name, &spec);
      }
      // A table form: its lines go, then the entry is added as new.
      auto dropped = drop_edits(text, name);
      if (!dropped) return dropped;
      auto added = set_dependency(*dropped, name, requirement);
      if (!added) return added;
      return checked(text, std::move(*added), name, &spec);
    }
  }

  // A line that ends the text needs its line break before another follows.
  const auto after_line = [&](std::size_t at) {
    return std::string(at == text.size() && !text.empty() && !text.ends_with('\n') ? nl : "");
  };
  if (dep && dep->kind == TomlKind::InlineTable) {
    const auto end = body_end(*dep);
    if (dep->entries.empty())
      edits.push_back({dep->pos->start, dep->pos->end, "{ " + entry_line + " }"});
    else if (end)
      edits.push_back({*end, *end, ", " + entry_line});
    else
      return std::unexpected(form_error(name));
  } else if (dep && is_header_table(*dep)) {
    const auto end = body_end(*dep);
    const std::size_t at = line_after(text, end ? *end : dep->pos->end);
    edits.push_back({at, at, after_line(at) + entry_line + std::string(nl)});
  } else if (dep && dep->kind == TomlKind::Table && !has_header_inside(*dep) && keyval_end(*dep)) {
    // Dotted keys at the top level: one more beside the last.
    const std::size_t at = line_after(text, *keyval_end(*dep));
    edits.push_back({at, at, after_line(at) + "dependencies." + entry_line + std::string(nl)});
  } else if (!dep || dep->kind == TomlKind::Table) {
    // No table yet, or only its sub-tables: its header goes at the end.
    std::string add = after_line(text.size());
    if (!text.empty() && !text.ends_with("\n\n") && !text.ends_with("\r\n\r\n")) add += nl;
    add += "[dependencies]" + std::string(nl) + entry_line + std::string(nl);
    edits.push_back({text.size(), text.size(), std::move(add)});
  } else {
    return std::unexpected(std::string("dependencies is not a table"));
  }
  return checked(text, apply(text, std::move(edits)), name, &spec);
}

}  // namespace qorv::pkg
