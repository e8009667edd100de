#include "lsp/server.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "lsp/completion.h"
#include "lsp/diagnostics.h"
#include "lsp/framing.h"
#include "lsp/goto.h"
#include "lsp/hover.h"
#include "lsp/semantic.h"
#include "lsp/text.h"
#include "lsp/uri.h"
#include "lsp/wire.h"
#include "vm/guard_memory.h"

namespace qorv::lsp {

namespace {

using support::JsonObject;
using support::JsonValue;

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;
constexpr int kInternalError = -32603;

void write_position(JsonWriter& w, Position p) {
  w.object().key("line").number(p.line).key("character").number(p.character).end();
}

void write_range(JsonWriter& w, const Range& r) {
  w.object().key("start");
  write_position(w, r.start);
  w.key("end");
  write_position(w, r.end);
  w.end();
}

void write_diagnostic(JsonWriter& w, const Diagnostic& d) {
  w.object().key("range");
  write_range(w, d.range);
  w.key("severity").number(static_cast<int>(d.severity));
  w.key("source").text(d.source).key("message").text(d.message);
  if (d.data) w.key("data").text(*d.data);
  w.end();
}

// The single diagnostic that says why a document gets no others.
void write_notice(JsonWriter& w, std::string_view message) {
  w.object().key("range");
  write_range(w, {{0, 0}, {0, 1}});
  w.key("severity").number(1).key("source").text("qorv-lsp").key("message").text(message).end();
}

void write_completion(JsonWriter& w, const CompletionItem& c) {
  w.object().key("label").text(c.label).key("kind").number(static_cast<int>(c.kind));
  if (!c.detail.empty()) w.key("detail").text(c.detail);
  if (c.insert_text) w.key("insertText").text(c.label);
  w.end();
}

void write_initialize_result(JsonWriter& w) {
  w.object().key("capabilities").object();
  w.key("textDocumentSync").object().key("openClose").boolean(true).key("change").number(1);
  w.key("save").boolean(true).end();
  w.key("hoverProvider").boolean(true);
  w.key("completionProvider").object().key("resolveProvider").boolean(false);
  w.key("triggerCharacters").array().text(".").text(" ").end().end();
  w.key("definitionProvider").boolean(true);
  w.key("semanticTokensProvider").object().key("legend").object();
  w.key("tokenTypes").array();
  for (auto t : kTokenTypes) w.text(t);
  w.end().key("tokenModifiers").array();
  for (auto m : kTokenModifiers) w.text(m);
  w.end().end();
  w.key("range").boolean(false).key("full").boolean(true).end();
  w.end();
  w.key("serverInfo").object().key("name").text("qorv-lsp").key("version").text("0.1.0").end();
  w.end();
}

const JsonValue* member(const JsonValue& j, std::string_view name) { return support::find_member(j, name); }
JsonValue* member(JsonValue& j, std::string_view name) {
  auto* o = std::get_if<JsonObject>(&j.v);
  return o ? o->find(name) : nullptr;
}

const std::string* string_of(const JsonValue* j) { return j ? std::get_if<std::string>(&j->v) : nullptr; }

const std::string* uri_of(const JsonValue& params) {
  const JsonValue* doc = member(params, "textDocument");
  return string_of(doc ? member(*doc, "uri") : nullptr);
}

struct RequestPosition {
  std::uint64_t line = 0;
  std::uint64_t character = 0;
};

std::optional<RequestPosition> position_of(const JsonValue& params) {
  const JsonValue* p = member(params, "position");
  const JsonValue* line = p ? member(*p, "line") : nullptr;
  const JsonValue* character = p ? member(*p, "character") : nullptr;
  const auto* l = line ? std::get_if<std::uint64_t>(&line->v) : nullptr;
  const auto* c = character ? std::get_if<std::uint64_t>(&character->v) : nullptr;
  if (!l || !c) return std::nullopt;
  return RequestPosition{*l, *c};
}

// Gives each message whole to a function, as the tests' servers take them.
// The text gathered is the receiver's, as an editor's would be, not the
// server's work: it is not counted against the message's bound.
class CollectSink final : public Sink {
 public:
  explicit CollectSink(Server::Collect collect) : collect_(std::move(collect)) {}
  void message(std::size_t size, const std::function<void(JsonSink&)>& write) override {
    vm::MemoryMeter::Attach unmetered(nullptr);
    std::string body;
    body.reserve(size);
    TextOut out(body);
    write(out);
    collect_(std::move(body));
  }

