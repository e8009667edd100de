#include "cli/evidence_cache.h"

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/output_file.h"
#include "cli/pipeline.h"
#include "cli/term.h"
#include "evidence/digest.h"
#include "evidence/run_log.h"
#include "support/json_text.h"
#include "vm/builtins_data_format_convert.h"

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

// A JSON string as the pretty form writes it. Text that is not UTF-8 goes
// through the JSON library, which replaces the bad bytes.
void append_string(std::string& out, std::string_view s) {
  if (!is_utf8(s)) {
    out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  support::append_json_string(out, s);
}

// The cache text, written piece by piece into `buf`; `flush(buf)` empties it
// whenever it has grown past a chunk, so a run of a million entries never
// holds its whole cache text at once.
template <class Flush>
void write_cache(std::string& buf, Flush&& flush, std::string_view source_name, std::uint64_t run_at_ms,
                 const vm::VmOutput& output) {
  constexpr std::size_t kChunk = 1 << 16;
  buf += "{\n  \"source_file\": ";
  append_string(buf, source_name);
  buf += ",\n  \"run_at\": ";
  evidence::append_decimal(buf, run_at_ms);
  buf += ",\n  \"evidence_records\": [";

  // The guard's link hashes, or, for an output put together by hand, the
  // chain rebuilt from its entries: the same hashes.
  const bool have_hashes = output.link_hashes.size() == output.evidence.size();
  evidence::Sha256 hasher;
  std::string scratch;
  evidence::Digest link{};
  for (std::size_t i = 0; i < output.evidence.size(); ++i) {
    const auto& e = output.evidence[i];
    link = have_hashes ? output.link_hashes[i]
                       : evidence::next_custom_link_hash(hasher, scratch, i, e.timestamp_ms, e.tag, e.detail, link);
    buf += i == 0 ? "\n    {\n      \"tag\": " : ",\n    {\n      \"tag\": ";
    append_string(buf, e.tag);
    buf += ",\n      \"detail\": ";
    append_string(buf, e.detail);
    buf += ",\n      \"timestamp_ms\": ";
    evidence::append_decimal(buf, e.timestamp_ms);
    buf += ",\n      \"hash\": \"";
    evidence::append_hex(buf, link);
    buf += "\"\n    }";
    if (buf.size() >= kChunk) flush(buf);
  }
  buf += output.evidence.empty() ? "],\n  \"adapter_logs\": {" : "\n  ],\n  \"adapter_logs\": {";
  bool first_module = true;
  for (const auto& [module, actions] : output.actions) {
    buf += first_module ? "\n    " : ",\n    ";
    first_module = false;
    append_string(buf, module);
    buf += ": [";
    for (std::size_t i = 0; i < actions.size(); ++i) {
      buf += i == 0 ? "\n      " : ",\n      ";
      append_string(buf, actions[i]);
      if (buf.size() >= kChunk) flush(buf);
    }
    buf += actions.empty() ? "]" : "\n    ]";
  }
  buf += output.actions.empty() ? "},\n  \"chain_length\": " : "\n  },\n  \"chain_length\": ";
  evidence::append_decimal(buf, output.chain_len);
  buf += ",\n  \"chain_head\": \"";
  evidence::append_hex(buf, output.evidence.empty() ? evidence::Digest{} : link);
  buf += "\"\n}";
}

// Where a cache nests deeper than the JSON builtins read: the position of
// the bracket that goes too deep, as "line L, column C".
std::optional<std::string> too_deep(std::string_view text) {
  std::size_t depth = 0, line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (const char ch : text) {
    ++column;
    if (ch == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (ch == '\\')
        escaped = true;
      else if (ch == '"')
        in_string = false;
      continue;
    }
    if (ch == '"') {
      in_string = true;
    } else if (ch == '[' || ch == '{') {
      if (++depth > vm::stdlib::kMaxDocumentDepth)
        return fmt::format("nesting deeper than {} levels at line {}, column {}", vm::stdlib::kMaxDocumentDepth, line,
                           column);
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// Checks the cache against the chain it records: every entry's link hash
// recomputed from its index, time, tag and detail and the previous hash, the
// length and the head. The reason it does not verify, if it does not.
std::optional<std::string> unverified(const nlohmann::json& cache) {
  auto member = [&](const nlohmann::json& obj, const char* name, bool (nlohmann::json::*is)() const noexcept)
      -> const nlohmann::json* {
    auto it = obj.find(name);
    return it != obj.end() && ((*it).*is)() ? &*it : nullptr;
  };
  auto missing = [](std::string_view where, const char* name) {
    return fmt::format("{}member \"{}\" is missing or of the wrong type", where, name);
  };
  if (!cache.is_object()) return "the cache is not an object";
  using J = nlohmann::json;
  if (!member(cache, "source_file", &J::is_string)) return missing("", "source_file");
  if (!member(cache, "run_at", &J::is_number_unsigned)) return missing("", "run_at");
  const J* logs = member(cache, "adapter_logs", &J::is_object);
  if (!logs) return missing("", "adapter_logs");
  for (const auto& [module, actions] : logs->items()) {
    if (!actions.is_array()) return fmt::format("adapter log \"{}\" is not a list", module);
    for (const auto& a : actions)
      if (!a.is_string()) return fmt::format("adapter log \"{}\" holds something other than text", module);
  }
  const J* records = member(cache, "evidence_records", &J::is_array);
  if (!records) return missing("", "evidence_records");
  const J* length = member(cache, "chain_length", &J::is_number_unsigned);
  if (!length) return missing("", "chain_length");
  const J* head = member(cache, "chain_head", &J::is_string);
  if (!head) return missing("", "chain_head");

  evidence::Sha256 hasher;
  std::string scratch, hex;
  evidence::Digest link{};
  std::uint64_t index = 0;
  for (const auto& r : *records) {
    const std::string where = fmt::format("evidence record {}: ", index);
    if (!r.is_object()) return where + "not an object";
    const J* tag = member(r, "tag", &J::is_string);
    const J* detail = member(r, "detail", &J::is_string);
    const J* ts = member(r, "timestamp_ms", &J::is_number_unsigned);
    const J* hash = member(r, "hash", &J::is_string);
    if (!tag) return missing(where, "tag");
    if (!detail) return missing(where, "detail");
    if (!ts) return missing(where, "timestamp_ms");
    if (!hash) return missing(where, "hash");
    link = evidence::next_custom_link_hash(hasher, scratch, index, ts->get<std::uint64_t>(),
                                           tag->get_ref<const std::string&>(), detail->get_ref<const std::string&>(),
                                           link);
    hex.clear();
    evidence::append_hex(hex, link);
    if (hash->get_ref<const std::string&>() != hex) return fmt::format("evidence record {} does not match its chain hash", index);
    ++index;
  }
  if (length->get<std::uint64_t>() != index)
    return fmt::format("chain length {} does not match the {} evidence record(s)", length->get<std::uint64_t>(), index);
  hex.clear();
  evidence::append_hex(hex, link);
  if (head->get_ref<const std::string&>() != hex) return "the chain head does not match the last evidence record";
  return std::nullopt;
}

std::string library_message(const std::exception& e) {
  std::string what = e.what();
  // Drop the library's "[json.exception.parse_error.101] " tag.
  if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos)
    what = what.substr(close + 2);
  return what;
}

}  // namespace

std::string render_evidence_cache(std::string_view source_name, std::uint64_t run_at_ms, const vm::VmOutput& output) {
  std::string text;
  write_cache(text, [](std::string&) {}, source_name, run_at_ms, output);
  return text;
}

Result<> save_evidence(std::string_view source_name, const vm::VmOutput& output) {
  const auto failed = [] { return fail(fmt::format("could not write '{}'", kEvidenceCacheName)); };
  try {
    StagedFile file;
    if (!file.open(Path(kEvidenceCacheName))) return failed();
    std::string buf;
    bool written = true;
    write_cache(
        buf,
        [&](std::string& b) {
          if (written) written = file.write(b).has_value();
          b.clear();
        },
        source_name, now_ms(), output);
    if (written) written = file.write(buf).has_value();
    if (!written || !file.commit()) return failed();
  } catch (const std::exception&) {  // out of memory while writing: the run's own error stands
    return failed();
  }
  return {};
}

Result<std::string> export_text(std::string_view text) {
  const auto corrupted = [](std::string_view why) { return fail(fmt::format("Evidence cache is corrupted: {}", why)); };
  // The library parses without recursion but writes recursively: a nesting
  // bound keeps the export off the native stack's limit.
  if (auto deep = too_deep(text)) return corrupted(*deep);
  // A generic value: members sorted by name, a repeated name keeps its last value.
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {  // syntax, and numbers out of range such as 1e999
    return corrupted(library_message(e));
  }
  if (auto why = unverified(value)) return corrupted(*why);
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
  if (!exported) return std::unexpected(exported.error());
  std::string& json = *exported;
  if (!action.output) {
    json += '\n';
    write_out(json);
    return {};
  }
  if (auto w = write_output_file(*action.output, json); !w) return std::unexpected(w.error());
  out("{} Evidence exported to {}\n", ctx.colors.paint("\u2713", Tint::Green), path_text(*action.output));
  return {};
}

}  // namespace qorv::cli
