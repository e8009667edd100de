#pragma once
// TOML reader of our own: a small document tree that keeps document order
// and the byte range of every key and value, which settings errors quote.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::support {

// Half-open byte range [start, end) in the parsed text.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

enum class TomlKind : std::uint8_t {
  Table,          // header table, dotted-key table or the document root
  InlineTable,    // { ... }
  Array,          // [ ... ]
  ArrayOfTables,  // [[name]] repeated
  String,
  Integer,
  Float,
  Boolean,
  DateTime,
};

struct TomlEntry;

// A node of a parsed document. Every node, entry and decoded text lives in
// the TomlDocument it came from, and the texts of keys, plain strings and
// date-times view the parsed text itself: keep both alive while reading.
struct TomlValue {
  TomlKind kind = TomlKind::Table;
  // None only for tables the text merely implies (a dotted header prefix
  // without a header of its own, or a dotted key's table).
  std::optional<ByteRange> pos;
  std::string_view text;  // String: decoded text; DateTime: as written
  std::int64_t integer = 0;
  double floating = 0;
  bool boolean = false;
  std::span<const TomlEntry> entries;   // tables, in document order
  std::span<const TomlValue> elements;  // arrays and arrays of tables

  TomlValue() = default;
  bool is_table() const { return kind == TomlKind::Table || kind == TomlKind::InlineTable; }
  bool is_array() const { return kind == TomlKind::Array || kind == TomlKind::ArrayOfTables; }
  // Entry of a table by exact key, or null. Linear: for callers' look-ups.
  const TomlValue* find(std::string_view key) const;

 protected:
  // A copy would outlive the document whose storage it views; only the
  // document and its builder copy values.
  friend class TomlBuilder;
  TomlValue(const TomlValue&) = default;
  TomlValue& operator=(const TomlValue&) = default;
};

struct TomlEntry {
  std::string_view key;  // decoded: a quoted key and the same key bare are equal
  ByteRange key_pos;
  TomlValue value;
};

// A parsed document: its root table, and the storage of all its nodes.
// Moving it keeps every node where it is.
class TomlDocument : public TomlValue {
 public:
  TomlDocument() = default;
  TomlDocument(TomlDocument&&) = default;
  TomlDocument& operator=(TomlDocument&&) = default;

 private:
  friend class TomlBuilder;
  std::unique_ptr<std::byte[]> nodes_;  // the entries and elements of all tables and arrays
  std::vector<std::unique_ptr<char[]>> texts_;  // decoded strings and keys
};

struct TomlError {
  std::string message;
  ByteRange pos;
};

inline constexpr std::size_t kMaxTomlDepth = 256;

// Plain TOML, or the settings flavour: the playbook language's `--`
// comments are read too. A line whose first non-blank characters are "--"
// is left out; any other line ends at its first "--" outside a quoted
// string and outside a "#" comment, and its trailing white space (Unicode)
// is not read; the lines of a multi-line string are read as written, less
// a carriage return before their line feed. Positions are those of the
// text as given.
enum class TomlFlavour : std::uint8_t { Plain, Settings };

// A text whose UTF-8 has been checked, so a reading need not check it
// again; only check() makes one. It views the text: keep that alive.
class CheckedUtf8 {
 public:
  static std::optional<CheckedUtf8> check(std::string_view text);
  std::string_view text() const { return text_; }

 private:
  explicit CheckedUtf8(std::string_view text) : text_(text) {}
  std::string_view text_;
};

// Parses a whole document; its root table has the position (0, 0). The
// document views `text`: keep it alive as long as the document.
std::expected<TomlDocument, TomlError> parse_toml(std::string_view text, TomlFlavour flavour = TomlFlavour::Plain);
std::expected<TomlDocument, TomlError> parse_toml(CheckedUtf8 text, TomlFlavour flavour = TomlFlavour::Plain);
// A temporary text would die before the document that views it.
template <class S>
  requires std::same_as<S, std::string>
void parse_toml(S&& text, TomlFlavour flavour = TomlFlavour::Plain) = delete;

// One line of a settings text as its comments leave it: the bytes
// [start, kept) are read, [start, end) is the line without its line feed.
struct SettingsLine {
  std::size_t start = 0;
  std::size_t kept = 0;
  std::size_t end = 0;
  bool dropped = false;  // a comment line: nothing of it is read
  bool last = false;     // no line feed follows
};

// The lines of a settings text in order, each with what its comments leave
// of it. The one place that says where a `--` comment starts.
class SettingsLines {
 public:
  explicit SettingsLines(std::string_view text) : text_(text) {}
  // The next line, or false at the end of the text.
  bool next(SettingsLine& line);
  // The next line that is not dropped, or false when none is left.
  bool next_kept(SettingsLine& line) {
    while (next(line))
      if (!line.dropped) return true;
    return false;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint8_t open_ = 0;  // the multi-line string still open, if any
};

}  // namespace qorv::support
