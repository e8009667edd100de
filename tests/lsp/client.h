#pragma once
// A scripted editor: starts the real `qorv lsp` with pipes for its standard
// streams, writes framed messages (or raw bytes) and reads what it answers.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qorv::lsp::testing {

using Json = nlohmann::ordered_json;

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void raw(std::string_view bytes);  // exactly these bytes
  void send(const Json& message);    // framed
  void request(int id, std::string_view method, Json params = Json::object());
  void notify(std::string_view method, Json params = Json::object());
  void close_input();

  // How long a wait for something that must come may take: a bound for a
  // server that hangs, far above what a loaded machine under sanitizers needs.
  static constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(2);

  // The next message body off the server's output (text as sent), or
  // nothing within the timeout.
  std::optional<std::string> next_body(std::chrono::milliseconds timeout = kPatience);
  std::optional<Json> next(std::chrono::milliseconds timeout = kPatience);
  // Messages until the answer to `id` (notifications before it are kept in
  // `skipped`).
  std::optional<Json> answer(int id, std::vector<Json>* skipped = nullptr);
  // The same, where a missing message is an error (thrown, naming it).
  Json message();
  Json reply(int id);

  // initialize + initialized, discarding the reply and the log message.
  void start();
  void open(std::string_view uri, std::string_view text);

  // Waits for the process; its exit status, or nothing if it does not end.
  std::optional<int> wait(std::chrono::milliseconds timeout = kPatience);
  // Everything written to standard error.
  std::string err();
  // The server's peak resident size so far, in bytes (VmHWM).
  std::size_t peak_resident() const;

 private:
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string buf_;
  std::optional<int> status_;
};

Json pos(unsigned line, unsigned character);
Json at(std::string_view uri, unsigned line, unsigned character);

}  // namespace qorv::lsp::testing
