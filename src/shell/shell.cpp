/*
 * Runs the interactive session: a loop reads a line, the session gathers lines until they form a
 * whole input, then treats it as a colon command or as code. Code is stored in the session state
 * first and then checked or run as part of the stored program; if that fails, the entry is taken
 * out again, so the state keeps only entries that passed. Evidence from runs collects in the
 * state's log, which the listing and export commands read. A stop signal other than Ctrl+C that
 * ends a run is remembered and shapes the exit code.
 */
#include "shell/shell.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "frontend/frontend.h"
#include "shell/input.h"
#include "shell/trim.h"
#include "shell/texts.h"
#include "support/json_text.h"
#include "support/terminal_safe.h"
#include "support/utf8.h"
#include "support/whole_file.h"

namespace qorv::shell {

namespace {

// The result is a view that starts where the argument does, so callers can use its length as the
// offset of the rest. That needs an argument already trimmed at the front.
std::string_view first_word(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && !is_space(s[n])) ++n;
  return s.substr(0, n);
}

// A whole regular file; a FIFO, a device or a directory fails at once
// instead of blocking the shell. The error is the system's text, or the
// playbook bound's.
std::expected<std::string, std::string> read_text_file(const std::string& path) {
  auto text = support::read_playbook_file(path);
  // Only the size bound brings a text of its own; other failures carry just an errno value, which
  // strerror turns into words.
  if (!text && text.error().code == EFBIG) return std::unexpected(std::move(text.error().text));
  if (!text) return std::unexpected(std::string(std::strerror(text.error().code)));
  if (!support::is_valid_utf8(*text)) return std::unexpected(std::string("the file is not valid UTF-8"));
  return std::move(*text);
}

}  // namespace

// The style reads the member settings_, since the parameter has been moved from by then. Members
// are initialised in the order the class declares them, so settings_ has to stay declared before
// style_.
Session::Session(Settings settings, Io io) : settings_(std::move(settings)), io_(std::move(io)), style_(settings_.color) {}

std::string Session::prompt() const {
  return continuation_ ? style_.dim("....  ") : style_.paint("qorv> ", Ink::Cyan, true);
}

// Pending text is there only while an input is being continued. Dropping it must also reset the
// flag, or the next prompt would still show the continuation dots. Lines already added to the
// history stay there.
void Session::interrupt() {
  if (!pending_.empty()) {
    pending_.clear();
    continuation_ = false;
    io_.out(style_.dim("^C  (input cancelled)") + "\n");
  } else {
    io_.out(style_.dim("(Type :quit or press Ctrl+D to exit)") + "\n");
  }
}

// Each non-blank line enters the history as typed, before the input is complete, so a block can be
// recalled line by line. Lines are joined with a line break because the continuation rule looks at
// the first and last word of each line. Commands pass the same rule: ":ast" with an open brace
// waits for the closing one.
Session::Next Session::feed(const std::string& line, LineReader& reader) {
  if (!trim(line).empty()) reader.add_history(line);
  if (!pending_.empty()) pending_ += '\n';
  pending_ += line;
  if (needs_more_input(pending_)) {
    continuation_ = true;
    return Next::Read;
  }
  continuation_ = false;
  // Copied before pending_ is cleared, since the trimmed view may point into it.
  const std::string text(trim(pending_));
  pending_.clear();
  if (text.empty()) return Next::Read;
  if (text.front() == ':') return command(text);
  handle_code(text);
  return stop_signal_ ? Next::End : Next::Read;
}

