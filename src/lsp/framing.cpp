#include "lsp/framing.h"
#include "support/ascii.h"

#include <algorithm>
#include <charconv>

#include <unistd.h>

namespace qorv::lsp {

namespace {

using support::ascii_iequal;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The Content-Length of a header block (without its final empty line), or
// the reason there is none.
struct HeaderResult {
  std::optional<std::size_t> length;
  std::string problem;
};

HeaderResult parse_header(std::string_view block) {
  std::optional<std::size_t> length;
  while (!block.empty()) {
    const auto eol = block.find("\r\n");
    const std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return {std::nullopt, "header line without a colon"};
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (!ascii_iequal(name, "Content-Length")) continue;  // Content-Type and others
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc{} || end != value.data() + value.size() || value.empty())
      return {std::nullopt, "Content-Length is not a number"};
    if (length && *length != n) return {std::nullopt, "conflicting Content-Length headers"};
    length = n;
  }
  if (!length) return {std::nullopt, "missing Content-Length header"};
  return {length, {}};
}

}  // namespace

void FrameReader::take_body_bytes(std::string_view& bytes) {
  const std::size_t n = std::min(bytes.size(), *body_size_ - body_.size());
  body_.append(bytes.substr(0, n));
  bytes.remove_prefix(n);
}

void FrameReader::feed(std::string_view bytes) {
  if (skip_ > 0) {
    const std::size_t n = bytes.size() < skip_ ? bytes.size() : skip_;
    skip_ -= n;
    bytes.remove_prefix(n);
  }
  if (body_size_ && pos_ == buf_.size()) take_body_bytes(bytes);
  buf_.append(bytes);
}

long FrameReader::read_from(int fd) {
  constexpr std::size_t kChunk = 64 * 1024;
  if (body_size_ && pos_ == buf_.size() && skip_ == 0 && body_.size() < *body_size_) {
    const std::size_t want = std::min(kChunk, *body_size_ - body_.size());
    long got = 0;
    // The bytes land in the body's reserved block: no copy, no zeroing.
    body_.resize_and_overwrite(body_.size() + want, [&](char* p, std::size_t n) {
      got = static_cast<long>(::read(fd, p + (n - want), want));
      return n - want + static_cast<std::size_t>(got > 0 ? got : 0);
    });
    return got;
  }
  char chunk[kChunk];
  const long got = static_cast<long>(::read(fd, chunk, sizeof chunk));
  if (got > 0) feed(std::string_view(chunk, static_cast<std::size_t>(got)));
  return got;
}

void FrameReader::compact() {
  // Drop consumed bytes once they are the larger part of the buffer.
  if (pos_ > 0 && pos_ * 2 >= buf_.size()) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
}

std::optional<Frame> FrameReader::next() {
  if (body_size_) {
    if (body_.size() < *body_size_ && pos_ < buf_.size()) {
      std::string_view rest = std::string_view(buf_).substr(pos_);
      const std::size_t before = rest.size();
      take_body_bytes(rest);
      pos_ += before - rest.size();
      compact();
    }
    if (body_.size() < *body_size_) return std::nullopt;
    Frame f{Frame::Kind::Body, std::move(body_)};
    body_ = std::string();
    body_size_.reset();
    return f;
  }
  const std::string_view rest = std::string_view(buf_).substr(pos_);
  const auto end = rest.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (rest.size() <= kMaxHeaderBytes) return std::nullopt;
    // No end of header in sight: give up on what is held.
    buf_.clear();
    pos_ = 0;
    return Frame{Frame::Kind::BadHeader, "header longer than " + std::to_string(kMaxHeaderBytes) + " bytes"};
  }
  const HeaderResult h = parse_header(rest.substr(0, end));
  pos_ += end + 4;
  if (!h.length) {
    compact();
    return Frame{Frame::Kind::BadHeader, h.problem};
  }
  if (*h.length > max_body_) {
    // Drop the body as it arrives.
    const std::size_t held = buf_.size() - pos_ < *h.length ? buf_.size() - pos_ : *h.length;
    pos_ += held;
    skip_ = *h.length - held;
    compact();
    return Frame{Frame::Kind::TooLarge, "message of " + std::to_string(*h.length) + " bytes exceeds the limit of " +
                                            std::to_string(max_body_) + " bytes"};
  }
  body_size_ = *h.length;
  // Reserved whole: growing by doubling would hold up to three times the
  // body at a copy. Pages the body never fills are never touched, so a
  // header that claims more than comes costs address space only.
  body_.reserve(*h.length);
  return next();
}

}  // namespace qorv::lsp
