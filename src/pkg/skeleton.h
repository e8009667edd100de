#pragma once
// The files of a new package, NAME filled in.
#include <string>
#include <string_view>

namespace qorv::pkg {

// A name inside a `--` comment line of a generated playbook: line breaks
// and other control characters escaped, so a name (perhaps a directory's)
// never ends the comment and turns into code.
std::string comment_text(std::string_view name);

std::string main_playbook(std::string_view name);
std::string test_playbook(std::string_view name);
std::string readme(std::string_view name);
inline constexpr std::string_view kPackageIgnore = ".qorv_evidence.json\n*.qorvbc\ndist/\nevidence/*.json\n";
std::string stub_source(std::string_view name);

}  // namespace qorv::pkg
