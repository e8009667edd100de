#pragma once
// The shell's fixed texts and its two inspection commands.
#include <string>
#include <string_view>

#include "shell/io.h"

namespace qorv::shell {

// Boxed unless QORV_PLAIN_BANNER is set (`plain`).
std::string banner(bool plain, const Style& style);
// One boxed line: the shown text (maybe coloured) padded after the plain
// text's display width to the box's right border.
std::string banner_line(std::string_view plain, std::string_view shown);
std::string help_text(const Style& style);

// Terminal columns of a UTF-8 text: wide East Asian characters two,
// combining marks and other zero-width characters none.
std::size_t display_width(std::string_view utf8);

// `:tokens` and `:ast`: the listing on io.out, or the error on io.err.
void show_tokens(std::string_view text, const Style& style, const Io& io);
void show_ast(std::string_view text, const Style& style, const Io& io);

}  // namespace qorv::shell
