// The language server's input: arbitrary bytes on standard input, cut into
// frames and handled as messages. The first bytes of the input choose where
// the stream is split, so partial reads are explored too. Nothing may crash
// and every answer must be a well-formed JSON-RPC message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/framing.h"
#include "lsp/server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  qorv::lsp::Server server([](std::string body) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("jsonrpc", "") != "2.0") std::abort();
  });
  qorv::lsp::FrameReader reader(1 << 20);
  const std::size_t step = size == 0 ? 1 : 1 + static_cast<unsigned char>(in[0]) % 64;
  for (std::size_t at = 1; at < in.size() && !server.exited(); at += step) {
    reader.feed(in.substr(at, step));
    while (auto f = reader.next()) {
      if (f->kind == qorv::lsp::Frame::Kind::Body)
        server.handle(f->body);
      else
        server.framing_error(f->body);
    }
  }
  return 0;
}