// Only the quit words return End; a wrong argument or an unknown command prints an error and the
// session goes on.
Session::Next Session::command(std::string_view input) {
  const std::string_view word = first_word(input);
  const std::string_view arg = trim(input.substr(word.size()));
  const std::string error = style_.paint("error:", Ink::Red, true);
  if (word == ":help" || word == ":h") {
    io_.out(help_text(style_));
  } else if (word == ":quit" || word == ":exit" || word == ":q") {
    io_.out(style_.paint("Goodbye!", Ink::Cyan) + "\n");
    return Next::End;
  } else if (word == ":clear") {
    state_.clear();
    io_.out(style_.paint("State cleared.", Ink::Green) + "\n");
  } else if (word == ":evidence") {
    if (state_.evidence_log.empty()) {
      io_.out(style_.dim("No evidence recorded yet.") + "\n");
    } else {
      std::string text = fmt::format("\n{} {} record(s):\n", style_.paint("Evidence", Ink::Cyan, true),
                                     state_.evidence_log.size());
      for (std::size_t i = 0; i < state_.evidence_log.size(); ++i) {
        const auto& e = state_.evidence_log[i];
        text += fmt::format("  [{:>3}] {}  {}\n", i, color_tag(e.tag, style_), support::terminal_safe(e.detail));
      }
      text += '\n';
      io_.out(text);
    }
  } else if (word == ":export") {
    const std::string_view format = arg.empty() ? std::string_view("json") : first_word(arg);
    if (format != "json") {
      io_.err(fmt::format("{} only 'json' format is supported in the REPL\n", error));
    } else if (state_.evidence_log.empty()) {
      // An empty log still prints a valid JSON array.
      io_.out("[]\n");
    } else {
      std::string json = "[\n";
      for (std::size_t i = 0; i < state_.evidence_log.size(); ++i) {
        const auto& e = state_.evidence_log[i];
        json += "  {\n    \"detail\": ";
        support::append_json_string(json, e.detail);
        json += ",\n    \"tag\": ";
        support::append_json_string(json, e.tag);
        // A comma follows each entry but the last: with two entries, i = 0 gives 1 < 2 and a
        // comma, i = 1 gives 2 < 2 and none.
        json += i + 1 < state_.evidence_log.size() ? "\n  },\n" : "\n  }\n";
      }
      json += "]\n";
      io_.out(json);
    }
  } else if (word == ":load") {
    if (arg.empty())
      io_.err(fmt::format("{} usage: :load <file.qorv>\n", error));
    else
      load_file(arg);
  } else if (word == ":ast") {
    if (arg.empty())
      io_.err(fmt::format("{} usage: :ast <statement or expression>\n", error));
    else
      show_ast(arg, style_, io_);
  } else if (word == ":tokens") {
    if (arg.empty())
      io_.err(fmt::format("{} usage: :tokens <statement or expression>\n", error));
    else
      show_tokens(arg, style_, io_);
  } else if (word == ":version" || word == ":ver") {
    io_.out(settings_.version_line + "\n");
  } else {
    io_.err(fmt::format("{} unknown command '{}' \u2014 type :help for a list\n", error, support::terminal_safe(word)));
  }
  return Next::Read;
}

// The stored program with `added` new definitions at its end still passes
// every stage before the guard; otherwise they are taken out again.
bool Session::definitions_fit(std::size_t added) {
  auto fits = check_source(state_.build_source(), settings_.rules);
  if (fits) return true;
  // Counts from the end, so the caller must have appended exactly `added` entries and nothing
  // after them. They go together, even if only one of them is at fault.
  state_.definitions.resize(state_.definitions.size() - added);
  print_exec_error(fits.error(), style_, io_);
  return false;
}

// The first word picks the path. A check is kept as a definition and also run at once, a define,
// intent or record is only checked and kept, and whatever is left is a statement that runs.
// Entries are stored before they are run because exec_entry takes the one stored last.
void Session::handle_code(std::string_view input) {
  const std::string_view word = first_word(input);
  if (word == "ver" || word == "version") {
    io_.out(settings_.version_line + "\n");
  } else if (word == "check") {
    state_.definitions.emplace_back(input);
    evaluate(false);
  } else if (word == "define" || word == "intent" || word == "record") {
    const std::string error = style_.paint("error:", Ink::Red, true);
    // Parsed alone first, so a syntax error is reported against the typed text and the state is
    // not touched.
    if (auto program = frontend::parse(input); !program) {
      io_.err(fmt::format("{} {}\n", error, frontend::report(program.error())));
      return;
    }
    state_.definitions.emplace_back(input);
    if (!definitions_fit(1)) return;
    const std::string_view rest = trim(input.substr(word.size()));
    // The name ends at white space only, so "define f(x) do" is confirmed as `f(x)`.
    const std::string_view name = rest.empty() ? std::string_view("?") : first_word(rest);
    io_.out(fmt::format("  {} {} `{}`\n", style_.paint("\u2713", Ink::Green), word,
                        style_.paint(support::terminal_safe(name), Ink::Cyan, true)));
  } else {
    state_.statements.emplace_back(input);
    evaluate(true);
  }
}

// Checks the stored program with the entry just added and runs the entry
// once; a failure takes the entry out again.
void Session::evaluate(bool statement) {
  // The flag must name the list the caller has just appended to, because a failure pops the last
  // entry of that same list.
  auto run = exec_entry(state_, statement, settings_.rules, style_, io_);
  if (!run) {
    if (statement)
      state_.statements.pop_back();
    else
      state_.definitions.pop_back();
    // The entry is taken back, but what it did before the error stays on record.
    if (run.error().done) show_output(*run.error().done, state_, style_, io_);
    print_exec_error(run.error(), style_, io_);
    // Ctrl+C gives up this run only. Another signal, such as SIGTERM, is kept for feed to end the
    // session and for run_repl to turn into the exit code.
    if (run.error().signal != 0 && run.error().signal != SIGINT) stop_signal_ = run.error().signal;
    return;
  }
  show_output(*run, state_, style_, io_);
}

