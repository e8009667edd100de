#include "pkg/skeleton.h"

#include "lexer/token.h"

namespace qorv::pkg {

std::string main_playbook(std::string_view name) {
  const std::string n(name);
  // The name goes into the alert as data: quotes and braces in it are
  // escaped, so it can neither break the literal nor interpolate.
  return "-- " + n + " \u2014 a Qorv security package\n\nintent DefaultPolicy {\n  max_targets: 10\n"
         "  allowed_actions: [\"alert\", \"notify\"]\n}\n\ncheck Main intent DefaultPolicy\n  alert low " +
         lexer::quote_text_literal("Package " + n + " loaded") + "\nend\n";
}

std::string test_playbook(std::string_view name) {
  return "-- Tests for " + std::string(name) + "\n\ncheck TestMain\n  alert low \"Test suite loaded\"\nend\n";
}

std::string readme(std::string_view name) {
  return "# " + std::string(name) +
         "\n\nA Qorv security package.\n\n## Usage\n\n```\nqorv run src/main.qorv\n```\n\n## Tests\n\n```\n"
         "qorv test tests/test_main.qorv\n```\n";
}

std::string stub_source(std::string_view name) { return "-- " + std::string(name) + " (stub)\n"; }

}  // namespace qorv::pkg
