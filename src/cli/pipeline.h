#pragma once
// The first stages shared by every command that takes a playbook: extension
// check, reading, lexing, parsing, compiling, and the two analysis mappers.
// Each turns its stage's failure into the one report the command returns.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "ast/item.h"
#include "cli/cli.h"
#include "cli/report.h"
#include "ir/module.h"
#include "lexer/token.h"

namespace qorv::cli {

// The path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const Path& path);
std::string lossy_utf8(std::string_view bytes);
bool is_utf8(std::string_view bytes);

Result<> require_qor_extension(const Path& path);
Result<std::string> read_source(const Path& path);
Result<std::vector<lexer::Token>> lex_source(std::string_view source);
Result<ast::Program> parse_tokens(std::vector<lexer::Token> tokens);
// lex_source then parse_tokens in one pass (the parser reads tokens as the
// lexer makes them, so the whole token list never exists), with the same
// reports: "lex error: {}" when the source has a lexical error anywhere.
Result<ast::Program> lex_and_parse(std::string_view source);
Result<ir::IRModule> compile_program(const ast::Program& program);
// "semantic errors:\n..." / "intent errors:\n..." when the pass found any.
// With `strict_taint` a tainted value reaching a kinetic action is an error
// too; `max_blast_radius` (0: none) bounds every check like a max_targets.
Result<> check_semantics(const ast::Program& program, bool strict_taint = false);
Result<> check_intents(const ast::Program& program, std::uint64_t max_blast_radius = 0);

// For a command about to end the process: a large source's tree or module
// is left to the process exit instead of being freed node by node (tens of
// milliseconds for a multi-megabyte playbook). Small sources, and builds
// whose leak check must see every block freed, destroy it as usual.
bool leave_to_exit(std::size_t source_bytes);
template <class T>
void release_at_exit(T& value, std::size_t source_bytes) {
  if (leave_to_exit(source_bytes)) [[maybe_unused]] auto* kept = new T(std::move(value));
}

// Reads a whole regular file; the errno of the failure otherwise (EISDIR for a
// directory, EINVAL for a FIFO or a device, which are never waited on).
std::expected<std::string, int> read_file(const Path& path);
// Writes a whole file through a temporary file in the same directory renamed
// into place, so an interrupted write never leaves a damaged file. Returns
// the system error text on failure.
Result<> write_file_atomic(const Path& path, std::string_view content);

}  // namespace qorv::cli
