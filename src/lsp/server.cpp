#include "lsp/server.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include <sys/uio.h>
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
#include "vm/guard_memory.h"

namespace qorv::lsp {

namespace {

using Json = nlohmann::ordered_json;

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;
constexpr int kInternalError = -32603;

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

// An open document: its text and, built once per version, its lines.
struct Document {
  explicit Document(std::string t) : text(std::move(t)), lines(text) {}
  const std::string text;
  const Lines lines;  // views `text`: a Document never moves (held by pointer)
};

// The single diagnostic that says why a document gets no others.
std::string notice_json(std::string_view message) {
  Json d;
  d["range"] = range_json({{0, 0}, {0, 1}});
  d["severity"] = 1;
  d["source"] = "qorv-lsp";
  d["message"] = message;
  return dump(d);
}

}  // namespace

struct Server::State {
  enum class Phase { Created, Running, ShutDown, Exited };
  Sink sink;
  Limits limits;
  Phase phase = Phase::Created;
  bool shutdown_seen = false;
  std::unordered_map<std::string, std::unique_ptr<const Document>> documents;  // normalised URI -> text
  std::size_t held = 0;  // bytes of text in `documents`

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
    std::string out = "{\"jsonrpc\":\"2.0\",\"id\":" + dump(id) + ",\"result\":";
    out.reserve(out.size() + result.size() + 1);
    out.append(result);
    out.push_back('}');
    sink(std::move(out));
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

  // The list is written as text into the message, one finding at a time:
  // a large document can have hundreds of thousands of them.
  void publish(const std::string& uri, const Document& doc) {
    std::string out = diagnostics_head(uri);
    const std::size_t head = out.size();
    try {
      for (const auto& d : get_diagnostics(doc.lines)) {
        out.push_back(out.size() == head ? '[' : ',');
        out += dump(diagnostic_json(d));
      }
      out += out.size() == head ? "[]}}" : "]}}";
    } catch (const std::bad_alloc&) {
      out = diagnostics_head(uri) + "[" +
            notice_json("the document is not analysed: its analysis needs more than " +
                        std::to_string(limits.work >> 20) + " MiB of memory") +
            "]}}";
    }
    sink(std::move(out));
  }
  static std::string diagnostics_head(const std::string& uri) {
    return R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":)" + dump(uri) +
           R"(,"diagnostics":)";
  }
  void publish_list(const std::string& uri, std::string_view list) {
    std::string out = diagnostics_head(uri);
    out.append(list);
    out += "}}";
    sink(std::move(out));
  }

  void forget(const std::string& key) {
    auto it = documents.find(key);
    if (it == documents.end()) return;
    held -= it->second->text.size();
    documents.erase(it);
  }

  // Keeps `text` as the document's new version, or refuses it past the
  // bounds: then the old version is dropped too (the editor has moved on
  // from it) and the reason is published in its place.
  const Document* store(const std::string& key, const std::string& uri, std::string&& text) {
    forget(key);
    std::string refusal;
    if (text.size() > limits.document)
      refusal = "the document is not kept: its " + std::to_string(text.size()) + " bytes exceed the limit of " +
                std::to_string(limits.document) + " bytes";
    else if (held + text.size() > limits.held)
      refusal = "the document is not kept: with it the open documents would hold " +
                std::to_string(held + text.size()) + " bytes, over the limit of " + std::to_string(limits.held) +
                " bytes; close other documents first";
    if (!refusal.empty()) {
      text = std::string();
      publish_list(uri, "[" + notice_json(refusal) + "]");
      return nullptr;
    }
    held += text.size();
    auto& slot = documents[key];
    slot = std::make_unique<const Document>(std::move(text));
    return slot.get();
  }

  const Document* document(const Json& params) {
    auto uri = uri_of(params);
    if (!uri) return nullptr;
    auto it = documents.find(normalise_uri(*uri));
    return it == documents.end() ? nullptr : it->second.get();
  }

