#include "lsp/server.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "lsp/completion.h"
#include "lsp/diagnostics.h"
#include "lsp/framing.h"
#include "lsp/goto.h"
#include "lsp/hover.h"
#include "lsp/semantic.h"
#include "lsp/text.h"
#include "lsp/uri.h"

namespace qorv::lsp {

namespace {

using Json = nlohmann::ordered_json;

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json position_json(Position p) { return Json{{"line", p.line}, {"character", p.character}}; }
Json range_json(const Range& r) { return Json{{"start", position_json(r.start)}, {"end", position_json(r.end)}}; }

Json diagnostic_json(const Diagnostic& d) {
  Json j;
  j["range"] = range_json(d.range);
  j["severity"] = static_cast<int>(d.severity);
  j["source"] = d.source;
  j["message"] = d.message;
  if (d.data) j["data"] = *d.data;
  return j;
}

Json completion_json(const CompletionItem& c) {
  Json j;
  j["label"] = c.label;
  j["kind"] = static_cast<int>(c.kind);
  if (!c.detail.empty()) j["detail"] = c.detail;
  if (c.insert_text) j["insertText"] = c.label;
  return j;
}

Json initialize_result() {
  Json types = Json::array(), modifiers = Json::array();
  for (auto t : kTokenTypes) types.push_back(t);
  for (auto m : kTokenModifiers) modifiers.push_back(m);
  Json caps;
  caps["textDocumentSync"] = Json{{"openClose", true}, {"change", 1}, {"save", true}};
  caps["hoverProvider"] = true;
  caps["completionProvider"] = Json{{"resolveProvider", false}, {"triggerCharacters", Json::array({".", " "})}};
  caps["definitionProvider"] = true;
  caps["semanticTokensProvider"] =
      Json{{"legend", Json{{"tokenTypes", types}, {"tokenModifiers", modifiers}}}, {"range", false}, {"full", true}};
  Json r;
  r["capabilities"] = std::move(caps);
  r["serverInfo"] = Json{{"name", "qorv-lsp"}, {"version", "0.1.0"}};
  return r;
}

const Json* member(const Json& j, const char* name) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(name);
  return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> uri_of(const Json& params) {
  const Json* doc = member(params, "textDocument");
  const Json* uri = doc ? member(*doc, "uri") : nullptr;
  if (!uri || !uri->is_string()) return std::nullopt;
  return uri->get<std::string>();
}

struct RequestPosition {
  std::uint64_t line = 0;
  std::uint64_t character = 0;
};

std::optional<RequestPosition> position_of(const Json& params) {
  const Json* p = member(params, "position");
  const Json* line = p ? member(*p, "line") : nullptr;
  const Json* character = p ? member(*p, "character") : nullptr;
  if (!line || !character || !line->is_number_unsigned() || !character->is_number_unsigned()) return std::nullopt;
  return RequestPosition{line->get<std::uint64_t>(), character->get<std::uint64_t>()};
}

}  // namespace

struct Server::State {
  enum class Phase { Created, Running, ShutDown, Exited };
  Sink sink;
  Phase phase = Phase::Created;
  bool shutdown_seen = false;
  std::unordered_map<std::string, std::string> documents;  // normalised URI -> text

  void send(const Json& j) { sink(dump(j)); }

  void reply(const Json& id, Json result) {
    Json j;
    j["jsonrpc"] = "2.0";
    j["id"] = id;
    j["result"] = std::move(result);
    send(j);
  }

  // An answer whose result is JSON text already.
  void reply_raw(const Json& id, std::string_view result) {
    sink("{\"jsonrpc\":\"2.0\",\"id\":" + dump(id) + ",\"result\":" + std::string(result) + "}");
  }

  void error(const Json& id, int code, std::string_view message, std::string_view data = {}) {
    Json e;
    e["code"] = code;
    e["message"] = message;
    if (!data.empty()) e["data"] = data;
    Json j;
    j["jsonrpc"] = "2.0";
    j["id"] = id;
    j["error"] = std::move(e);
    send(j);
  }

  void notify(std::string_view method, Json params) {
    Json j;
    j["jsonrpc"] = "2.0";
    j["method"] = method;
    j["params"] = std::move(params);
    send(j);
  }