 private:
  Server::Collect collect_;
};

}  // namespace

struct Server::State {
  enum class Phase { Created, Running, ShutDown, Exited };
  // An open document: its text and, built once per version, its lines.
  // A member type, not one of the file's own: a field of State may not use
  // a type of no linkage.
  struct Document {
    explicit Document(std::string t) : text(std::move(t)), lines(text) {}
    const std::string text;
    const Lines lines;  // views `text`: a Document never moves (held by pointer)
    // What it holds: the text and its line table.
    std::size_t bytes() const { return text.size() + lines.count() * sizeof(std::uint32_t); }
  };
  std::unique_ptr<Sink> owned_sink;
  Sink* sink = nullptr;
  Limits limits;
  Phase phase = Phase::Created;
  bool shutdown_seen = false;
  std::unordered_map<std::string, std::unique_ptr<const Document>> documents;  // normalised URI -> text
  std::size_t held = 0;  // bytes the documents hold

  // One message, built once and kept in pieces until sent.
  template <class Build>
  void send(Build&& build) {
    PiecesOut pieces;
    JsonWriter w(pieces);
    build(w);
    w.finish();
    sink->message(pieces.size(), [&](JsonSink& out) { pieces.replay(out); });
  }

  // A message too large to keep, written twice: measured, then emitted
  // straight into the sink. `build` must write the same bytes both times.
  template <class Build>
  static std::size_t measure(Build& build) {
    CountOut count;
    JsonWriter w(count);
    build(w);
    w.finish();
    return count.size();
  }
  template <class Build>
  void emit(std::size_t size, Build& build) {
    sink->message(size, [&](JsonSink& out) {
      JsonWriter w(out);
      build(w);
      w.finish();
    });
  }

  template <class Result>
  static void response(JsonWriter& w, const JsonValue& id, Result&& result) {
    w.object().key("jsonrpc").text("2.0").key("id").value(id).key("result");
    result(w);
    w.end();
  }

  template <class Result>
  void reply(const JsonValue& id, Result&& result) {
    send([&](JsonWriter& w) { response(w, id, result); });
  }
  void reply_null(const JsonValue& id) {
    reply(id, [](JsonWriter& w) { w.null(); });
  }

  void error(const JsonValue& id, int code, std::string_view message, std::string_view data = {}) {
    send([&](JsonWriter& w) {
      w.object().key("jsonrpc").text("2.0").key("id").value(id).key("error").object();
      w.key("code").number(code).key("message").text(message);
      if (!data.empty()) w.key("data").text(data);
      w.end().end();
    });
  }

  template <class Params>
  void notify(std::string_view method, Params&& params) {
    send([&](JsonWriter& w) {
      w.object().key("jsonrpc").text("2.0").key("method").text(method).key("params");
      params(w);
      w.end();
    });
  }

  template <class List>
  static void write_publish(JsonWriter& w, const std::string& uri, List&& list) {
    w.object().key("jsonrpc").text("2.0").key("method").text("textDocument/publishDiagnostics");
    w.key("params").object().key("uri").text(uri).key("diagnostics").array();
    list(w);
    w.end().end().end();
  }
  template <class List>
  void publish_list(const std::string& uri, List&& list) {
    send([&](JsonWriter& w) { write_publish(w, uri, list); });
  }

