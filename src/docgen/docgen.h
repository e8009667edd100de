#pragma once
// The static documentation site: fixed pages, stylesheet, highlighter and
// the API page built from the project's own source files.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ast/item.h"
#include "support/html_escape.h"

namespace qorv::doc {

struct SourceFile {
  std::filesystem::path path;
  const ast::Program* program = nullptr;
  std::string_view source;
};

// The shared escaper: & < > " ' as entities, so text is safe between tags
// and in attribute values of either quote (the pages quote with ').
using support::html_escape;

// The shared shell: head, sidebar (links prefixed by `root`), body, footer.
std::string wrap_page(std::string_view title, std::string_view root, std::string_view body);

std::string generate_api_page(const std::vector<SourceFile>& files);

// The comment lines directly above the declaration `kind name` in `source`.
std::string doc_comment(std::string_view source, std::string_view kind, std::string_view name);

struct SiteFile {
  std::string_view path;  // relative to the output directory
  std::string text;
};
// The 25 files in the order they are written.
std::vector<SiteFile> site_files(const std::vector<SourceFile>& files);

// Writes the site; the operating system's error text of the first failure.
std::expected<void, std::string> generate_site(const std::filesystem::path& out,
                                               const std::vector<SourceFile>& files);

}  // namespace qorv::doc