  void publish(const std::string& uri, std::string_view text) {
    Json list = Json::array();
    for (const auto& d : get_diagnostics(text)) list.push_back(diagnostic_json(d));
    publish_list(uri, std::move(list));
  }
  void publish_list(const std::string& uri, Json list) {
    notify("textDocument/publishDiagnostics", Json{{"uri", uri}, {"diagnostics", std::move(list)}});
  }

  const std::string* document(const Json& params) {
    auto uri = uri_of(params);
    if (!uri) return nullptr;
    auto it = documents.find(normalise_uri(*uri));
    return it == documents.end() ? nullptr : &it->second;
  }

  void on_notification(std::string_view method, const Json& params);
  void on_request(const Json& id, std::string_view method, const Json& params);
  // A query on an open document at a position; null when the document is
  // not open.
  void on_query(const Json& id, std::string_view method, const Json& params);
};

void Server::State::on_notification(std::string_view method, const Json& params) {
  if (method == "exit") {
    phase = Phase::Exited;
    return;
  }
  // Before initialize and after shutdown, notifications are dropped.
  if (phase != Phase::Running) return;
  if (method == "initialized") {
    notify("window/logMessage", Json{{"type", 3}, {"message", "Qorv Language Server ready \U0001F6E1\uFE0F"}});
    return;
  }
  const auto uri = uri_of(params);
  if (!uri) return;
  const std::string key = normalise_uri(*uri);
  if (method == "textDocument/didOpen") {
    const Json* doc = member(params, "textDocument");
    const Json* text = member(*doc, "text");
    if (!text || !text->is_string()) return;
    std::string& stored = documents[key];
    stored = text->get<std::string>();
    publish(*uri, stored);
  } else if (method == "textDocument/didChange") {
    const Json* changes = member(params, "contentChanges");
    if (!changes || !changes->is_array() || changes->empty()) return;
    const Json* text = member(changes->back(), "text");
    if (!text || !text->is_string()) return;
    documents[key] = text->get<std::string>();
  } else if (method == "textDocument/didSave") {
    auto it = documents.find(key);
    if (it != documents.end()) publish(*uri, it->second);
  } else if (method == "textDocument/didClose") {
    documents.erase(key);
    publish_list(*uri, Json::array());
  }
}

void Server::State::on_query(const Json& id, std::string_view method, const Json& params) {
  if (!uri_of(params)) return error(id, kInvalidParams, "Invalid params", "textDocument.uri must be a string");
  const bool tokens = method == "textDocument/semanticTokens/full";
  std::optional<RequestPosition> pos;
  if (!tokens) {
    pos = position_of(params);
    if (!pos) return error(id, kInvalidParams, "Invalid params", "position must hold two unsigned integers");
  }
  const std::string* text = document(params);
  if (!text) return reply(id, nullptr);
  if (tokens) {
    // Five numbers a token, tens of thousands in a large playbook: written
    // straight into the answer rather than built as JSON values first.
    const auto data = compute_tokens(*text);
    std::string result = "{\"data\":[";
    result.reserve(result.size() + data.size() * 4 + 2);
    char num[16];
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (i) result.push_back(',');
      const auto r = std::to_chars(num, num + sizeof num, data[i]);
      result.append(num, r.ptr);
    }
    result += "]}";
    return reply_raw(id, result);
  }

  const Lines lines(*text);
  std::optional<std::size_t> byte;
  if (pos->line < lines.count()) byte = lines.byte_in_line(pos->line, pos->character);
  if (method == "textDocument/completion") {
    Json items = Json::array();
    const std::size_t line = pos->line < lines.count() ? pos->line : lines.count();
    for (const auto& c : get_completions(*text, line, byte.value_or(SIZE_MAX))) items.push_back(completion_json(c));
    return reply(id, std::move(items));
  }
  if (!byte) return reply(id, nullptr);  // beyond the line or the document
  if (method == "textDocument/hover") {
    const auto doc = get_hover(*text, pos->line, *byte);
    if (!doc) return reply(id, nullptr);
    return reply(id, Json{{"contents", Json{{"kind", "markdown"}, {"value", *doc}}}});
  }
  // textDocument/definition
  const auto spot = find_definition(*text, pos->line, *byte);
  if (!spot) return reply(id, nullptr);
  const std::size_t at = lines.start(spot->line);
  const Range r{lines.position_of(at + spot->begin), lines.position_of(at + spot->end)};
  Json loc;
  loc["uri"] = *uri_of(params);
  loc["range"] = range_json(r);
  reply(id, std::move(loc));
}

