#include "cli/evidence_cache.h"

#include <chrono>
#include <optional>
#include <utility>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/pipeline.h"
#include "cli/term.h"

namespace qorv::cli {

namespace {

std::uint64_t now_ms() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Pretty form: two-space indent, raw UTF-8, escapes only where JSON needs them.
std::string pretty(const auto& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A cache is three levels deep; a hand-edited one may nest as deep as it
// likes, and the writer recurses once per level.
constexpr std::size_t kMaxCacheDepth = 512;

// Where the nesting of arrays and objects first goes past kMaxCacheDepth:
// the 1-based line and column (in bytes), or nothing.
std::optional<std::pair<std::size_t, std::size_t>> too_deep(std::string_view text) {
  std::size_t depth = 0, line = 1, line_start = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      line_start = i + 1;
    } else if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxCacheDepth) return std::pair{line, i - line_start + 1};
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string render_evidence_cache(std::string_view source_name, std::uint64_t run_at_ms, const vm::VmOutput& output) {
  nlohmann::ordered_json cache = nlohmann::ordered_json::object();
  cache["source_file"] = source_name;
  cache["run_at"] = run_at_ms;
  auto records = nlohmann::ordered_json::array();
  for (const auto& e : output.evidence) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["tag"] = e.tag;
    entry["detail"] = e.detail;
    entry["timestamp_ms"] = e.timestamp_ms;
    records.push_back(std::move(entry));
  }
  cache["evidence_records"] = std::move(records);
  auto logs = nlohmann::ordered_json::object();
  for (const auto& [module, actions] : output.actions) logs[module] = actions;
  cache["adapter_logs"] = std::move(logs);
  cache["chain_length"] = static_cast<std::uint64_t>(output.chain_len);
  return pretty(cache);
}

Result<> save_evidence(std::string_view source_name, const vm::VmOutput& output) {
  std::string text;
  try {
    text = render_evidence_cache(source_name, now_ms(), output);
  } catch (const std::exception&) {
    return fail(fmt::format("could not write '{}'", kEvidenceCacheName));
  }
  if (!write_file_atomic(Path(kEvidenceCacheName), text)) return fail(fmt::format("could not write '{}'", kEvidenceCacheName));
  return {};
}

Result<std::string> export_text(std::string_view cached) {
  if (auto at = too_deep(cached))
    return fail(fmt::format("Evidence cache is corrupted: nesting deeper than {} levels at line {}, column {}",
                            kMaxCacheDepth, at->first, at->second));
  // A generic value: members sorted by name, a repeated name keeps its last value.
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(cached);
  } catch (const nlohmann::json::exception& e) {  // a syntax error, or a number out of range
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos)
      what = what.substr(close + 2);
    return fail(fmt::format("Evidence cache is corrupted: {}", what));
  }
  try {
    return pretty(value);
  } catch (const std::exception& e) {
    return std::unexpected(Report::wrap(e.what()));
  }
}

Result<> cmd_export(const Context& ctx, const ExportEvidence& action) {
  if (action.format != "json")
    return fail(fmt::format("Only JSON format is supported (got: '{}'). HTML and PDF support is coming soon.",
                            action.format));
  auto cached = read_file(Path(kEvidenceCacheName));
  if (!cached || !is_utf8(*cached)) return fail("No evidence cache found. Run `qorv run <file.qorv>` first.");
  auto exported = export_text(*cached);
  if (!exported) return std::unexpected(std::move(exported.error()));
  std::string& json = *exported;
  if (!action.output) {
    json += '\n';
    write_out(json);
    return {};
  }
  if (auto w = write_file_atomic(*action.output, json); !w) return std::unexpected(w.error());
  out("{} Evidence exported to {}\n", ctx.colors.paint("\u2713", Tint::Green), path_text(*action.output));
  return {};
}

}  // namespace qorv::cli