  // The list is written straight into the message one finding at a time,
  // twice (to learn its size, then to send it): a large document can have
  // hundreds of thousands of them.
  void publish(const std::string& uri, const Document& doc) {
    try {
      const Findings found(doc.lines);
      auto build = [&](JsonWriter& w) {
        write_publish(w, uri, [&](JsonWriter& l) {
          found.each([&](const Diagnostic& d) { write_diagnostic(l, d); });
        });
      };
      return emit(measure(build), build);
    } catch (const std::bad_alloc&) {
    }
    const std::string why = "the document is not analysed: its analysis needs more than " +
                            std::to_string(limits.work >> 20) + " MiB of memory";
    publish_list(uri, [&](JsonWriter& w) { write_notice(w, why); });
  }

  void forget(const std::string& key) {
    auto it = documents.find(key);
    if (it == documents.end()) return;
    held -= it->second->bytes();
    documents.erase(it);
  }

  // Keeps `text` as the document's new version, or refuses it past the
  // bounds: then the old version is dropped too (the editor has moved on
  // from it) and the reason is published in its place.
  const Document* store(const std::string& key, const std::string& uri, std::string&& text) {
    forget(key);
    std::string refusal;
    if (text.size() > limits.document) {
      refusal = "the document is not kept: its " + std::to_string(text.size()) + " bytes exceed the limit of " +
                std::to_string(limits.document) + " bytes";
    } else if (const std::size_t bytes = text.size() + Lines::table_bytes(text); held + bytes > limits.held) {
      refusal = "the document is not kept: with it the open documents would hold " + std::to_string(held + bytes) +
                " bytes, over the limit of " + std::to_string(limits.held) + " bytes; close other documents first";
    }
    if (!refusal.empty()) {
      text = std::string();
      publish_list(uri, [&](JsonWriter& w) { write_notice(w, refusal); });
      return nullptr;
    }
    auto made = std::make_unique<const Document>(std::move(text));
    auto& slot = documents[key];  // no empty entry is left if this throws
    slot = std::move(made);
    held += slot->bytes();
    return slot.get();
  }

  const Document* document(const JsonValue& params) {
    const std::string* uri = uri_of(params);
    if (!uri) return nullptr;
    auto it = documents.find(normalise_uri(*uri));
    return it == documents.end() ? nullptr : it->second.get();
  }

