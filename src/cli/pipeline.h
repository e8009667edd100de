#pragma once
// What every command that takes a playbook does before the front end:
// the extension check and the reading, plus the lexer and parser mappers
// for the commands that only read the tree. The stages themselves are the
// front end's (frontend/frontend.h); each failure here is the one report
// the command returns.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "ast/item.h"
#include "cli/cli.h"
#include "cli/context.h"
#include "cli/report.h"
#include "frontend/frontend.h"
#include "lexer/token.h"
#include "support/whole_file.h"

namespace qorv::cli {

// The path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const Path& path);

Result<> require_qor_extension(const Path& path);
// What a command holds of a large source besides its text: its whole tree
// (the heap is readied for it), or one top-level item at a time.
enum class Holds : std::uint8_t { Tree, Item };
Result<std::string> read_source(const Path& path, Holds holds = Holds::Tree);
// The same text for a command that reads it once, front to back (guard):
// the file's pages, let go behind the reading (support::PlaybookText).
Result<support::PlaybookText> read_source_text(const Path& path);
// The text read again whole into memory, for a reader that found the file
// changed under the mapping; the same reports as read_source.
Result<> copy_source_text(const Path& path, support::PlaybookText& text);
// Lexes and parses in one pass (the parser reads tokens as the lexer makes
// them, so the whole token list never exists): "lex error: {}" when the
// source has a lexical error anywhere, else the parser's report.
Result<ast::Program> lex_and_parse(std::string_view source);

// The front end's rules for a command that reads the playbook one item at a
// time and runs nothing (guard, rust): the project's settings hold as in
// `run` (nothing is written into the project), nothing is compiled and no
// tree is kept.
Result<frontend::Rules> reading_rules(const Context& ctx);

// For a command about to end the process: a large source's tree or module
// is left to the process exit instead of being freed node by node (tens of
// milliseconds for a multi-megabyte playbook). Small sources, and builds
// whose leak check must see every block freed, destroy it as usual.
bool leave_to_exit(std::size_t source_bytes);
template <class T>
void release_at_exit(T& value, std::size_t source_bytes) {
  if (leave_to_exit(source_bytes)) [[maybe_unused]] auto* kept = new T(std::move(value));
}

// The project's settings, once a command about to end the process has taken
// its rules from them: left to the exit as a large tree is (their blocks,
// freed one by one, cost a short run more than some of its stages), except
// where the leak check must see every block freed.
void release_settings_at_exit(std::optional<frontend::LoadedConfig>& config);

// Writes a whole file through a temporary file in the same directory renamed
// into place, so an interrupted write never leaves a damaged file. Returns
// the system error text on failure.
Result<> write_file_atomic(const Path& path, std::string_view content);

}  // namespace qorv::cli
