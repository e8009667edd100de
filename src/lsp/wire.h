#pragma once
// The JSON of the messages: bodies read into values (a document's text is
// read once, into a string of its own size) and every message written
// through one writer, straight into its destination a piece at a time.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace qorv::lsp {

// Messages are written with the one JSON writer, into a sink: where the
// bytes of a message body go, in pieces.
using support::JsonSink;
using support::JsonWriter;

// Counts what it is given: the size of a body written twice, once to learn
// its length for the header and once to send it.
class CountOut final : public JsonSink {
 public:
  void write(std::string_view piece) override { size_ += piece.size(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Appends to a text.
class TextOut final : public JsonSink {
 public:
  explicit TextOut(std::string& text) : text_(text) {}
  void write(std::string_view piece) override { text_.append(piece); }

 private:
  std::string& text_;
};

// Keeps a body as the writer's pieces: it grows by pieces, never by copying
// all it holds to a larger block.
class PiecesOut final : public JsonSink {
 public:
  void write(std::string_view piece) override {
    pieces_.emplace_back(piece);
    size_ += piece.size();
  }
  std::size_t size() const { return size_; }
  void replay(JsonSink& to) const {
    for (const auto& p : pieces_) to.write(p);
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
};

// A message body read: the value, or why it is not JSON. A document's text
// is not copied out of the body: the body's own block becomes the string
// (`body` is left empty then, or holding bytes no longer JSON); other large
// strings are read into blocks of their final size.
std::expected<support::JsonValue, support::JsonError> read_body(std::string& body);

}  // namespace qorv::lsp
