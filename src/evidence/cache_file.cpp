/*
 * Writes a finished run's evidence as JSON text in a single pass: the records with their link
 * hashes, then the action logs, then the chain's length and head. The head comes last because it
 * depends on the final link and on the log digests, which a CacheSeal gathers while the logs are
 * being written. The buffer is passed to the flush callback whenever it grows large, so the caller
 * must still write out what remains after the return.
 */
#include "evidence/cache_file.h"

#include "evidence/cache_seal.h"
#include "evidence/json.h"
#include "evidence/record_json.h"
#include "support/utf8.h"

namespace qorv::evidence {

namespace {

// A text as the cache holds it once read back (append_json_string).
std::string as_written(std::string_view s) { return support::is_valid_utf8(s) ? std::string(s) : support::lossy_utf8(s); }

}  // namespace

void write_cache(std::string& buf, const std::function<void(std::string&)>& flush, std::string_view source_name,
                 std::uint64_t run_at_ms, const CacheContent& content) {
  constexpr std::size_t kChunk = 1 << 16;
  const auto& entries = content.entries;
  buf += "{\n  \"source_file\": ";
  append_json_string(buf, source_name);
  buf += ",\n  \"run_at\": ";
  append_decimal(buf, run_at_ms);
  buf += ",\n  \"evidence_records\": [";

  // Given hashes are used only when there is exactly one per entry; with any other count the loop
  // rebuilds them all.
  const bool have_hashes = content.link_hashes.size() == entries.size();
  Sha256 hasher;
  std::string scratch;
  Digest link{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // A rebuilt hash takes in the previous one, so link must survive from turn to turn; entry 0
    // starts from the zero digest.
    link = have_hashes ? content.link_hashes[i]
                       : next_custom_link_hash(hasher, scratch, i, e.timestamp_ms, e.tag, e.detail, link, e.details);
    buf += i == 0 ? "\n    " : ",\n    ";
    append_record(buf, RecordForm::Cache, {e.tag, e.detail, e.details, e.timestamp_ms}, link);
    if (buf.size() >= kChunk) flush(buf);
  }
  buf += entries.empty() ? "],\n  \"adapter_logs\": {" : "\n  ],\n  \"adapter_logs\": {";
  // The head binds the last link to every other member as it is written.
  CacheSeal seal;
  const bool no_logs = !content.actions || content.actions->empty();
  if (content.actions) {
    bool first_module = true;
    for (const auto& [module, actions] : *content.actions) {
      buf += first_module ? "\n    " : ",\n    ";
      first_module = false;
      append_json_string(buf, module);
      buf += ": [";
      ActionLogDigest digest;
      for (std::size_t i = 0; i < actions.size(); ++i) {
        buf += i == 0 ? "\n      " : ",\n      ";
        append_json_string(buf, actions[i]);
        // Hashed as it will read back, with ill-formed bytes already replaced; hashing the raw
        // bytes would give a head the saved text cannot reproduce.
        digest.add(support::is_valid_utf8(actions[i]) ? actions[i] : as_written(actions[i]));
        if (buf.size() >= kChunk) flush(buf);
      }
      seal.module(as_written(module), digest.finish());
      buf += actions.empty() ? "]" : "\n    ]";
    }
  }
  buf += no_logs ? "},\n  \"chain_length\": " : "\n  },\n  \"chain_length\": ";
  append_decimal(buf, content.chain_length);
  buf += ",\n  \"chain_head\": \"";
  append_hex(buf, seal.head(as_written(source_name), run_at_ms, content.chain_length,
                            entries.empty() ? Digest{} : link));
  buf += "\"\n}";
}


}  // namespace qorv::evidence
