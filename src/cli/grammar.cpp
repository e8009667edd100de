// The command-line parser: matches the arguments against the definition
// level by level (top command, subcommand, nested subcommand), checks each
// value against its kind and converts the matches into a Cli.
//
// A parser of our own rather than CLI11: the grammar needs a trailing
// argument list that swallows later options (`run a.qorv x --dry-run -v`),
// global options at every depth, a `help` subcommand at every group and a
// group's help on standard error when its subcommand is missing; CLI11 gives
// these only through fallthrough/prefix modes that change other errors.
#include <charconv>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "cli/grammar.h"
#include "support/utf8.h"

namespace qorv::cli {
namespace {

// Values matched at one command level, by the index of the argument.
struct Level {
  // Points into the grammar definition, not a copy, so that definition has to outlive the parse.
  const CommandSpec* cmd = nullptr;
  // One slot per entry of cmd->args, in the same order, so an index from find_option or index_of
  // is valid here and in `present` alike. A list argument collects several strings in its slot.
  std::vector<std::vector<std::string>> values;
  // Kept apart from `values` because a flag that was given has no value to store; for a flag this
  // bit is the whole record.
  std::vector<bool> present;
  std::size_t next_positional = 0;

  explicit Level(const CommandSpec* c) : cmd(c), values(c->args.size()), present(c->args.size(), false) {}
};

struct Usage {
  int status;
  std::string message;  // "error: ..." text without the usage lines
};

// The form used in usage lines and error texts. With the value name X, a required positional gives
// `<X>`, an optional list `[X]...`, and an option with a value `--name <X>`. The short letter
// appears only when there is no long name.
std::string arg_display(const ArgSpec& a) {
  if (a.positional()) {
    std::string s = a.required ? ::fmt::format("<{}>", a.value_name) : ::fmt::format("[{}]", a.value_name);
    if (a.list) s += "...";
    return s;
  }
  std::string s = a.long_name.empty() ? ::fmt::format("-{}", a.short_name) : ::fmt::format("--{}", a.long_name);
  if (a.takes_value()) s += ::fmt::format(" <{}>", a.value_name);
  return s;
}

// The path runs from the root command to the current one and must not be empty. The root's own
// name is skipped in favour of `bin`, so the line shows the program as it was called.
std::string usage_line(std::span<const CommandSpec* const> path, std::string_view bin) {
  std::string s{bin};
  for (std::size_t i = 1; i < path.size(); ++i) s += ::fmt::format(" {}", path[i]->name);
  const CommandSpec& c = *path.back();
  s += " [OPTIONS]";
  for (const ArgSpec& a : c.args)
    if (a.positional()) {
      s += ' ';
      s += arg_display(a);
    }
  // At the root the subcommand is optional, because match() accepts a line without one; below the
  // root it is mandatory. The brackets follow that difference.
  if (!c.subcommands.empty()) s += path.size() == 1 ? " [COMMAND]" : " <COMMAND>";
  return s;
}

std::string error_text(std::string_view message, std::span<const CommandSpec* const> path, std::string_view bin) {
  return ::fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message,
                     usage_line(path, bin));
}

// Returns the error text, or nothing when the value is acceptable. set_option and positional call
// it before storing, so a stored value has already passed the check of its kind. Defaults from the
// definition do not come through here.
std::optional<std::string> check_value(const ArgSpec& a, std::string_view v) {
  auto shown = arg_display(a);
  switch (a.kind) {
    case ValueKind::Path:
      if (v.empty()) return ::fmt::format("a value is required for '{}' but none was supplied", shown);
      return std::nullopt;
    case ValueKind::Text:
      if (!support::is_valid_utf8(v)) return ::fmt::format("invalid UTF-8 was detected in the value of '{}'", shown);
      return std::nullopt;
    case ValueKind::Port:
    case ValueKind::Seconds: {
      std::uint64_t n = 0;
      // Parsing unsigned means a leading '-' or '+' is an invalid digit, as is a space. Comparing
      // p with the end catches trailing text: "80x" parses 80 but stops at the x. This test
      // precedes the range test, so an overlong number followed by a letter is reported as a bad
      // digit.
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (v.empty() || ec == std::errc::invalid_argument || p != v.data() + v.size())
        return ::fmt::format("invalid value '{}' for '{}': invalid digit found in string", v, shown);
      if (ec == std::errc::result_out_of_range)
        return ::fmt::format("invalid value '{}' for '{}': number too large to fit in target type", v, shown);
      // A port such as 70000 fits the 64-bit n and is refused only here. convert() narrows ports
      // to 16 bits and relies on this bound for what the user typed.
      if (a.kind == ValueKind::Port && n > 65535)
        return ::fmt::format("invalid value '{}' for '{}': {} is not in 0..=65535", v, shown, v);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// One object parses one command line: match() walks the arguments, filling path_ and levels_, and
// convert() then reads them into a Cli. The two vectors grow together, so path_[i] is the command
// whose matches sit in levels_[i].
class ArgParser {
 public:
  // The program name is the last path component of argv[0], so "/usr/bin/qorv" shows as "qorv". If
  // argv is empty, or the component is empty or not valid UTF-8, the default in bin_ stays.
  ArgParser(std::span<const std::string> argv) : argv_(argv) {
    if (!argv.empty()) {
      std::string_view a0 = argv[0];
      auto slash = a0.rfind('/');
      std::string_view base = slash == std::string_view::npos ? a0 : a0.substr(slash + 1);
      if (!base.empty() && support::is_valid_utf8(base)) bin_ = std::string(base);
    }
    path_.push_back(&root_command());
    levels_.emplace_back(&root_command());
  }

  // match() yields an exit for help, version and errors alike; convert() runs only when it yields
  // nothing, and so can assume checked values and no missing required argument at the deepest
  // level.
  std::variant<Cli, ParseExit> run() {
    if (auto exit = match()) return *std::move(exit);
    return convert();
  }

 private:
  // The usage line comes from path_ as it stands at the moment of the error, so it describes the
  // deepest command reached so far.
  ParseExit usage_error(std::string_view message) const {
    return ParseExit{2, {}, error_text(message, path_, bin_)};
  }

  // A global or the current level's option by long name or short letter.
  std::pair<const ArgSpec*, int> find_option(std::string_view long_name, char short_name) const {
    // The current command is searched before the globals, so its own option wins over a global of
    // the same name. The index tells them apart: 0 and up is a slot in the level, while globals 0
    // and 1 come back as -1 and -2. A miss also carries index 0, so callers test the pointer
    // first.
    const auto& args = path_.back()->args;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const ArgSpec& a = args[i];
      if (a.positional()) continue;
      // The caller passes an empty name or a zero letter for the form it is not looking for.
      // Without these guards a search by long name would match any option that has no short
      // letter.
      if ((!long_name.empty() && a.long_name == long_name) || (short_name && a.short_name == short_name))
        return {&a, static_cast<int>(i)};
    }
    for (std::size_t i = 0; i < global_args().size(); ++i) {
      const ArgSpec& a = global_args()[i];
      if ((!long_name.empty() && a.long_name == long_name) || (short_name && a.short_name == short_name))
        return {&a, -1 - static_cast<int>(i)};
    }
    return {nullptr, 0};
  }

  std::optional<ParseExit> set_option(const ArgSpec& a, int index, std::optional<std::string_view> value,
                                      std::string_view shown) {
    if (index < 0) {  // global
      // The count stops at 255; one more step would wrap the 8-bit counter to zero. Any global
      // other than "verbose" falls into the else branch, so a new global needs a branch of its
      // own.
      if (a.id == "verbose") {
        if (verbose_ < 255) ++verbose_;
      } else {
        no_color_ = true;
      }
      return std::nullopt;
    }
    Level& lv = levels_.back();
    // Repeating a flag is harmless: the bit is simply set again. Only options with a value are
    // checked for duplicates below.
    if (!a.takes_value()) {
      lv.present[index] = true;
      return std::nullopt;
    }
    // A missing value means the arguments ran out. An explicit empty one, as in `--name=`, is
    // present and goes on to check_value, which refuses it for a Path and accepts it for a Text.
    if (!value) return usage_error(::fmt::format("a value is required for '{}' but none was supplied", arg_display(a)));
    if (lv.present[index] && !a.list)
      return usage_error(::fmt::format("the argument '{}' cannot be used multiple times", arg_display(a)));
    (void)shown;
    if (auto bad = check_value(a, *value)) return usage_error(*bad);
    lv.present[index] = true;
    lv.values[index].emplace_back(*value);
    return std::nullopt;
  }

  std::optional<ParseExit> help(bool long_help) const {
    return ParseExit{0, render_help(path_, bin_, long_help), {}};
  }

  // Takes an argument that is not an option: a subcommand name at a group level, otherwise the
  // value of the next free positional.
  std::optional<ParseExit> positional(std::string_view arg) {
    const CommandSpec& c = *path_.back();
    Level& lv = levels_.back();
    // A group level takes a subcommand name (or `help`).
    if (!c.subcommands.empty()) {
      for (const CommandSpec& sub : c.subcommands) {
        if (sub.name == arg) {
          // From here on, options are looked up in the subcommand, while those already matched
          // stay in the parent's level. Growing levels_ can move its elements and leave `lv`
          // dangling, hence the immediate return.
          path_.push_back(&sub);
          levels_.emplace_back(&sub);
          return std::nullopt;
        }
      }
      // Tested after the declared subcommands, so a command really named "help" would take
      // precedence.
      if (arg == "help") return help_subcommand();
      return usage_error(::fmt::format("unrecognized subcommand '{}'", arg));
    }
    while (lv.next_positional < c.args.size() && !c.args[lv.next_positional].positional()) ++lv.next_positional;
    if (lv.next_positional >= c.args.size()) return usage_error(::fmt::format("unexpected argument '{}' found", arg));
    const std::size_t i = lv.next_positional;
    const ArgSpec& a = c.args[i];
    if (auto bad = check_value(a, arg)) return usage_error(*bad);
    lv.values[i].emplace_back(arg);
    lv.present[i] = true;
    // Once set, match() passes everything that follows straight here. In `run a.qorv x --dry-run
    // -v`, x fills the trailing list first, so `--dry-run` and `-v` become its next entries.
    if (a.trailing) trailing_ = true;
    // A list keeps its position and absorbs each later positional, so a positional declared after
    // it would never be filled.
    if (!a.list) {
      ++lv.next_positional;
      while (lv.next_positional < c.args.size() && !c.args[lv.next_positional].positional()) ++lv.next_positional;
    }
    return std::nullopt;
  }

  // `help [COMMAND]...`: the help of the named (nested) subcommand.
  std::optional<ParseExit> help_subcommand() {
    // A copy, so path_ stays as it was while names are resolved. An unknown name is reported with
    // the usage of the last command found.
    std::vector<const CommandSpec*> target = path_;
    // The first increment steps past the word "help". The rest of the line is read as command
    // names, options included, so `help --verbose` is an unrecognized subcommand. With no names,
    // the current group's own help is shown.
    for (++pos_; pos_ < argv_.size(); ++pos_) {
      std::string_view name = argv_[pos_];
      const CommandSpec* found = nullptr;
      for (const CommandSpec& sub : target.back()->subcommands)
        if (sub.name == name) found = &sub;
      if (!found) {
        return ParseExit{2, {}, error_text(::fmt::format("unrecognized subcommand '{}'", name), target, bin_)};
      }
      target.push_back(found);
    }
    return ParseExit{0, render_help(target, bin_, true), {}};
  }

  // Returns nothing when the line is complete and valid. The order of the tests matters: the
  // trailing list first, then `--`, positionals, long options and short clusters.
  std::optional<ParseExit> match() {
    bool dashdash = false;
    for (pos_ = 1; pos_ < argv_.size(); ++pos_) {
      std::string_view arg = argv_[pos_];
      // Ahead of the `--` test, so a `--` inside a trailing list is kept as an entry.
      if (trailing_) {
        if (auto e = positional(arg)) return e;
        continue;
      }
      // Only the first `--` is a separator; a second one is an ordinary positional.
      if (!dashdash && arg == "--") {
        dashdash = true;
        continue;
      }
      // The length test makes a lone "-" and an empty argument positionals, and lets the code
      // below read arg[1].
      if (dashdash || arg.size() < 2 || arg[0] != '-') {
        // After `--` a word can't select a subcommand; it is refused while the current level is
        // still a group.
        if (dashdash && !path_.back()->subcommands.empty())
          return usage_error(::fmt::format("unexpected argument '{}' found", arg));
        if (auto e = positional(arg)) return e;
        continue;
      }
      if (arg.starts_with("--")) {
        std::string_view name = arg.substr(2);
        std::optional<std::string_view> value;
        // Split at the first '=', so `--name=a=b` gives the name "name" and the value "a=b".
        if (auto eq = name.find('='); eq != std::string_view::npos) {
          value = name.substr(eq + 1);
          name = name.substr(0, eq);
        }
        // Handled before the lookup and returned at once, so help works even when required
        // arguments are absent. Errors in earlier arguments still come first.
        if (name == "help") return help(true);
        if (name == "version" && path_.size() == 1) return version();
        auto [spec, index] = find_option(name, 0);
        if (!spec) return usage_error(::fmt::format("unexpected argument '--{}' found", name));
        if (!spec->takes_value() && value)
          return usage_error(::fmt::format("unexpected value '{}' for '--{}' found; no more were expected", *value, name));
        // The next argument is taken as the value even if it begins with '-'. The increment of
        // pos_ keeps the loop from reading it again.
        if (spec->takes_value() && !value && pos_ + 1 < argv_.size()) value = std::string_view(argv_[++pos_]);
        if (auto e = set_option(*spec, index, value, arg)) return e;
        continue;
      }
      // A cluster of short options: -vv, -p8080, -p 8080.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const char c = arg[k];
        if (c == 'h') return help(false);
        if (c == 'V' && path_.size() == 1) return version();
        auto [spec, index] = find_option({}, c);
        if (!spec) {
          std::string shown = support::is_valid_utf8(arg.substr(k)) ? std::string(1, c) : std::string("\xEF\xBF\xBD");
          return usage_error(::fmt::format("unexpected argument '-{}' found", shown));
        }
        std::optional<std::string_view> value;
        if (spec->takes_value()) {
          if (k + 1 < arg.size()) {
            value = arg.substr(k + 1);
            // A single '=' is dropped, so `-p=8080` and `-p8080` give the same value.
            if (value->starts_with('=')) value = value->substr(1);
          } else if (pos_ + 1 < argv_.size()) {
            value = std::string_view(argv_[++pos_]);
          }
          if (auto e = set_option(*spec, index, value, arg)) return e;
          // The value has used up the rest of the cluster: in `-vp8080` the letters v and p are
          // read as options, and the digits must not be.
          break;
        }
        if (auto e = set_option(*spec, index, value, arg)) return e;
      }
    }
    // Missing pieces: a group without its subcommand, a required positional.
    const CommandSpec& last = *path_.back();
    // The help goes into the error field with status 2. The root is exempt: a bare call passes and
    // gives a Cli with no command filled in.
    if (!last.subcommands.empty() && path_.size() > 1) return ParseExit{2, {}, render_help(path_, bin_, false)};
    // Only the deepest level is checked for required arguments; one on a parent group would not be
    // noticed here.
    const Level& lv = levels_.back();
    std::string missing;
    for (std::size_t i = 0; i < last.args.size(); ++i)
      if (last.args[i].required && !lv.present[i]) missing += ::fmt::format("\n  {}", arg_display(last.args[i]));
    if (!missing.empty())
      return usage_error(::fmt::format("the following required arguments were not provided:{}", missing));
    return std::nullopt;
  }

  // Prints the root command's name rather than bin_, so a renamed or linked executable reports the
  // same text.
  std::optional<ParseExit> version() const {
    return ParseExit{0, ::fmt::format("{} {}\n", root_command().name, kVersionText), {}};
  }

  // Readers by argument id at one level.
  int index_of(const Level& lv, std::string_view id) const {
    // The ids must match the definition exactly. An unknown one is no error: the readers below
    // turn -1 into an absent value, an unset flag or an empty list.
    for (std::size_t i = 0; i < lv.cmd->args.size(); ++i)
      if (lv.cmd->args[i].id == id) return static_cast<int>(i);
    return -1;
  }
  // The last value given wins, then the definition's default, then nothing. A value given as an
  // empty string still counts and suppresses the default.
  std::optional<std::string> opt(const Level& lv, std::string_view id) const {
    int i = index_of(lv, id);
    if (i < 0) return std::nullopt;
    if (!lv.values[i].empty()) return lv.values[i].back();
    if (!lv.cmd->args[i].default_text.empty()) return std::string(lv.cmd->args[i].default_text);
    return std::nullopt;
  }
  std::string text(const Level& lv, std::string_view id) const { return opt(lv, id).value_or(std::string{}); }
  bool flag_set(const Level& lv, std::string_view id) const {
    int i = index_of(lv, id);
    return i >= 0 && lv.present[i];
  }
  // Unlike opt(), this ignores any default text.
  std::vector<std::string> list(const Level& lv, std::string_view id) const {
    int i = index_of(lv, id);
    return i < 0 ? std::vector<std::string>{} : lv.values[i];
  }
  // Does no error reporting, as user input has passed check_value. Empty text, which is what an
  // argument with neither value nor default gives, leaves n at 0.
  static std::uint64_t number(const std::string& s) {
    std::uint64_t n = 0;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
  }
  std::optional<Path> opt_path(const Level& lv, std::string_view id) const {
    auto v = opt(lv, id);
    return v ? std::optional<Path>(Path(*v)) : std::nullopt;
  }

  // Used for both daemon and playground, so each must declare these four ids; a bound missing from
  // the definition would read as 0.
  RunBounds bounds(const Level& lv) const {
    return RunBounds{number(text(lv, "time_limit")), number(text(lv, "memory_limit")), number(text(lv, "budget")),
                     number(text(lv, "max_runs"))};
  }

  // Level 0 is the root, 1 the subcommand and 2 the nested one. A subcommand without a branch here
  // would parse but leave cli.command at its default, so a new one in the definition needs a
  // branch too.
  Cli convert() const {
    Cli cli;
    cli.verbose = verbose_;
    cli.no_color = no_color_;
    if (levels_.size() < 2) return cli;
    const Level& s = levels_[1];
    const std::string_view name = s.cmd->name;
    const Level* n = levels_.size() > 2 ? &levels_[2] : nullptr;
    const std::string_view nested = n ? n->cmd->name : std::string_view{};
    if (name == "run") {
      auto args = list(s, "args");
      cli.command = RunCmd{Path(text(s, "file")), flag_set(s, "dry_run"), std::move(args)};
    } else if (name == "guard") {
      cli.command = GuardCmd{Path(text(s, "file")), flag_set(s, "json")};
    } else if (name == "config") {
      // The starting value stands for any nested name not tested below. Reading *n is possible
      // because match() refuses a group whose subcommand is missing; the other groups rely on the
      // same rule.
      ConfigAction a = ConfigShowSummary{};
      if (nested == "validate") a = ConfigValidate{};
      if (nested == "show") a = ConfigShow{text(*n, "name")};
      if (nested == "init") a = ConfigInit{text(*n, "name")};
      cli.command = ConfigCmd{std::move(a)};
    } else if (name == "fmt") {
      std::vector<Path> paths;
      for (auto& p : list(s, "paths")) paths.emplace_back(p);
      cli.command = FmtCmd{std::move(paths), flag_set(s, "check"), flag_set(s, "stdout")};
    } else if (name == "test") {
      cli.command = TestCmd{Path(text(s, "file")), opt(s, "filter")};
    } else if (name == "init") {
      cli.command = InitCmd{opt(s, "name"), flag_set(s, "lib")};
    } else if (name == "pkg") {
      PkgAction a = PkgList{};
      if (nested == "init") a = PkgInit{text(*n, "name")};
      if (nested == "install") a = PkgInstall{text(*n, "package")};
      if (nested == "add") a = PkgAdd{text(*n, "package")};
      if (nested == "remove") a = PkgRemove{text(*n, "package")};
      if (nested == "update") a = PkgUpdate{};
      if (nested == "publish") a = PkgPublish{};
      cli.command = PkgCmd{std::move(a)};
    } else if (name == "doc") {
      // The nested name is not looked at, here or under "export": a second subcommand in either
      // group would need a test.
      cli.command = DocCmd{DocGen{Path(text(*n, "output"))}};
    } else if (name == "export") {
      cli.command = ExportCmd{ExportEvidence{text(*n, "format"), opt_path(*n, "output")}};
    } else if (name == "rust") {
      cli.command = RustCmd{Path(text(s, "file")), opt_path(s, "output")};
    } else if (name == "lsp") {
      cli.command = LspCmd{};
    } else if (name == "daemon") {
      cli.command = DaemonCmd{static_cast<std::uint16_t>(number(text(s, "port"))), Path(text(s, "playbooks_dir")),
                              number(text(s, "reload_interval")), text(s, "host"), bounds(s),
                              number(text(s, "client_runs"))};
    } else if (name == "veltrix-dev") {
      cli.command = VeltrixDevCmd{static_cast<std::uint16_t>(number(text(s, "port"))), text(s, "host")};
    } else if (name == "nerith") {
      // Built before the nested name is known. For the other two subcommands "prompt" isn't among
      // their arguments, so text() gives an empty string and the value is replaced.
      NerithAction a = NerithMockQuery{text(*n, "prompt")};
      if (nested == "analyze")
        a = NerithAnalyze{text(*n, "text"), text(*n, "severity"), text(*n, "id"), flag_set(*n, "execute")};
      if (nested == "extract-iocs") a = NerithExtractIocs{text(*n, "text")};
      cli.command = NerithCmd{std::move(a)};
    } else if (name == "playground") {
      cli.command = PlaygroundCmd{static_cast<std::uint16_t>(number(text(s, "port"))), text(s, "host"), bounds(s)};
    } else if (name == "ycf") {
      cli.command = YcfCmd{Path(text(s, "file")), flag_set(s, "html"), opt_path(s, "output")};
    } else if (name == "quiltar") {
      cli.command = QuiltarCmd{Path(text(s, "file")), text(s, "title"), Path(text(s, "output"))};
    }
    return cli;
  }

  // A view of the caller's strings, which must live until run() returns.
  std::span<const std::string> argv_;
  std::string bin_{"qorv"};
  std::vector<const CommandSpec*> path_;
  std::vector<Level> levels_;
  // A member rather than a loop variable because help_subcommand also advances it. It starts at 1
  // to skip the program name.
  std::size_t pos_ = 1;
  bool trailing_ = false;
  std::uint8_t verbose_ = 0;
  bool no_color_ = false;
};

// Width is counted in UTF-8 characters, not bytes, so non-ASCII text still lines up. With "-h,
// --help" (10) and "-V, --version" (13), the first gets 3 spaces of padding and both descriptions
// start after column 17. Rows without a description get no trailing spaces.
void append_rows(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows) {
  std::size_t width = 0;
  for (auto& [left, _] : rows) width = std::max(width, support::utf8_length(left));
  for (auto& [left, right] : rows) {
    if (right.empty()) {
      out += ::fmt::format("  {}\n", left);
    } else {
      out += ::fmt::format("  {}{}  {}\n", left, std::string(width - support::utf8_length(left), ' '), right);
    }
  }
}

std::pair<std::string, std::string> option_row(const ArgSpec& a) {
  // Four spaces are as wide as "-x, ", which keeps the long names in one column whether or not
  // there is a letter.
  std::string left = a.short_name ? ::fmt::format("-{}, ", a.short_name) : std::string("    ");
  left += ::fmt::format("--{}", a.long_name);
  if (a.takes_value()) left += ::fmt::format(" <{}>", a.value_name);
  if (a.kind == ValueKind::Count) left += "...";
  std::string right{a.help};
  if (!a.default_text.empty()) right += ::fmt::format("{}[default: {}]", right.empty() ? "" : " ", a.default_text);
  return {left, right};
}

}  // namespace

std::string render_help(std::span<const CommandSpec* const> path, std::string_view bin, bool long_help) {
  const CommandSpec& c = *path.back();
  // The long text is optional; without one, `--help` and `-h` print the same page.
  std::string out{long_help && !c.long_about.empty() ? c.long_about : c.about};
  out += ::fmt::format("\n\nUsage: {}\n", usage_line(path, bin));
  if (!c.subcommands.empty()) {
    out += "\nCommands:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CommandSpec& sub : c.subcommands) rows.emplace_back(sub.name, sub.about);
    // Added by hand since positional() handles "help" itself and the definition has no entry for
    // it. The help and version rows below are added for the same reason.
    rows.emplace_back("help", "Print this message or the help of the given subcommand(s)");
    append_rows(out, rows);
  }
  std::vector<std::pair<std::string, std::string>> positionals, options;
  for (const ArgSpec& a : c.args) {
    if (a.positional())
      positionals.emplace_back(arg_display(a), std::string(a.help));
    else
      options.push_back(option_row(a));
  }
  for (const ArgSpec& a : global_args()) options.push_back(option_row(a));
  options.emplace_back("-h, --help", "Print help");
  // Shown only at the root because match() recognises the version options only there.
  if (path.size() == 1) options.emplace_back("-V, --version", "Print version");
  if (!positionals.empty()) {
    out += "\nArguments:\n";
    append_rows(out, positionals);
  }
  out += "\nOptions:\n";
  append_rows(out, options);
  return out;
}

// Expects the program name in argv[0]; parsing starts at the argument after it. Nothing is printed
// or exited here: the caller gets either the Cli or a ParseExit with the status and text to act
// on.
std::variant<Cli, ParseExit> parse_command_line(std::span<const std::string> argv) {
  return ArgParser(argv).run();
}

}  // namespace qorv::cli
