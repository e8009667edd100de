#pragma once
// Line splitting and comma-separated text, shared by the file and
// data-format builtins.
#include <string>
#include <string_view>
#include <vector>

namespace qorv::stdlib {

// Cuts after every "\n", dropping it and a "\r" right before it; the text
// after the last "\n" is a line only when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

// Rows of cells cut at every comma; no quoting.
std::vector<std::vector<std::string>> csv_read(std::string_view text);

}  // namespace qorv::stdlib