  void on_notification(std::string_view method, JsonValue& params);
  void on_request(const JsonValue& id, std::string_view method, const JsonValue& params);
  // A query on an open document at a position; null when the document is
  // not open.
  void on_query(const JsonValue& id, std::string_view method, const JsonValue& params);
};

void Server::State::on_notification(std::string_view method, JsonValue& params) {
  if (method == "exit") {
    phase = Phase::Exited;
    return;
  }
  // Before initialize and after shutdown, notifications are dropped.
  if (phase != Phase::Running) return;
  if (method == "initialized") {
    notify("window/logMessage", [](JsonWriter& w) {
      w.object().key("type").number(3).key("message").text("Qorv Language Server ready \U0001F6E1\uFE0F");
      w.end();
    });
    return;
  }
  const std::string* uri_text = uri_of(params);
  if (!uri_text) return;
  const std::string uri = *uri_text;
  const std::string key = normalise_uri(uri);
  // The text is moved out of the message, never copied.
  auto text_in = [](JsonValue* holder) -> std::string* {
    JsonValue* t = holder ? member(*holder, "text") : nullptr;
    return t ? std::get_if<std::string>(&t->v) : nullptr;
  };
  if (method == "textDocument/didOpen") {
    std::string* text = text_in(member(params, "textDocument"));
    if (!text) return;
    if (const Document* doc = store(key, uri, std::move(*text))) publish(uri, *doc);
  } else if (method == "textDocument/didChange") {
    JsonValue* changes = member(params, "contentChanges");
    auto* list = changes ? std::get_if<support::JsonArray>(&changes->v) : nullptr;
    if (!list || list->empty()) return;
    std::string* text = text_in(&list->back());
    if (!text) return;
    store(key, uri, std::move(*text));
  } else if (method == "textDocument/didSave") {
    if (const Document* doc = document(params)) publish(uri, *doc);
  } else if (method == "textDocument/didClose") {
    forget(key);
    publish_list(uri, [](JsonWriter&) {});
  }
}

void Server::State::on_query(const JsonValue& id, std::string_view method, const JsonValue& params) {
  const std::string* uri = uri_of(params);
  if (!uri) return error(id, kInvalidParams, "Invalid params", "textDocument.uri must be a string");
  const bool tokens = method == "textDocument/semanticTokens/full";
  std::optional<RequestPosition> pos;
  if (!tokens) {
    pos = position_of(params);
    if (!pos) return error(id, kInvalidParams, "Invalid params", "position must hold two unsigned integers");
  }
  const Document* doc = document(params);
  if (!doc) return reply_null(id);
  if (tokens) {
    // Five numbers a token, millions in a large document: never held, but
    // written twice as the tokens are read, once to learn the answer's size
    // and then into the sink.
    bool lexes = true;
    auto build = [&](JsonWriter& w) {
      response(w, id, [&](JsonWriter& r) { lexes = write_semantic_tokens(doc->lines, r); });
    };
    const std::size_t size = measure(build);
    if (!lexes)
      return reply(id, [](JsonWriter& r) { r.object().key("data").array().end().end(); });
    return emit(size, build);
  }

  const Lines& lines = doc->lines;
  std::optional<std::size_t> byte;
  if (pos->line < lines.count()) byte = lines.byte_in_line(pos->line, pos->character);
  if (method == "textDocument/completion") {
    const std::size_t line = pos->line < lines.count() ? pos->line : lines.count();
    const auto items = get_completions(lines, line, byte.value_or(SIZE_MAX));
    return reply(id, [&](JsonWriter& w) {
      w.array();
      for (const auto& c : items) write_completion(w, c);
      w.end();
    });
  }
  if (!byte) return reply_null(id);  // beyond the line or the document
  if (method == "textDocument/hover") {
    const auto hover = get_hover(lines, pos->line, *byte);
    if (!hover) return reply_null(id);
    return reply(id, [&](JsonWriter& w) {
      w.object().key("contents").object().key("kind").text("markdown").key("value").text(*hover);
      w.end().end();
    });
  }
  // textDocument/definition
  const auto spot = find_definition(lines, pos->line, *byte);
  if (!spot) return reply_null(id);
  const std::size_t at = lines.start(spot->line);
  const Range r{lines.position_of(at + spot->begin), lines.position_of(at + spot->end)};
  reply(id, [&](JsonWriter& w) {
    w.object().key("uri").text(*uri).key("range");
    write_range(w, r);
    w.end();
  });
}

void Server::State::on_request(const JsonValue& id, std::string_view method, const JsonValue& params) {
  if (phase == Phase::Created) {
    if (method != "initialize") return error(id, kServerNotInitialized, "Server not initialized");
    phase = Phase::Running;
    return reply(id, write_initialize_result);
  }
  if (phase == Phase::ShutDown) return error(id, kInvalidRequest, "Invalid Request", "the server is shut down");
  if (method == "initialize") return error(id, kInvalidRequest, "Invalid Request", "the server is already initialized");
  if (method == "shutdown") {
    phase = Phase::ShutDown;
    shutdown_seen = true;
    return reply_null(id);
  }
  if (method == "textDocument/completion" || method == "textDocument/hover" ||
      method == "textDocument/definition" || method == "textDocument/semanticTokens/full")
    return on_query(id, method, params);
  error(id, kMethodNotFound, "Method not found");
}

Server::Server(Collect collect, Limits limits) : s_(std::make_unique<State>()) {
  s_->owned_sink = std::make_unique<CollectSink>(std::move(collect));
  s_->sink = s_->owned_sink.get();
  s_->limits = limits;
}
Server::Server(Sink& sink, Limits limits) : s_(std::make_unique<State>()) {
  s_->sink = &sink;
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
  JsonValue id_seen;  // for the answer when the work is cut short
  try {
    vm::MemoryMeter::Attach attach(&meter);
    auto read = read_body(body);
    body = std::string();  // a document now lives in the message, once
    if (!read) {
      // Nesting is bounded so that reading never runs the stack out.
      if (read.error().message == support::kJsonTooDeep)
        return s_->error(nullptr, kParseError, "Parse error",
                         "the body nests deeper than " + std::to_string(support::kJsonDepthLimit - 1) + " levels");
      return s_->error(nullptr, kParseError, "Parse error", "the body is not valid JSON");
    }
    JsonValue& msg = *read;
    if (!std::holds_alternative<JsonObject>(msg.v))
      return s_->error(nullptr, kInvalidRequest, "Invalid Request", "a message must be an object");
    const JsonValue* id = member(msg, "id");
    const bool id_ok = id && (std::holds_alternative<std::uint64_t>(id->v) ||
                              std::holds_alternative<std::int64_t>(id->v) || std::holds_alternative<std::string>(id->v));
    if (id_ok) id_seen = *id;
    const JsonValue* method = member(msg, "method");
    const std::string* version = string_of(member(msg, "jsonrpc"));
    if (!version || *version != "2.0")
      return s_->error(id_seen, kInvalidRequest, "Invalid Request", "jsonrpc must be \"2.0\"");
    if (!method) {
      if (id && (member(msg, "result") || member(msg, "error"))) return;  // a response: we ask nothing
      return s_->error(id_seen, kInvalidRequest, "Invalid Request", "method is missing");
    }
    const std::string* name = string_of(method);
    if (!name || (id && !id_ok))
      return s_->error(id_seen, kInvalidRequest, "Invalid Request",
                       "method must be a string and id a number or a string");
    JsonValue no_params = JsonObject();
    JsonValue* params = member(msg, "params");
    JsonValue& p = params ? *params : no_params;
    const std::string method_name = *name;
    if (id)
      s_->on_request(*id, method_name, p);
    else
      s_->on_notification(method_name, p);
  } catch (const std::bad_alloc&) {
    s_->error(id_seen, kInternalError, "Internal error",
              "the message needs more than " + std::to_string(s_->limits.work >> 20) + " MiB of memory");
  } catch (const std::exception& e) {
    s_->error(id_seen, kInternalError, "Internal error", e.what());
  }
}

namespace {

// Frames each message onto a descriptor: the header, then the body as it
// is written. The body is held to its announced size whatever happens
// (short of it, spaces fill the rest), so the next message is never read
// out of step.
class FdSink final : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void message(std::size_t size, const std::function<void(JsonSink&)>& write) override {
    const std::string header = "Content-Length: " + std::to_string(size) + "\r\n\r\n";
    put(header);
    Body body(*this, size);
    try {
      write(body);
    } catch (...) {
      body.fill();
      throw;
    }
    body.fill();
  }

 private:
  class Body final : public JsonSink {
   public:
    Body(FdSink& sink, std::size_t size) : sink_(sink), left_(size) {}
    void write(std::string_view piece) override {
      piece = piece.substr(0, left_);
      left_ -= piece.size();
      sink_.put(piece);
    }
    void fill() {
      const std::string spaces(std::min<std::size_t>(left_, 4096), ' ');
      while (left_ > 0) write(std::string_view(spaces).substr(0, left_));
    }

   private:
    FdSink& sink_;
    std::size_t left_;
  };

  void put(std::string_view bytes) {
    while (ok_ && !bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;  // the editor is gone: answers are dropped, reading goes on
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int fd_;
  bool ok_ = true;
};

}  // namespace

int serve(int in_fd, int out_fd) {
  FdSink sink(out_fd);
  Server server(sink);
  FrameReader reader;
  while (!server.exited()) {
    const long n = reader.read_from(in_fd);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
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
