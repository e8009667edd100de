// The language server's input: arbitrary bytes on standard input, cut into
// frames and handled as messages. The first bytes of the input choose where
// the stream is split, so partial reads are explored too. Nothing may crash,
// every answer is a well-formed JSON-RPC message, and the answers are the
// right ones as a second reader of the same messages sees them:
//  - a request (a method and an integer or text id) gets exactly one answer,
//    with its id (or null, where the server could not read the message);
//    a notification gets none but a parse error's;
//  - the diagnostics published for a document are the findings on the text
//    this reader last saw sent for it, each with its range, severity,
//    source and message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/diagnostics.h"
#include "lsp/framing.h"
#include "lsp/server.h"
#include "lsp/text.h"
#include "lsp/uri.h"

namespace {

using nlohmann::json;

void require(bool ok) {
  if (!ok) std::abort();
}

// A message as this reader sees it; nullopt where it is not one JSON
// object, or where a top-level member is written twice (two readers may
// keep different copies: nothing is asserted about such a message).
std::optional<json> read_message(const std::string& body) {
  int depth = 0;
  bool twice = false;
  std::vector<std::string> keys;
  json j = json::parse(
      body,
      [&](int d, json::parse_event_t e, json& parsed) {
        if (e == json::parse_event_t::object_start) ++depth;
        if (e == json::parse_event_t::object_end) --depth;
        if (e == json::parse_event_t::key && d == 1) {
          const std::string k = parsed.get<std::string>();
          for (const auto& seen : keys) twice = twice || seen == k;
          keys.push_back(k);
        }
        return true;
      },
      false);
  if (j.is_discarded() || !j.is_object() || twice) return std::nullopt;
  return j;
}

json range_json(const qorv::lsp::Range& r) {
  return {{"start", {{"line", r.start.line}, {"character", r.start.character}}},
          {"end", {{"line", r.end.line}, {"character", r.end.character}}}};
}

struct Oracle {
  // The last text sent for each document (by its normalised address);
  // absent once the server says it did not keep one.
  std::map<std::string, std::string> texts;
  std::vector<json> answers;  // what the server wrote while one message was handled

  void published(const json& params) {
    const auto& uri = params.at("uri");
    require(uri.is_string());
    const auto& got = params.at("diagnostics");
    require(got.is_array());
    const std::string key = qorv::lsp::normalise_uri(uri.get<std::string>());
    for (const auto& d : got)
      if (d.value("source", "") == "qorv-lsp") {
        texts.erase(key);  // a notice: the document was not kept or not analysed
        return;
      }
    const auto it = texts.find(key);
    if (it == texts.end()) return;
    const qorv::lsp::Lines lines(it->second);
    std::vector<json> want;
    qorv::lsp::Findings(lines).each([&](const qorv::lsp::Diagnostic& d) {
      want.push_back({{"range", range_json(d.range)},
                      {"severity", static_cast<int>(d.severity)},
                      {"source", d.source},
                      {"message", d.message}});
    });
    require(want.size() == got.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      for (const char* field : {"range", "severity", "source", "message"}) require(got[i].at(field) == want[i].at(field));
  }

  // Before the server sees the message: the text it sends for a document.
  void sent(const json& m) {
    const auto method = m.find("method");
    const auto params = m.find("params");
    if (method == m.end() || !method->is_string() || params == m.end() || !params->is_object()) return;
    const auto doc = params->find("textDocument");
    if (doc == params->end() || !doc->is_object()) return;
    const auto uri = doc->find("uri");
    if (uri == doc->end() || !uri->is_string()) return;
    const std::string key = qorv::lsp::normalise_uri(uri->get<std::string>());
    auto text_of = [](const json& holder) -> const std::string* {
      const auto t = holder.find("text");
      return t != holder.end() && t->is_string() ? t->get_ptr<const std::string*>() : nullptr;
    };
    if (*method == "textDocument/didOpen") {
      if (const std::string* t = text_of(*doc)) texts[key] = *t;
    } else if (*method == "textDocument/didChange") {
      const auto changes = params->find("contentChanges");
      if (changes == params->end() || !changes->is_array() || changes->empty() || !changes->back().is_object()) return;
      if (const std::string* t = text_of(changes->back())) texts[key] = *t;
    } else if (*method == "textDocument/didClose") {
      texts.erase(key);
    }
  }

  // After it: the answers it wrote for the message.
  void answered(const std::optional<json>& m) {
    std::size_t replies = 0;
    std::optional<json> reply;
    for (auto& a : answers)
      if (!a.contains("method")) {
        ++replies;
        reply = std::move(a);
      }
    answers.clear();
    if (!m) return;
    const auto method = m->find("method");
    const auto id = m->find("id");
    if (method == m->end() || !method->is_string()) return;
    if (id == m->end()) {
      if (reply) require(reply->at("id").is_null() && reply->contains("error"));
      return;
    }
    if (!id->is_string() && !id->is_number_integer()) return;
    require(replies == 1);
    require(reply->at("id") == *id || reply->at("id").is_null());
    require(reply->contains("result") != reply->contains("error"));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  Oracle oracle;
  qorv::lsp::Server server([&](std::string body) {
    const auto j = json::parse(body, nullptr, false);
    require(!j.is_discarded() && j.is_object() && j.value("jsonrpc", "") == "2.0");
    if (j.value("method", "") == "textDocument/publishDiagnostics") oracle.published(j.at("params"));
    oracle.answers.push_back(j);
  });
  qorv::lsp::FrameReader reader(1 << 20);
  const std::size_t step = size == 0 ? 1 : 1 + static_cast<unsigned char>(in[0]) % 64;
  for (std::size_t at = 1; at < in.size() && !server.exited(); at += step) {
    reader.feed(in.substr(at, step));
    while (auto f = reader.next()) {
      if (f->kind == qorv::lsp::Frame::Kind::Body) {
        const auto m = read_message(f->body);
        if (m) oracle.sent(*m);
        server.handle(f->body);
        oracle.answered(m);
      } else {
        server.framing_error(f->body);
        oracle.answers.clear();
      }
    }
  }
  return 0;
}
