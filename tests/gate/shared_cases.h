/*
 * Holds one constant table of exclusion lists and one of targets with the exact answer expected
 * for each, so that two test suites can run the same rows. A row flows one way: its raw target is
 * judged for a module and verb against the lists, and the resulting text is compared with the
 * row's expected string. The two tables are tied together only by their wording, since file names,
 * list names and entries from the lists are written out again inside the expected refusals. A
 * change to either table therefore has to be carried into the other by hand.
 */
#pragma once
// Targets judged by the machine's gate (tests/gate) and by the gate of a
// generated Rust program (tests/rustgen), each against the same safety
// lists: both must give every row's verdict in the same words. A row's
// `want` is "= " and the form handed on, or the whole refusal.
#include <cstdint>
#include <span>

namespace qorv::gate::shared {

// facts::TargetKind, numbered as the generated gate numbers kinds.
enum Kind : std::uint8_t { Address = 1, Host = 2, User = 3, Bucket = 4, Service = 8, Path = 11, Name = 13 };

// One exclusion list as the gate is to see it. Rows are filled by position and three neighbouring
// fields are plain strings, so swapping two of them still compiles and only shows up as wrong
// refusal texts.
struct List {
  const char* module;  // empty: every module
  // Quoted word for word after "defined in" in a refusal, so it must stay identical to the path in
  // the expected texts.
  const char* file;
  // Carries its table header where there is one, because refusals show both: "[s3]
  // exclude_buckets" appears whole in the text for Audit-Logs. Range refusals name the file but
  // not the list.
  const char* list;
  Kind kind;
  // Unused slots are nullptr, but a full row such as the address ranges has no terminator. A
  // reader must stop at the first nullptr or after three entries, whichever comes first.
  const char* entries[3];
};

// Entries are in the form the refusals quote: "DNS-Primary.corp.example." is reported as matching
// dns-primary.corp.example, spelled as here.
inline constexpr List kLists[] = {
    {"", "integrations/firewall.toml", "exclude_ranges", Address, {"10.0.0.0/8", "192.168.0.0/16", "127.0.0.1"}},
    {"edr", "integrations/edr.toml", "exclude_hosts", Host, {"dc-01", "dns-primary.corp.example", nullptr}},
    {"iam", "integrations/iam.toml", "exclude_users", User, {"admin", "break-glass", nullptr}},
    {"aws", "integrations/aws.toml", "[s3] exclude_buckets", Bucket, {"audit-logs", nullptr, nullptr}},
    {"linux", "integrations/linux.toml", "[safety] exclude_paths", Path, {"/srv/keep", nullptr, nullptr}},
    {"linux", "integrations/linux.toml", "[safety] exclude_services", Service, {"sshd", nullptr, nullptr}},
};

// One target and its verdict. Text and want are neighbouring strings filled by position, so their
// order matters.
struct Case {
  const char* module;
  // Stands alone in a refusal for an excluded target ("Cannot block IP ..."), but is joined to the
  // module in a refusal for an unreadable one ("Cannot firewall.block '...'").
  const char* verb;  // folded, as the gate shows it
  Kind kind;
  const char* text;
  const char* want;
};

// Starts with a space because it is pasted straight after a full stop by literal concatenation.
// Only refusals for excluded targets end with it; those built by QORV_NOT do not.
#define QORV_FINAL " This is a safety exclusion and cannot be overridden by playbook code."
// Follows directly after the range, hence the leading space. The file name must agree with the
// address row of kLists.
#define QORV_RANGES " defined in integrations/firewall.toml." QORV_FINAL
#define QORV_NOT(action, target, reason) \
  "Safety: Cannot " action " '" target "' \u2014 the target " reason ". Nothing was done."
// Used by the Address rows, where a range is also accepted, so the wording mentions one.
#define QORV_NOT_ADDRESS "is not an IPv4 or IPv6 address or range in standard form"
#define QORV_LENIENT "reads as an address to some tools but is not an IPv4 or IPv6 address in standard form"

inline constexpr Case kCases[] = {
    // Addresses and ranges, in every spelling a tool may read.
    {"firewall", "block", Address, "10.1.2.3",
     "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8" QORV_RANGES},
    {"firewall", "block", Address, "\uFF11\uFF10\uFF0E\uFF11\uFF0E\uFF12\uFF0E\uFF13",
     "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8" QORV_RANGES},
    {"firewall", "block", Address, "10\u30021\u30022\u30023",
     "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8" QORV_RANGES},
    {"firewall", "block", Address, "::FFFF:192.168.4.4",
     "Safety: Cannot block IP ::ffff:192.168.4.4 \u2014 it is in the excluded range 192.168.0.0/16" QORV_RANGES},
    {"firewall", "block", Address, "64:ff9b::10.1.2.3",
     "Safety: Cannot block IP 64:ff9b::a01:203 \u2014 it is in the excluded range 10.0.0.0/8" QORV_RANGES},
    {"firewall", "block", Address, "10.0.0.0/7",
     "Safety: Cannot block IP 10.0.0.0/7 \u2014 it overlaps the excluded range 10.0.0.0/8" QORV_RANGES},
    {"firewall", "block", Address, "64:ff9b:1::/48",
     "Safety: Cannot block IP 64:ff9b:1::/48 \u2014 it overlaps the excluded range 10.0.0.0/8" QORV_RANGES},
    {"firewall", "block", Address, "198.51.100.7/24", "= 198.51.100.0/24"},
    {"firewall", "block", Address, "2001:DB8::1", "= 2001:db8::1"},
    {"firewall", "block", Address, "0x0a010203", QORV_NOT("firewall.block", "0x0a010203", QORV_NOT_ADDRESS)},
    {"firewall", "block", Address, "010.1.2.3", QORV_NOT("firewall.block", "010.1.2.3", QORV_NOT_ADDRESS)},
    {"firewall", "block", Address, "any", QORV_NOT("firewall.block", "any", QORV_NOT_ADDRESS)},
    {"firewall", "block", Address, "10.1.2.3 ",
     QORV_NOT("firewall.block", "10.1.2.3 ", "holds white space (U+0020)")},
    {"firewall", "block", Address, "10.1.2.3\a",
     QORV_NOT("firewall.block", "10.1.2.3\\u{7}", "holds a control character (U+0007)")},
    {"firewall", "block", Address, "10.1.2.3\u00AD",
     QORV_NOT("firewall.block", "10.1.2.3\u00AD", "holds an invisible character (U+00AD)")},
    {"firewall", "block", Address, "10.1.2.\u0378",
     QORV_NOT("firewall.block", "10.1.2.\u0378", "holds a code point that is no character (U+0378)")},
    {"firewall", "block", Address, "10.1.2.3\u3000",
     QORV_NOT("firewall.block", "10.1.2.3\u3000", "holds white space (U+3000)")},
    // Hosts: case, width, a trailing dot, qualified names, addresses.
    {"edr", "isolate", Host, "DNS-Primary.corp.example.",
     "Safety: Cannot isolate dns-primary.corp.example \u2014 it matches dns-primary.corp.example in exclude_hosts "
     "defined in integrations/edr.toml." QORV_FINAL},
    {"edr", "isolate", Host, "\uFF44\uFF43\uFF0D\uFF10\uFF11",
     "Safety: Cannot isolate dc-01 \u2014 it matches dc-01 in exclude_hosts defined in integrations/edr.toml."
     QORV_FINAL},
    {"edr", "isolate", Host, "dc-01.corp.example",
     "Safety: Cannot isolate dc-01.corp.example \u2014 it matches dc-01 in exclude_hosts defined in "
     "integrations/edr.toml." QORV_FINAL},
    {"edr", "isolate", Host, "WS-7", "= ws-7"},
    {"edr", "isolate", Host, "10.1.2.3",
     "Safety: Cannot isolate IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8" QORV_RANGES},
    {"edr", "isolate", Host, "167838211", QORV_NOT("edr.isolate", "167838211", QORV_LENIENT)},
    {"edr", "isolate", Host, "[10.1.2.3]:22", QORV_NOT("edr.isolate", "[10.1.2.3]:22", QORV_LENIENT)},
    {"edr", "isolate", Host, "http://dc-01/", QORV_NOT("edr.isolate", "http://dc-01/", "is a URL, not a host")},
    // Users: the letters as written are handed on, the folded form compared.
    {"iam", "lock", User, "Admin",
     "Safety: Cannot lock Admin \u2014 it matches admin in exclude_users defined in integrations/iam.toml."
     QORV_FINAL},
    {"iam", "lock", User, "\uFF21\uFF24\uFF2D\uFF29\uFF2E",
     "Safety: Cannot lock ADMIN \u2014 it matches admin in exclude_users defined in integrations/iam.toml."
     QORV_FINAL},
    {"iam", "lock", User, "break-glass@corp.example.com",
     "Safety: Cannot lock break-glass@corp.example.com \u2014 it matches break-glass in exclude_users defined in "
     "integrations/iam.toml." QORV_FINAL},
    {"iam", "lock", User, "Alice", "= Alice"},
    {"iam", "lock", User, "\u212Aate", "= Kate"},
    {"iam", "lock", User, "stra\u00DFe",
     QORV_NOT("iam.lock", "stra\u00DFe", "holds a letter whose case does not read one way")},
    {"iam", "lock", User, "0", QORV_NOT("iam.lock", "0", "is a number (a user id), not a user name")},
    {"iam", "lock", User, "CORP\\admin",
     QORV_NOT("iam.lock", "CORP\\admin", "holds a backslash (a DOMAIN\\user or escaped form)")},
    {"iam", "lock", User, "-admin", QORV_NOT("iam.lock", "-admin", "is a command-line flag, not a user")},
    {"iam", "disable", Name, "ADMIN",
     "Safety: Cannot disable ADMIN \u2014 it matches admin in exclude_users defined in integrations/iam.toml."
     QORV_FINAL},
    {"aws", "delete", Bucket, "Audit-Logs",
     "Safety: Cannot delete Audit-Logs \u2014 it matches audit-logs in [s3] exclude_buckets defined in "
     "integrations/aws.toml." QORV_FINAL},
    // Paths keep their case; compatibility forms and "." read as the plain ones.
    {"linux", "delete", Path, "/srv/keep/a.txt",
     "Safety: Cannot delete /srv/keep/a.txt \u2014 it matches /srv/keep in [safety] exclude_paths defined in "
     "integrations/linux.toml." QORV_FINAL},
    {"linux", "delete", Path, "/srv//keep/./b",
     "Safety: Cannot delete /srv/keep/b \u2014 it matches /srv/keep in [safety] exclude_paths defined in "
     "integrations/linux.toml." QORV_FINAL},
    {"linux", "delete", Path, "/srv/\uFF4B\uFF45\uFF45\uFF50/x",
     "Safety: Cannot delete /srv/keep/x \u2014 it matches /srv/keep in [safety] exclude_paths defined in "
     "integrations/linux.toml." QORV_FINAL},
    {"linux", "delete", Path, "/srv/Keep", "= /srv/Keep"},
    {"linux", "delete", Path, "/srv/caf\u0065\u0301", "= /srv/caf\u00E9"},
    {"linux", "delete", Path, "/srv/\u1100\u1161", "= /srv/\uAC00"},
    {"linux", "delete", Path, "/proc/self/root/srv/keep",
     "Safety: Cannot delete /srv/keep \u2014 it matches /srv/keep in [safety] exclude_paths defined in "
     "integrations/linux.toml." QORV_FINAL},
    {"linux", "delete", Path, "/proc/1/root/etc",
     QORV_NOT("linux.delete", "/proc/1/root/etc",
              "names a file through a process's view in /proc (its root, directory or open files)")},
    {"linux", "delete", Path, "/srv/../srv/keep",
     QORV_NOT("linux.delete", "/srv/../srv/keep", "holds a '..' component (a tool resolves it after links)")},
    {"linux", "delete", Path, "srv/keep", QORV_NOT("linux.delete", "srv/keep", "is not an absolute path")},
    // Services: another unit of a protected service is that service.
    {"linux", "stop", Service, "sshd.socket",
     "Safety: Cannot stop sshd.socket \u2014 it matches sshd in [safety] exclude_services defined in "
     "integrations/linux.toml." QORV_FINAL},
    {"linux", "stop", Service, "sshd@1.service",
     "Safety: Cannot stop sshd@1 \u2014 it matches sshd in [safety] exclude_services defined in "
     "integrations/linux.toml." QORV_FINAL},
    // Names: an address inside one is where a tool that splits it may go.
    {"linux", "kill", Name, "x/10.1.2.3:443",
     QORV_NOT("linux.kill", "x/10.1.2.3:443",
              "holds an address inside a name (an address is a target of its own, in standard form)")},
    {"linux", "kill", Name, "\uFB01le-server", "= file-server"},
    {"linux", "kill", Name, "root@10.1.2.3",
     "Safety: Cannot kill IP root@10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8" QORV_RANGES},
};

#undef QORV_FINAL
#undef QORV_RANGES
#undef QORV_NOT
#undef QORV_NOT_ADDRESS
#undef QORV_LENIENT

}  // namespace qorv::gate::shared