// Runs the file by itself, without the definitions stored so far, and only after a successful run
// adopts its definitions. A file that fails adds none, though evidence it produced before a
// runtime error is still shown.
void Session::load_file(std::string_view path) {
  const std::string error = style_.paint("error:", Ink::Red, true);
  const std::string file(path);
  auto text = read_text_file(file);
  if (!text) {
    io_.err(fmt::format("{} cannot read '{}': {}\n", error, support::terminal_safe(path), text.error()));
    return;
  }
  io_.out(fmt::format("{} {}\n", style_.paint("Loading", Ink::Cyan, true), support::terminal_safe(path)));
  auto run = exec_source(*text, settings_.rules, style_, io_);
  if (!run) {
    if (run.error().done) show_output(*run.error().done, state_, style_, io_);
    print_exec_error(run.error(), style_, io_);
    if (run.error().signal != 0 && run.error().signal != SIGINT) stop_signal_ = run.error().signal;
    return;
  }
  const vm::VmOutput& out = *run;
  std::string listing;
  for (const auto& e : out.evidence) {
    listing += fmt::format("  {} {}\n", color_tag(e.tag, style_), style_.dim(support::terminal_safe(e.detail)));
    // Logged here because this path prints its own listing with a closing summary instead of
    // calling show_output.
    state_.evidence_log.push_back(EvidenceLine{std::string(e.tag), std::string(e.detail)});
  }
  for (const auto& [module, actions] : out.actions)
    for (const auto& a : actions) listing += action_line(module, a, style_);
  listing += fmt::format("  {} {} record(s), chain length {}\n", style_.paint("\u2713", Ink::Green, true),
                         out.evidence.size(), out.chain_len);
  io_.out(listing);

  // Each function, intent and record is kept as its own source text, so later
  // input meets the same parameters, bodies and limits the file declared.
  auto program = frontend::parse(*text);
  // The run hands back no syntax tree, so the text is parsed a second time to find where each
  // definition lies.
  if (!program) return;
  std::size_t added = 0;
  for (const auto& item : program->items) {
    // Stays null for other kinds of item, which are skipped: they ran with the file and are not
    // stored for later inputs.
    const ast::Span* span = nullptr;
    if (const auto* f = std::get_if<ast::FunctionDef>(&item)) span = &f->span;
    if (const auto* i = std::get_if<ast::IntentDecl>(&item)) span = &i->span;
    if (const auto* r = std::get_if<ast::RecordDef>(&item)) span = &r->span;
    // With start <= end <= size the substr below can neither throw nor wrap its length. The end is
    // exclusive: a span from 10 to 25 yields 15 bytes.
    if (!span || span->end > text->size() || span->start > span->end) continue;
    std::string source = text->substr(span->start, span->end - span->start);
    // Compares the exact text, so loading an unchanged file twice stores nothing new. A definition
    // that differs in a single byte is appended, and the check at the end decides whether it fits.
    if (std::find(state_.definitions.begin(), state_.definitions.end(), source) != state_.definitions.end()) continue;
    state_.definitions.push_back(std::move(source));
    ++added;
  }
  // The count covers only entries really appended, since a failed check cuts that many off the
  // end. The evidence logged above stays either way.
  if (added > 0) definitions_fit(added);
}

std::filesystem::path history_path(const std::filesystem::path& home) { return home / ".qorv_history"; }

std::optional<std::filesystem::path> home_dir() {
  // HOME wins; a variable that is unset or not valid UTF-8 passes the choice to the next one.
  for (const char* name : {"HOME", "USERPROFILE"})
    if (const char* v = std::getenv(name); v && support::is_valid_utf8(v)) return std::filesystem::path(v);
  return std::nullopt;
}

std::expected<int, std::string> run_repl(Settings settings, const Io& io, const ReaderFactory& make_reader) {
  const Style style(settings.color);
  io.out(banner(settings.plain_banner, style));
  auto reader = make_reader();
  if (!reader) return std::unexpected("failed to initialise readline: " + reader.error());
  std::optional<std::filesystem::path> history;
  // Must come before settings is moved into the session below. Without a home directory history is
  // neither loaded nor saved.
  if (settings.home) {
    history = history_path(*settings.home);
    (*reader)->load_history(*history);
  }
  Session session(std::move(settings), io);
  io.out(style.dim("Type :help for commands, :quit to exit.") + "\n\n");
  for (;;) {
    // An empty std::function throws when called, so the hook may be left unset.
    if (io.flush) io.flush();
    ReadResult read = (*reader)->read_line(session.prompt());
    if (std::holds_alternative<Interrupted>(read)) {
      session.interrupt();
      continue;
    }
    if (std::holds_alternative<EndOfInput>(read)) {
      io.out("\n" + style.paint("Goodbye!", Ink::Cyan) + "\n");
      break;
    }
    // A failed read ends the loop but is not returned as an error: the history is still saved, and
    // the exit code is 0 unless a stop signal was recorded.
    if (const auto* failure = std::get_if<ReadFailure>(&read)) {
      io.err(fmt::format("{} {}\n", style.paint("REPL error:", Ink::Red, true), failure->text));
      break;
    }
    if (session.feed(std::get<std::string>(read), **reader) == Session::Next::End) break;
  }
  if (history) (*reader)->save_history(*history);
  // The shell convention for death by signal: SIGTERM, number 15, gives 143.
  return session.stop_signal() ? 128 + session.stop_signal() : 0;
}

}  // namespace qorv::shell