  void on_notification(std::string_view method, Json& params);
  void on_request(const Json& id, std::string_view method, const Json& params);
  // A query on an open document at a position; null when the document is
  // not open.
  void on_query(const Json& id, std::string_view method, const Json& params);
};

void Server::State::on_notification(std::string_view method, Json& params) {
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
  // The text is moved out of the message, never copied.
  auto text_in = [](Json* holder) -> std::string* {
    if (!holder || !holder->is_object()) return nullptr;
    auto it = holder->find("text");
    return it != holder->end() && it->is_string() ? &it->get_ref<std::string&>() : nullptr;
  };
  if (method == "textDocument/didOpen") {
    std::string* text = text_in(&params["textDocument"]);
    if (!text) return;
    if (const Document* doc = store(key, *uri, std::move(*text))) publish(*uri, *doc);
  } else if (method == "textDocument/didChange") {
    auto changes = params.find("contentChanges");
    if (changes == params.end() || !changes->is_array() || changes->empty()) return;
    std::string* text = text_in(&changes->back());
    if (!text) return;
    store(key, *uri, std::move(*text));
  } else if (method == "textDocument/didSave") {
    if (const Document* doc = document(params)) publish(*uri, *doc);
  } else if (method == "textDocument/didClose") {
    forget(key);
    publish_list(*uri, "[]");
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
  const Document* doc = document(params);
  if (!doc) return reply(id, nullptr);
  // Five numbers a token, millions in a large document: written straight
  // into the answer rather than built as JSON values first.
  if (tokens) return reply_raw(id, semantic_tokens_json(doc->lines));

  const Lines& lines = doc->lines;
  std::optional<std::size_t> byte;
  if (pos->line < lines.count()) byte = lines.byte_in_line(pos->line, pos->character);
  if (method == "textDocument/completion") {
    Json items = Json::array();
    const std::size_t line = pos->line < lines.count() ? pos->line : lines.count();
    for (const auto& c : get_completions(lines, line, byte.value_or(SIZE_MAX))) items.push_back(completion_json(c));
    return reply(id, std::move(items));
  }
  if (!byte) return reply(id, nullptr);  // beyond the line or the document
  if (method == "textDocument/hover") {
    const auto hover = get_hover(lines, pos->line, *byte);
    if (!hover) return reply(id, nullptr);
    return reply(id, Json{{"contents", Json{{"kind", "markdown"}, {"value", *hover}}}});
  }
  // textDocument/definition
  const auto spot = find_definition(lines, pos->line, *byte);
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

Server::Server(Sink sink, Limits limits) : s_(std::make_unique<State>()) {
  s_->sink = std::move(sink);
  s_->limits = limits;
}
Server::~Server() = default;

bool Server::exited() const { return s_->phase == State::Phase::Exited; }
int Server::exit_status() const { return s_->phase == State::Phase::Exited && !s_->shutdown_seen ? 1 : 0; }

void Server::framing_error(std::string_view detail) { s_->error(nullptr, kParseError, "Parse error", detail); }

void Server::handle(std::string body) {
  if (exited()) return;
  // Everything this message costs counts against one bound: past it, the
  // message fails alone and the server goes on.
  vm::MemoryMeter meter(s_->limits.work);
  Json id_seen;  // for the answer when the work is cut short
  try {
    vm::MemoryMeter::Attach attach(&meter);
    Json msg = Json::parse(body, nullptr, false);
    body = std::string();  // a document now lives in `msg`, once
    if (msg.is_discarded()) return s_->error(nullptr, kParseError, "Parse error", "the body is not valid JSON");
    if (!msg.is_object()) return s_->error(nullptr, kInvalidRequest, "Invalid Request", "a message must be an object");
    const Json* id = member(msg, "id");
    const bool id_ok = id && (id->is_number_integer() || id->is_string());
    if (id_ok) id_seen = *id;
    const Json* method = member(msg, "method");
    const Json* version = member(msg, "jsonrpc");
    if (!version || *version != "2.0")
      return s_->error(id_seen, kInvalidRequest, "Invalid Request", "jsonrpc must be \"2.0\"");
    if (!method) {
      if (id && (member(msg, "result") || member(msg, "error"))) return;  // a response: we ask nothing
      return s_->error(id_seen, kInvalidRequest, "Invalid Request", "method is missing");
    }
    if (!method->is_string() || (id && !id_ok))
      return s_->error(id_seen, kInvalidRequest, "Invalid Request",
                       "method must be a string and id a number or a string");
    Json no_params = Json::object();
    auto params = msg.find("params");
    Json& p = params != msg.end() ? *params : no_params;
    const std::string name = method->get<std::string>();
    if (id)
      s_->on_request(*id, name, p);
    else
      s_->on_notification(name, p);
  } catch (const std::bad_alloc&) {
    s_->error(id_seen, kInternalError, "Internal error",
              "the message needs more than " + std::to_string(s_->limits.work >> 20) + " MiB of memory");
  } catch (const std::exception& e) {
    s_->error(id_seen, kInternalError, "Internal error", e.what());
  }
}

int serve(int in_fd, int out_fd) {
  bool out_ok = true;
  // The header and the body go out in one writev: a large answer is not
  // copied to be framed.
  Server server([&](std::string body) {
    if (!out_ok) return;  // the editor is gone: answers are dropped, reading goes on
    const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    iovec parts[2] = {{const_cast<char*>(header.data()), header.size()}, {body.data(), body.size()}};
    std::size_t left = header.size() + body.size();
    int first = 0;
    while (left > 0) {
      const ssize_t n = ::writev(out_fd, parts + first, 2 - first);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        out_ok = false;
        return;
      }
      left -= static_cast<std::size_t>(n);
      for (auto done = static_cast<std::size_t>(n); done > 0;) {
        iovec& v = parts[first];
        const std::size_t step = done < v.iov_len ? done : v.iov_len;
        v.iov_base = static_cast<char*>(v.iov_base) + step;
        v.iov_len -= step;
        done -= step;
        if (v.iov_len == 0 && first < 1) ++first;
      }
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
        server.handle(std::move(f->body));
      else
        server.framing_error(f->body);
    }
  }
  return server.exit_status();
}

}  // namespace qorv::lsp
