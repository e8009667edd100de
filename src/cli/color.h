#pragma once
// Terminal colouring: one switch decided once at start-up and handed to every
// command; nothing below the driver decides colour by itself.
#include <optional>
#include <string>
#include <string_view>

namespace qorv::cli {

enum class Tint : unsigned char { Red, Green, Yellow, Cyan, White, None };

class Palette {
 public:
  explicit Palette(bool on) : on_(on) {}
  bool on() const { return on_; }
  // The text in the colour, bold or not; plain when colouring is off.
  std::string paint(std::string_view text, Tint tint, bool bold = false) const;
  std::string bold(std::string_view text) const { return paint(text, Tint::None, true); }

 private:
  bool on_;
};

// The environment a colour decision reads.
struct ColorEnv {
  std::optional<std::string> clicolor_force;
  std::optional<std::string> no_color;
  std::optional<std::string> clicolor;
  bool stdout_is_terminal = false;
};

// --no-color wins; then CLICOLOR_FORCE (anything but "0") forces colour;
// then NO_COLOR turns it off; then a terminal with CLICOLOR not "0" has it.
bool decide_color(bool no_color_flag, const ColorEnv& env);
ColorEnv read_color_env();

}  // namespace qorv::cli
