#include "pkg/skeleton.h"

#include "lexer/token.h"
#include "support/terminal_safe.h"

namespace qorv::pkg {

std::string comment_text(std::string_view name) {
  std::string out;
  support::append_terminal_safe(out, name);
  return out;
}

std::string main_playbook(std::string_view name) {
  const std::string n(name);
  // The name goes into the alert as data: quotes and braces in it are
  // escaped, so it can neither break the literal nor interpolate.
  return "-- " + comment_text(name) + " \u2014 a Qorv security package\n\nintent DefaultPolicy {\n  max_targets: 10\n"
         "  allowed_actions: [\"alert\", \"notify\"]\n}\n\ncheck Main intent DefaultPolicy\n  alert low " +
         lexer::quote_text_literal("Package " + n + " loaded") + "\nend\n";
}

std::string test_playbook(std::string_view name) {
  return "-- Tests for " + comment_text(name) + "\n\ncheck TestMain\n  alert low \"Test suite loaded\"\nend\n";
}

std::string readme(std::string_view name) {
  return "# " + std::string(name) +
         "\n\nA Qorv security package.\n\n## Usage\n\n```\nqorv run src/main.qorv\n```\n\n## Tests\n\n```\n"
         "qorv test tests/test_main.qorv\n```\n";
}

std::string stub_source(std::string_view name) { return "-- " + comment_text(name) + " (stub)\n"; }

}  // namespace qorv::pkg
