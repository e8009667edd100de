#pragma once
// Strict readers of action targets, one per kind: a text is read into the
// one standard form that operators write and the real tool reads one way
// only, or it is refused with the reason. Parse, don't match: the gate
// judges, counts and hands on the canonical text, never the raw one.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facts/facts.h"
#include "support/address_range.h"

namespace qorv::gate {

struct Target {
  facts::TargetKind kind = facts::TargetKind::Name;
  // What the adapter, the record and the count receive: the standard form,
  // with the letters as written wherever the named system tells case apart.
  std::string canonical;
  // The standard form folded (case and width): what lists are compared by.
  std::string key;
  // The addresses it stands for (an address or a range, read as such,
  // with the IPv4 an IPv6 address carries); empty for a name.
  std::vector<support::AddressSpan> spans;
  // How many addresses it stands for (a range its size, saturating); 1 for a name.
  std::uint64_t count = 1;
};

// Reads `text` as a target of `kind`. Text is NFKC-normalised and (except
// paths) case-folded to be read and compared; only host names and addresses
// are handed on folded; default-ignorable code points, control
// characters, white space, wildcards, URLs, ARNs, URIs and other wrappers do
// not parse. The error is the reason, to follow the target in a refusal:
// "is not an IPv4 or IPv6 address or range in standard form".
std::expected<Target, std::string> read_target(facts::TargetKind kind, std::string_view text);
// The same reading where only whether it reads matters (a list's reader
// trying a text written for another kind): none when read_target refuses.
std::optional<Target> read_target_quietly(facts::TargetKind kind, std::string_view text);

// The readings of texts read lately, by kind and exact text: the static
// reading counts a target by its standard form and the gate then judges
// it, action after action, so each is read once and its reading handed on.
// A slot per hash, which another text of the slot takes over: the room is
// bounded however many texts a playbook holds.
class TargetReads {
 public:
  using Read = std::expected<Target, std::string>;
  struct Entry {
    Read read = std::unexpected(std::string());
    // The module whose action last let the target pass against the lists
    // at `passed_nets` (gate/judge.h): the pass holds for the same module
    // and lists, whatever the verb. Null: none yet.
    std::string passed_module;
    const void* passed_nets = nullptr;
  };
  // The text read as `kind` (read_target), read now or before; good until
  // the next entry().
  Entry& entry(facts::TargetKind kind, std::string_view text);
  const Read& read(facts::TargetKind kind, std::string_view text) { return entry(kind, text).read; }

 private:
  // Slots go in pairs, a text in either of its pair's: two texts that
  // hash alike and come in turn keep each other.
  struct Slot {
    std::string text;
    facts::TargetKind kind = facts::TargetKind::None;
    bool used = false;
    bool last = false;  // the one of its pair found or filled last
    Entry entry;
  };
  // Longer texts are read again: they are rarely written twice.
  static constexpr std::size_t kMaxText = 256;
  // Few slots for a playbook of few texts; more, up to the bound, once
  // texts keep taking each other's.
  static constexpr std::size_t kFirstSlots = 64;
  static constexpr std::size_t kMaxSlots = 1024;
  std::vector<Slot> slots_;
  std::size_t fills_ = 0;  // texts read into a slot since the table grew
  Entry spare_;  // a text past kMaxText
};

// Why read_target refuses, for every kind, any text that holds `piece`,
// whatever stands before and after it: a code point no target holds (white
// space, a control, an invisible character), which is refused wherever it
// stands before the text is normalised. None when the piece alone cannot
// tell (a piece that is not valid UTF-8 by itself may end a character the
// text begins before it).
std::optional<std::string> refused_wherever(std::string_view piece);
// The same for a target read as `kind`: also an ASCII character its reader
// takes nowhere ('%' in a host name, '/' in a pod name). Paths take them all.
std::optional<std::string> refused_wherever_as(facts::TargetKind kind, std::string_view piece);
// Whether `c` is an ASCII character some kind's reader refuses wherever it
// stands, other than a hyphen or a dot: a piece worth keeping for the gate.
bool refused_by_some_kind(char c);

// A number where a target of `kind` is expected (`pid 42`): a target of a
// Name kind as its decimal text; refused where an address is expected.
std::expected<Target, std::string> read_number_target(facts::TargetKind kind, double n);

// Whether acting on `target` reaches the protected `entry` (read by the
// same reader, of the same or another kind): the same identity, a range
// that meets it, a parent path over it, a qualified form of it, another
// unit of the same service. Compared folded.
bool covers(const Target& target, const Target& entry);

}  // namespace qorv::gate
