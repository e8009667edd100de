// Times `qorv lsp` as an editor sees it: requests written to its standard
// input, answers read from its standard output, on a generated playbook.
// Usage: bench_lsp QORV_BINARY [LINES | SIZEmb] [ROUNDS]
// (a size such as 50mb makes a playbook of about that many megabytes)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// posix_spawn takes the environment as an argument; passing this one gives the server the
// benchmark's own.
extern char** environ;

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Runs the server as a child process and talks to it over two pipes. Calls are blocking and
// strictly in turn: a message is written whole, then the next one is read in the order the server
// sent it, with no matching of ids.
class Server {
 public:
  explicit Server(const std::string& bin) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited in[1],
    // it would hold its own input open and never see the end of file that the destructor relies
    // on. The copies made by dup2 on 0 and 1 do not carry the flag, so they survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string a0 = "qorv", a1 = "lsp";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    if (::posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  pid_t pid() const { return pid_; }
  // The order matters: closing the input first gives the server an end of file to stop on, waitpid
  // then blocks until it has exited, and its output stays open until then so that late writes
  // still have a reader.
  ~Server() {
    ::close(in_);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }
  void send(const Json& j) { send_body(j.dump()); }
  // A body made beforehand: the client's own JSON work stays out of a timing.
  void send_body(const std::string& body) {
    // Content-Length counts bytes, which is what size() gives, so the emoji and accents of the
    // playbook need no special care.
    const std::string msg = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // A pipe may take only part of a large message at once, so the loop goes on from where the
    // last write stopped.
    for (std::size_t done = 0; done < msg.size();) {
      const ssize_t n = ::write(in_, msg.data() + done, msg.size() - done);
      if (n <= 0) throw std::runtime_error("write");
      done += static_cast<std::size_t>(n);
    }
  }
  Json next() { return Json::parse(next_body()); }
  std::string next_body() {
    while (true) {
      const auto head = buf_.find("\r\n\r\n");
      if (head != std::string::npos) {
        // The length starts at offset 16, just after "Content-Length: ", so that must be the first
        // and only header. With "Content-Length: 120" the blank line is found at 19 and the three
        // characters from 16 give 120; the message is complete once 19 + 4 + 120 = 143 bytes are
        // in.
        const std::size_t len = std::stoul(buf_.substr(16, head - 16));
        if (buf_.size() >= head + 4 + len) {
          std::string body = buf_.substr(head + 4, len);
          // Removes just this message; bytes of a following one stay for the next call.
          buf_.erase(0, head + 4 + len);
          return body;
        }
      }
      char chunk[1 << 16];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the server closed its output");
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buf_;
};

// A playbook of `lines` lines in blocks of 20, with emoji markers, comments,
// interpolation and one kinetic action outside `do` per block.
std::string playbook(int lines) {
  std::string s;
  int n = 0, block = 0;
  // Each pass must add exactly 20 lines, or the positions main() computes will miss. 45 lines give
  // two blocks and five lines of padding.
  while (n + 20 <= lines) {
    const std::string b = std::to_string(block++);
    s += "-- \xF0\x9F\x9B\xA1\xEF\xB8\x8F \xC3\xA9tape de confinement " + b + "\n";
    s += "check contain_" + b + "\n";
    s += "  set threshold_" + b + " = 10\n";
    s += "  keep attacker_" + b + " = \"203.0.113." + std::to_string(block % 250) + "\"\n";
    s += "  set hits = 12\n";
    s += "  set score = hits * 3 + 4\n";
    s += "  when hits > threshold_" + b + "\n";
    s += "    do\n";
    s += "      firewall block attacker_" + b + "\n";
    s += "      edr isolate \"host-" + b + "\"\n";
    s += "    end\n";
    s += "    alert critical \"Blocked {attacker_" + b + "} after {hits} hits, score {score}\"\n";
    s += "  end\n";
    s += "  \xF0\x9F\x9B\xA1\xEF\xB8\x8F firewall block \"198.51.100." + std::to_string(block % 250) + "\"\n";
    s += "  each h in [\"a\", \"b\", \"c\"]\n";
    s += "    alert low \"checked {h}\"\n";
    s += "  end\n";
    s += "  notify slack channel \"#soc\" message \"done " + b + "\"\n";
    s += "  evidence \"step " + b + " complete\"\n";
    s += "end\n";
    n += 20;
  }
  while (n++ < lines) s += "-- padding\n";
  return s;
}

struct Stat {
  std::string name;
  std::vector<double> ms;
};

void report(Stat& s) {
  std::sort(s.ms.begin(), s.ms.end());
  // The index is rounded down: with 50 runs the median is element 24 and p95 element 46 of the
  // sorted times. At least one run is needed, as size() - 1 would wrap on an empty list.
  const auto at = [&](double q) { return s.ms[static_cast<std::size_t>(q * (s.ms.size() - 1))]; };
  std::printf("%-22s median %7.2f ms   p95 %7.2f ms   max %7.2f ms   (%zu runs)\n", s.name.c_str(), at(0.5), at(0.95),
              s.ms.back(), s.ms.size());
}

// The server's peak resident size so far, in MiB (VmHWM).
double peak_rss_mib(pid_t pid) {
  // The entry is there only while the process lives, so this has to be called before the server is
  // shut down.
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  double kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
  std::fclose(f);
  return kib / 1024;
}

double since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_lsp QORV_BINARY [LINES] [ROUNDS]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  int lines = 5000;
  if (argc > 2) {
    const std::string a = argv[2];
    if (a.ends_with("mb")) {
      const double want = std::stod(a.substr(0, a.size() - 2)) * 1e6;
      // Scales from the average line length of a 2000-line sample: if that took 80,000 bytes, 1mb
      // would give 25,000 lines. Rounding down to a multiple of 20 makes the document end with a
      // whole block.
      lines = static_cast<int>(want / static_cast<double>(playbook(2000).size()) * 2000) / 20 * 20;
    } else {
      lines = std::stoi(a);
    }
  }
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 50;
  const std::string text = playbook(lines);
  const std::string uri = "file:///bench/playbook.qorv";
  Server srv(argv[1]);
  srv.send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"capabilities", Json::object()}}}});
  srv.next();
  srv.send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}});
  // Takes the one message the server sends after `initialized`; left unread, it would pass for the
  // first diagnostics.
  srv.next();

  // The text after an edit in its first block (the whole text is sent: the
  // server takes full documents).
  std::string edited = text;
  // The replacement has the same 13 characters, so no later position moves. It needs at least one
  // block: with fewer than 20 lines find() returns npos and replace() throws.
  edited.replace(edited.find("set hits = 12"), 13, "set hits = 99");
  Stat open{"diagnostics (open)", {}}, save{"diagnostics (save)", {}}, edit{"edit + save", {}},
      completion{"completion", {}},
      hover{"hover", {}}, definition{"definition", {}}, tokens{"semantic tokens", {}};
  std::size_t findings = 0, token_count = 0;
  int id = 1;
  auto request = [&](Stat& st, const std::string& method, Json params) {
    const auto t = Clock::now();
    srv.send({{"jsonrpc", "2.0"}, {"id", id++}, {"method", method}, {"params", std::move(params)}});
    std::string body = srv.next_body();
    st.ms.push_back(since(t));  // the whole answer is in; parsing it is the client's own work
    return Json::parse(body);
  };
  auto at = [&](int line, int character) {
    return Json{{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
  };
  const std::string open_body =
      Json{{"jsonrpc", "2.0"},
           {"method", "textDocument/didOpen"},
           {"params", {{"textDocument", {{"uri", uri}, {"languageId", "qorv"}, {"version", 1}, {"text", text}}}}}}
          .dump();
  const std::string change_body =
      Json{{"jsonrpc", "2.0"},
           {"method", "textDocument/didChange"},
           {"params",
            {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", Json::array({{{"text", edited}}})}}}}
          .dump();
  for (int r = 0; r < rounds; ++r) {
    auto t = Clock::now();
    // Reopens the document with the original text, which undoes the edit of the previous round.
    srv.send_body(open_body);
    std::string published = srv.next_body();
    open.ms.push_back(since(t));
    findings = Json::parse(published)["params"]["diagnostics"].size();
    t = Clock::now();
    srv.send({{"jsonrpc", "2.0"}, {"method", "textDocument/didSave"}, {"params", {{"textDocument", {{"uri", uri}}}}}});
    srv.next_body();
    save.ms.push_back(since(t));
    // Near the end of the document, where a scan from the start costs most.
    const int line = lines - 20 + 8;  // `firewall block attacker_N` of the last block
    request(completion, "textDocument/completion", at(line, 6));
    request(hover, "textDocument/hover", at(line, 8));
    request(definition, "textDocument/definition", at(line, 24));
    Json tk = request(tokens, "textDocument/semanticTokens/full", Json{{"textDocument", {{"uri", uri}}}});
    // The protocol encodes each semantic token as five integers.
    token_count = tk["result"]["data"].size() / 5;
    t = Clock::now();
    // Only one message is read for the change and the save together, so the time covers both.
    srv.send_body(change_body);
    srv.send({{"jsonrpc", "2.0"}, {"method", "textDocument/didSave"}, {"params", {{"textDocument", {{"uri", uri}}}}}});
    srv.next_body();
    edit.ms.push_back(since(t));
  }
  std::printf("document: %d lines, %zu bytes; %zu diagnostics, %zu semantic tokens\n", lines, text.size(), findings,
              token_count);
  for (Stat* s : {&open, &save, &edit, &completion, &hover, &definition, &tokens}) report(*s);
  std::printf("server peak RSS %.0f MiB (%.1f times the document)\n", peak_rss_mib(srv.pid()),
              peak_rss_mib(srv.pid()) * 1048576.0 / static_cast<double>(text.size()));
  // `shutdown` is a request and its answer is read; `exit` gets none. The destructor then closes
  // the pipes and waits for the process.
  srv.send({{"jsonrpc", "2.0"}, {"id", id++}, {"method", "shutdown"}});
  srv.next();
  srv.send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  return 0;
}
