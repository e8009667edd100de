#pragma once
// The protocol's message framing: a header block of "Name: value" lines
// ended by an empty line, whose Content-Length gives the size of the JSON
// body that follows. Bytes arrive in any pieces; a broken header or an
// oversized body is reported and skipped, and reading goes on.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qorv::lsp {

inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
// Room for the largest document the server keeps (64 MiB) written as JSON,
// where line breaks and quotes take two bytes each.
inline constexpr std::size_t kMaxBodyBytes = 128 * 1024 * 1024;

struct Frame {
  enum class Kind { Body, BadHeader, TooLarge } kind = Kind::Body;
  std::string body;    // Body: the message; otherwise what was wrong
};

class FrameReader {
 public:
  explicit FrameReader(std::size_t max_body = kMaxBodyBytes) : max_body_(max_body) {}
  void feed(std::string_view bytes);
  // Reads what `fd` has (up to 64 KiB), as feed() would take it; a body
  // being read gets the bytes straight into its own string, not through a
  // buffer. The read's result: 0 at the end of input, -1 on an error.
  long read_from(int fd);
  // The next complete frame or error, or nothing until more bytes arrive.
  std::optional<Frame> next();
  // Bytes held for a frame not yet complete.
  std::size_t pending() const { return buf_.size() - pos_ + body_.size(); }

 private:
  std::string buf_;
  std::size_t pos_ = 0;          // start of unread bytes in buf_
  std::size_t skip_ = 0;         // body bytes of a refused message still to drop
  std::optional<std::size_t> body_size_;  // header read, waiting for the body
  // The body being read goes straight into a string of its own size, which
  // becomes the frame: a large document is neither copied out of the
  // buffer nor held twice while the buffer grows.
  std::string body_;
  std::size_t max_body_;
  void compact();
  void take_body_bytes(std::string_view& bytes);
};


}  // namespace qorv::lsp