void Server::State::on_request(const Json& id, std::string_view method, const Json& params) {
  if (phase == Phase::Created) {
    if (method != "initialize") return error(id, kServerNotInitialized, "Server not initialized");
    phase = Phase::Running;
    return reply(id, initialize_result());
  }
  if (phase == Phase::ShutDown) return error(id, kInvalidRequest, "Invalid Request", "the server is shut down");
  if (method == "initialize") return error(id, kInvalidRequest, "Invalid Request", "the server is already initialized");
  if (method == "shutdown") {
    phase = Phase::ShutDown;
    shutdown_seen = true;
    return reply(id, nullptr);
  }
  if (method == "textDocument/completion" || method == "textDocument/hover" ||
      method == "textDocument/definition" || method == "textDocument/semanticTokens/full")
    return on_query(id, method, params);
  error(id, kMethodNotFound, "Method not found");
}

Server::Server(Sink sink) : s_(std::make_unique<State>()) { s_->sink = std::move(sink); }
Server::~Server() = default;

bool Server::exited() const { return s_->phase == State::Phase::Exited; }
int Server::exit_status() const { return s_->phase == State::Phase::Exited && !s_->shutdown_seen ? 1 : 0; }

void Server::framing_error(std::string_view detail) { s_->error(nullptr, kParseError, "Parse error", detail); }

void Server::handle(std::string_view body) {
  if (exited()) return;
  Json msg = Json::parse(body, nullptr, false);
  if (msg.is_discarded()) return s_->error(nullptr, kParseError, "Parse error", "the body is not valid JSON");
  if (!msg.is_object()) return s_->error(nullptr, kInvalidRequest, "Invalid Request", "a message must be an object");
  const Json* id = member(msg, "id");
  const bool id_ok = id && (id->is_number_integer() || id->is_string());
  const Json* method = member(msg, "method");
  const Json* version = member(msg, "jsonrpc");
  if (!version || *version != "2.0")
    return s_->error(id_ok ? *id : Json(nullptr), kInvalidRequest, "Invalid Request", "jsonrpc must be \"2.0\"");
  if (!method) {
    if (id && (member(msg, "result") || member(msg, "error"))) return;  // a response: we ask nothing
    return s_->error(id_ok ? *id : Json(nullptr), kInvalidRequest, "Invalid Request", "method is missing");
  }
  if (!method->is_string() || (id && !id_ok))
    return s_->error(id_ok ? *id : Json(nullptr), kInvalidRequest, "Invalid Request",
                     "method must be a string and id a number or a string");
  static const Json kNoParams = Json::object();
  const Json* params = member(msg, "params");
  const Json& p = params ? *params : kNoParams;
  const std::string name = method->get<std::string>();
  if (id)
    s_->on_request(*id, name, p);
  else
    s_->on_notification(name, p);
}

int serve(int in_fd, int out_fd) {
  bool out_ok = true;
  Server server([&](std::string body) {
    if (!out_ok) return;  // the editor is gone: answers are dropped, reading goes on
    const std::string framed = frame_message(body);
    std::size_t done = 0;
    while (done < framed.size()) {
      const ssize_t n = ::write(out_fd, framed.data() + done, framed.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        out_ok = false;
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  });
  FrameReader reader;
  std::vector<char> buf(64 * 1024);
  while (!server.exited()) {
    const ssize_t n = ::read(in_fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    while (!server.exited()) {
      auto f = reader.next();
      if (!f) break;
      if (f->kind == Frame::Kind::Body)
        server.handle(f->body);
      else
        server.framing_error(f->body);
    }
  }
  return server.exit_status();
}

}  // namespace qorv::lsp
