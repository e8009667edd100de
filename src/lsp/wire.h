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

// Where the bytes of a message body go, in pieces.
class Out {
 public:
  virtual void write(std::string_view piece) = 0;

 protected:
  ~Out() = default;
};

// Counts what it is given: the size of a body written twice, once to learn
// its length for the header and once to send it.
class CountOut final : public Out {
 public:
  void write(std::string_view piece) override { size_ += piece.size(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Appends to a text.
class TextOut final : public Out {
 public:
  explicit TextOut(std::string& text) : text_(text) {}
  void write(std::string_view piece) override { text_.append(piece); }

 private:
  std::string& text_;
};

// Keeps a body as the writer's pieces: it grows by pieces, never by copying
// all it holds to a larger block.
class PiecesOut final : public Out {
 public:
  void write(std::string_view piece) override {
    pieces_.emplace_back(piece);
    size_ += piece.size();
  }
  std::size_t size() const { return size_; }
  void replay(Out& to) const {
    for (const auto& p : pieces_) to.write(p);
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
};

// Compact JSON, members in the order written. Strings are escaped as the
// project's writer escapes them; a string that is not UTF-8 has each
// ill-formed sequence replaced by U+FFFD, so what an editor reads is always
// JSON. The text is handed to `out` in pieces of about kPiece bytes and at
// finish().
class JsonWriter {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;
  explicit JsonWriter(Out& out) : out_(out) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view k);

  JsonWriter& string(std::string_view s);
  JsonWriter& number(std::uint64_t v);
  JsonWriter& number(std::int64_t v);
  JsonWriter& number(std::uint32_t v) { return number(std::uint64_t{v}); }
  JsonWriter& number(int v) { return number(std::int64_t{v}); }
  JsonWriter& boolean(bool b);
  JsonWriter& null();
  // A value read from a message (an id echoed back).
  JsonWriter& value(const support::JsonValue& v);

  // Hands over what is left.
  void finish();

 private:
  void separate();
  void written();
  Out& out_;
  std::string buf_;
  bool comma_ = false;  // a value precedes at this level
};

// A message body read: the value, or why it is not JSON. A document's text
// is not copied out of the body: the body's own block becomes the string
// (`body` is left empty then, or holding bytes no longer JSON); other large
// strings are read into blocks of their final size.
std::expected<support::JsonValue, support::JsonError> read_body(std::string& body);

}  // namespace qorv::lsp
