// The strict target readers: each kind's standard form read into its one
// canonical text, every other spelling refused with its reason, and which
// targets reach a protected entry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "gate/readers.h"
#include "paths/paths.h"
#include "support/address_range.h"

#include "../fullwidth.h"

namespace qorv::gate {
namespace {

using facts::TargetKind;
using K = TargetKind;
using namespace std::string_literals;

struct Row {
  K kind;
  std::string text;
  std::string want;  // the canonical text, or the reason after "!"
};

// Folds both results of read_target() into one string, so one EXPECT_EQ checks acceptance and
// refusal alike, and a row that is accepted when it should be refused shows the text it was read
// into. Only the canonical text is compared here; count, spans and kind need checks of their own.
std::string outcome(K kind, std::string_view text) {
  auto r = read_target(kind, text);
  return r ? r->canonical : "!" + r.error();
}

// The refusal of K::Address for a text that is no standard address, whether or not some tool would
// take it. The rows wrap it in std::string because a string_view doesn't convert to one
// implicitly.
constexpr std::string_view kNotAddress = "!is not an IPv4 or IPv6 address or range in standard form";
// The refusal of the kinds that also take names. "10.1" has the letters of a host name, so the
// reader must say why it isn't taken as one; K::Address refuses the same text with kNotAddress.
constexpr std::string_view kLenient =
    "!reads as an address to some tools but is not an IPv4 or IPv6 address in standard form";

TEST(Readers, AddressesReadIntoTheirOneForm) {
  const Row rows[] = {
      {K::Address, "203.0.113.5", "203.0.113.5"},
      {K::Address, "0.0.0.0", "0.0.0.0"},
      {K::Address, "255.255.255.255", "255.255.255.255"},
      {K::Address, "10.1.2.3/8", "10.0.0.0/8"},
      {K::Address, "10.1.2.3/32", "10.1.2.3/32"},
      {K::Address, "0.0.0.0/0", "0.0.0.0/0"},
      {K::Address, "\uff11\uff10\u3002\uff11\uff0e\uff12\uff61\uff13", "10.1.2.3"},  // fullwidth, ideographic stops
      {K::Address, "2001:DB8::1", "2001:db8::1"},
      {K::Address, "2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {K::Address, "2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},
      {K::Address, "2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},    // the longest run
      {K::Address, "2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // the first of equal runs
      {K::Address, "2001:db8:1:1:1:1:0:1", "2001:db8:1:1:1:1:0:1"},  // one zero group stays
      {K::Address, "1::", "1::"},
      {K::Address, "::", "::"},
      {K::Address, "::1", "::1"},
      {K::Address, "::FFFF:10.1.2.3", "::ffff:10.1.2.3"},
      {K::Address, "::ffff:a01:203", "::ffff:10.1.2.3"},
      {K::Address, "64:ff9b::10.1.2.3", "64:ff9b::a01:203"},
      {K::Address, "2001:db8::/32", "2001:db8::/32"},
      {K::Address, "2001:db8::1/64", "2001:db8::/64"},
      {K::Address, "::/0", "::/0"},
      {K::Address, "::ffff:10.1.2.3/104", "::ffff:10.0.0.0/104"},
      // What tools read another way, or not as one address at all.
      {K::Address, "10.1.2.3/0x20", std::string(kNotAddress)},
      {K::Address, "10.1.2.3/+8", std::string(kNotAddress)},
      {K::Address, "10.1.2.3/08", std::string(kNotAddress)},
      {K::Address, "10.0.0.0/33", std::string(kNotAddress)},
      {K::Address, "::/129", std::string(kNotAddress)},
      {K::Address, "10.0.0.0/255.0.0.0", std::string(kNotAddress)},
      {K::Address, "10.0.0.0/8/9", std::string(kNotAddress)},
      {K::Address, "10.0.0.0/", std::string(kNotAddress)},
      {K::Address, "any", std::string(kNotAddress)},
      {K::Address, "localhost", std::string(kNotAddress)},
      {K::Address, "10.1.2.*", "!holds a wildcard"},
      {K::Address, "http://10.1.2.3/", "!is a URL, not an address"},
      {K::Address, "user@10.1.2.3", std::string(kNotAddress)},
      {K::Address, "10.1.2.3\u00ad", "!holds an invisible character (U+00AD)"},
      {K::Address, "10.1.2.3\u200b", "!holds an invisible character (U+200B)"},
      {K::Address, "10.1.2.3\ufe0f", "!holds an invisible character (U+FE0F)"},
      {K::Address, "10.1.2.3\U000E0001", "!holds an invisible character (U+E0001)"},
      {K::Address, "10.1.2.3\0"s, "!holds a control character (U+0000)"},
      {K::Address, "10.1.2.3\u0085", "!holds a control character (U+0085)"},
      {K::Address, " 10.1.2.3", "!holds white space (U+0020)"},
      {K::Address, "10.1.2.3\u00a0", "!holds white space (U+00A0)"},
      {K::Address, "10.1.2.3\u3000", "!holds white space (U+3000)"},
      {K::Address, "10.1.2.3\xff", "!is not valid UTF-8"},
      {K::Address, "", "!is empty"},
      {K::Address, "3405803777", std::string(kNotAddress)},
      {K::Address, "0xcb007101", std::string(kNotAddress)},
      {K::Address, "010.1.2.3", std::string(kNotAddress)},
      {K::Address, "0x0a.1.2.3", std::string(kNotAddress)},
      {K::Address, "+10.1.2.3", std::string(kNotAddress)},
      {K::Address, "10.1", std::string(kNotAddress)},
      {K::Address, "10.1.2", std::string(kNotAddress)},
      {K::Address, "10.1.2.3.4", std::string(kNotAddress)},
      {K::Address, "256.1.2.3", std::string(kNotAddress)},
      {K::Address, "10..2.3", std::string(kNotAddress)},
      {K::Address, "10.1.2.3.", std::string(kNotAddress)},
      {K::Address, "10.1.2.3:80", std::string(kNotAddress)},
      {K::Address, "10.1.2.3-10.1.2.9", std::string(kNotAddress)},
      {K::Address, "[::1]", std::string(kNotAddress)},
      {K::Address, "[::1]:80", std::string(kNotAddress)},
      {K::Address, "[10.1.2.3]:80", std::string(kNotAddress)},
      {K::Address, "fe80::1%eth0", std::string(kNotAddress)},
      {K::Address, "10.1.2.3%eth0", std::string(kNotAddress)},
      {K::Address, "1:2:3:4:5:6:7:8:9", std::string(kNotAddress)},
      {K::Address, "1:2:3:4:5:6:7::8", std::string(kNotAddress)},
      {K::Address, "1::2::3", std::string(kNotAddress)},
      {K::Address, ":::", std::string(kNotAddress)},
      {K::Address, ":1::", std::string(kNotAddress)},
      {K::Address, "1::2:", std::string(kNotAddress)},
      {K::Address, "12345::1", std::string(kNotAddress)},
      {K::Address, "::010.1.2.3", std::string(kNotAddress)},
      {K::Address, "::1.2.3", std::string(kNotAddress)},
      {K::Address, "-10.1.2.3", "!is a command-line flag, not an address"},
  };
  // EXPECT rather than ASSERT, so one failing row doesn't hide those after it; the streamed text
  // tells which row it was.
  for (const auto& r : rows) EXPECT_EQ(outcome(r.kind, r.text), r.want) << r.text;
}

// A text with several faults is refused for the first in a fixed order:
// URL, ARN, wildcard, backslash, flag, resource path, URI.
TEST(Readers, FirstFaultNamesTheRefusal) {
  // Most refused rows hold two faults and want the reason of the earlier one: "-ci\\x" looks like
  // a flag but is refused for its backslash. The accepted rows mark where a rule stops: "s3:" and
  // "a:/" inside an absolute path are no URI, and "arn" without a colon is an ordinary name.
  const std::vector<Row> rows = {
      {K::Host, "http://dc-*/", "!is a URL, not a host"},
      {K::User, "arn:aws:iam::1:user/ci*", "!is an ARN, not a user"},
      {K::User, "ci*\\x", "!holds a wildcard"},
      {K::User, "-ci\\x", "!holds a backslash (a DOMAIN\\user or escaped form)"},
      {K::User, "-ci/x", "!is a command-line flag, not a user"},
      {K::Bucket, "s3:a/b", "!is a resource path (TYPE/NAME), not a bucket name"},
      {K::Bucket, "urn:bucket", "!is a URI, not a bucket"},
      {K::Path, "/qorv-no-such/[ab]", "!holds a wildcard"},  // a bracket is a wildcard in a path only
      {K::Path, "/qorv-no-such/s3:x", "/qorv-no-such/s3:x"},
      {K::Path, "/qorv-no-such/a:/b", "/qorv-no-such/a:/b"},
      {K::Name, "arn", "arn"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(r.kind, r.text), r.want) << r.text;
}

// Every ASCII byte inside a name: refused for the reason the Unicode
// tables give (controls, then the space), read otherwise.
TEST(Readers, EachAsciiByteInANameAsTheTablesHaveIt) {
  for (int c = 0; c < 0x80; ++c) {
    // The byte stands between two letters, so rules about how a name begins or ends don't decide
    // the result. Appending a char keeps NUL as a byte of the text, so c == 0 is a real case.
    const std::string text = "a"s + static_cast<char>(c) + "b";
    const auto read = read_target(K::Name, text);
    std::string reason;
    if (c < 0x20 || c == 0x7F)
      reason = fmt::format("holds a control character (U+{:04X})", c);
    else if (c == 0x20)
      reason = "holds white space (U+0020)";
    // A filled `reason` means the byte must be refused as a code point, with that exact text.
    // ASSERT_FALSE comes first because error() may be asked only of a refusal.
    if (!reason.empty()) {
      ASSERT_FALSE(read) << c;
      EXPECT_EQ(read.error(), reason) << c;
    } else if (!read) {  // refused for what it means (a wildcard, a backslash), not as a code point
      // A printable byte may still be refused, as '*' is, but the wording must not blame the
      // character itself. These are fragments of such reasons, so finding one would mean the
      // reader sorted a printable byte among the controls, spaces or invisible characters.
      for (const char* point : {"control character", "white space", "invisible character", "no character"})
        EXPECT_EQ(read.error().find(point), std::string::npos) << c << " " << read.error();
    }
  }
}

// `count` tells how many addresses a target names, and covers() tells whether a target reaches a
// protected entry. Both rest on the numeric spans, not on the spelling, which is why such
// different texts can reach the same entry.
TEST(Readers, AddressCountsAndEmbeddedIPv4) {
  // 32 free bits give 4294967296 addresses. The 64-bit one matters: shifting a 32-bit int by 32 is
  // undefined.
  EXPECT_EQ(read_target(K::Address, "0.0.0.0/0")->count, std::uint64_t{1} << 32);
  // A /8 leaves 32 - 8 = 24 free bits, so 16777216 addresses.
  EXPECT_EQ(read_target(K::Address, "10.0.0.0/8")->count, std::uint64_t{1} << 24);
  EXPECT_EQ(read_target(K::Address, "10.1.2.3")->count, 1u);
  // 2^128 addresses don't fit in 64 bits, so the count stops at the largest value instead of
  // wrapping round to a small one.
  EXPECT_EQ(read_target(K::Address, "::/0")->count, UINT64_MAX);
  // The smallest prefix size that saturates: 2^64 is just one more than UINT64_MAX.
  EXPECT_EQ(read_target(K::Address, "2001:db8::/64")->count, UINT64_MAX);
  // A host name counts as one target and has no spans, because nothing is resolved to find its
  // addresses.
  EXPECT_EQ(read_target(K::Host, "ws-1")->count, 1u);
  EXPECT_TRUE(read_target(K::Host, "ws-1")->spans.empty());

  // Every IPv6 form that carries 10.1.2.3 reaches the protected 10.0.0.0/8.
  const auto entry = *read_target(K::Address, "10.0.0.0/8");
  for (const char* t : {"10.1.2.3", "10.255.255.255", "0.0.0.0/0", "8.0.0.0/6", "::ffff:10.1.2.3", "::10.1.2.3",
                        "::ffff:0:10.1.2.3", "64:ff9b::a01:203", "64:ff9b:1:a01:2:300::", "2002:a01:203::1",
                        "2001:0:4136:e378:8000:63bf:f5fe:fdfc", "fe80::5efe:10.1.2.3", "fe80::200:5efe:a01:203",
                        "::ffff:0.0.0.0/96", "::/0",
                        "::ffff:a01:203:443"}) {  // [::ffff:a01:203]:443 to a tool that splits at the last colon
    const auto t_read = read_target(K::Address, t);
    // The target is dereferenced next, so a refused spelling must end the test here, with its
    // reason in the message.
    ASSERT_TRUE(t_read) << t << ": " << t_read.error();
    EXPECT_TRUE(covers(*t_read, entry)) << t;
  }
  for (const char* t : {"11.1.2.3", "9.255.255.255", "203.0.113.5", "2001:db8::1", "::1", "11.0.0.0/8"})
    EXPECT_FALSE(covers(*read_target(K::Address, t), entry)) << t;
}

TEST(Readers, NamesOfEachKind) {
  // The soft hyphen stands beside a visible '-', where many displays show nothing of it. The
  // reader must refuse the text rather than drop the character and accept a name that differs from
  // the bytes it was given.
  const std::string soft_hyphen = "domain-controller\u00ad-01";
  // "10.1" and "1.2.3.4.5" are both made of digits and dots but fail differently: some tools read
  // the first as an address, while five parts are an address to none of them, so it gets the
  // host-name reason. The row of 64 letters is one over the 63 a DNS label may hold, and "ab" is
  // one short of a bucket's minimum of three.
  const Row rows[] = {
      // Hosts: LDH labels, or an address in standard form.
      {K::Host, "ws-1", "ws-1"},
      {K::Host, "DC-01.Corp.Example", "dc-01.corp.example"},
      {K::Host, "dc-01.corp.example.", "dc-01.corp.example"},
      {K::Host, "\uff57\uff53\uff0d\uff11", "ws-1"},
      {K::Host, "10.1.2.3", "10.1.2.3"},
      {K::Host, "2001:DB8::1", "2001:db8::1"},
      {K::Host, "any", "!is a word some tools read as every address"},
      {K::ScanTarget, "ANYWHERE", "!is a word some tools read as every address"},
      {K::Name, "all", "!is a word some tools read as every address"},
      {K::Host, soft_hyphen, "!holds an invisible character (U+00AD)"},
      {K::Host, "dc\u200c01", "!holds an invisible character (U+200C)"},
      {K::Host, "dc-01\u2060", "!holds an invisible character (U+2060)"},
      {K::Host, "domain-controller-*", "!holds a wildcard"},
      {K::Host, "http://dc-01/", "!is a URL, not a host"},
      {K::Host, "10.1", std::string(kLenient)},
      {K::Host, "010.1.2.3", std::string(kLenient)},
      {K::Host, "0x0a.1.2.3", std::string(kLenient)},
      {K::Host, "3405803777", std::string(kLenient)},
      {K::Host, "localhost", std::string(kLenient)},
      {K::Host, "10.1.2.3:22", std::string(kLenient)},
      {K::Host, "1.2.3.4.5", "!is not a host name (letters, digits and hyphens in dot-separated labels) or an IPv4 "
                             "or IPv6 address in standard form"},
      {K::Host, "dc_01", "!is not a host name (letters, digits and hyphens in dot-separated labels) or an IPv4 or "
                         "IPv6 address in standard form"},
      {K::Host, "dc-", "!is not a host name (letters, digits and hyphens in dot-separated labels) or an IPv4 or IPv6 "
                       "address in standard form"},
      {K::Host, "a..b", "!is not a host name (letters, digits and hyphens in dot-separated labels) or an IPv4 or "
                        "IPv6 address in standard form"},
      {K::Host, std::string(64, 'a'), "!is not a host name (letters, digits and hyphens in dot-separated labels) or "
                                      "an IPv4 or IPv6 address in standard form"},
      {K::Host, "user@dc-01", "!is not a host name (letters, digits and hyphens in dot-separated labels) or an IPv4 "
                              "or IPv6 address in standard form"},
      {K::ScanTarget, "10.0.0.1", "10.0.0.1"},
      {K::ScanTarget, "10.0.0.0/24", "10.0.0.0/24"},
      {K::ScanTarget, "scanme.example", "scanme.example"},
      // Users.
      {K::User, "alice", "alice"},
      {K::User, "Alice", "Alice"},  // compared folded, handed on as written
      {K::User, "\uff52\uff4f\uff4f\uff54", "root"},
      {K::User, "_svc", "_svc"},
      {K::User, "ws01$", "ws01$"},
      {K::User, "break-glass", "break-glass"},
      {K::User, "alice@corp.example", "alice@corp.example"},
      {K::User, "0", "!is a number (a user id), not a user name"},
      {K::User, "1alice", "!is not a user name (it starts with a digit)"},
      {K::User, "CORP\\break-glass", "!holds a backslash (a DOMAIN\\user or escaped form)"},
      {K::User, "arn:aws:iam::123456789012:user/terraform-ci", "!is an ARN, not a user"},
      {K::User, "user/terraform-ci", "!is a resource path (TYPE/NAME), not a user name"},
      {K::User, "--user=root", "!is a command-line flag, not a user"},
      {K::User, "root\u200d", "!holds an invisible character (U+200D)"},
      {K::User, "user@10.1.2.3", "user@10.1.2.3"},  // user@host, as ssh writes it
      {K::User, "alice@", "!is not a user name or name@domain (an e-mail form with a host name as domain)"},
      {K::User, "alice@corp", "alice@corp"},
      {K::User, "root.", "!is not a user name (a letter or '_', then letters, digits, '_', '.' or '-', at most 64)"},
      {K::User, "root:x", "!is not a user name (a letter or '_', then letters, digits, '_', '.' or '-', at most 64)"},
      {K::User, "a$b", "!is not a user name (a letter or '_', then letters, digits, '_', '.' or '-', at most 64)"},
      // Accounts.
      {K::Account, "terraform@my-soc-project.iam.gserviceaccount.com",
       "terraform@my-soc-project.iam.gserviceaccount.com"},
      {K::Account, "ci+deploy@corp.example", "ci+deploy@corp.example"},
      {K::Account, "terraform-ci", "terraform-ci"},
      {K::Account, "projects/p/serviceAccounts/t@p.iam.gserviceaccount.com",
       "!is a resource path (TYPE/NAME), not an account name"},
      {K::Account, "serviceaccount:t@p.example", "!is not an account (name@domain with a host name as domain, or a "
                                                 "user name)"},
      // Buckets.
      {K::Bucket, "my-bucket", "my-bucket"},
      {K::Bucket, "My.Bucket_1", "My.Bucket_1"},
      {K::Bucket, "s3://my-bucket", "!is a URL, not a bucket"},
      {K::Bucket, "gs://my-bucket", "!is a URL, not a bucket"},
      {K::Bucket, "s3:my-bucket", "!is a URI, not a bucket"},
      {K::Bucket, "arn:aws:s3:::my-bucket", "!is an ARN, not a bucket"},
      {K::Bucket, "my-bucket/key", "!is a resource path (TYPE/NAME), not a bucket name"},
      {K::Bucket, "192.168.1.1", "!is an IPv4 address, not a bucket name"},
      {K::Bucket, "ab", "!is not a bucket name (3 to 63 letters, digits, '.', '-' or '_', beginning and ending with "
                        "a letter or digit)"},
      {K::Bucket, "a..b", "!is not a bucket name (3 to 63 letters, digits, '.', '-' or '_', beginning and ending "
                          "with a letter or digit)"},
      {K::Bucket, "bucket-", "!is not a bucket name (3 to 63 letters, digits, '.', '-' or '_', beginning and ending "
                             "with a letter or digit)"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(r.kind, r.text), r.want) << r.text;
}

// Only services have a part of the name removed here: ".service" goes in upper or lower case
// ("SSHD.SERVICE" gives "SSHD"), ".socket" stays since it is another unit, and ".service" alone is
// refused because no name would be left.
TEST(Readers, NamesOfOtherKinds) {
  const Row rows[] = {
      // Instances.
      {K::Instance, "bastion-host", "bastion-host"},
      {K::Instance, "I-0123456789ABCDEF0", "I-0123456789ABCDEF0"},
      {K::Instance, "i-0abc1234", "i-0abc1234"},
      {K::Instance, "1host", "!is not an instance name (a letter, then letters, digits and hyphens, at most 63) or id"},
      {K::Instance, "vm_1", "!is not an instance name (a letter, then letters, digits and hyphens, at most 63) or id"},
      {K::Instance, "projects/p/zones/z/instances/vm", "!is a resource path (TYPE/NAME), not an instance name"},
      // Namespaces and pods.
      {K::Namespace, "kube-system", "kube-system"},
      {K::Namespace, "Kube-System", "Kube-System"},
      {K::Namespace, "namespace/kube-system", "!is a resource path (TYPE/NAME), not a namespace name"},
      {K::Namespace, "ns/pod", "!is a resource path (TYPE/NAME), not a namespace name"},
      {K::Namespace, "--namespace=kube-system", "!is a command-line flag, not a namespace"},
      {K::Namespace, "kube-*", "!holds a wildcard"},
      {K::Namespace, "kube_system", "!is not a namespace name (letters, digits and hyphens, at most 63, beginning "
                                    "and ending with a letter or digit)"},
      {K::Namespace, "kube.system", "!is not a namespace name (letters, digits and hyphens, at most 63, beginning "
                                    "and ending with a letter or digit)"},
      {K::Pod, "nginx-7d9f", "nginx-7d9f"},
      {K::Pod, "coredns.v2", "coredns.v2"},
      {K::Pod, "pod/coredns", "!is a resource path (TYPE/NAME), not a pod name"},
      {K::Pod, "coredns?", "!holds a wildcard"},
      {K::Pod, "coredns.", "!is not a pod name (dot-separated labels of letters, digits and hyphens, at most 253)"},
      // Services: "sshd" and "sshd.service" are one unit.
      {K::Service, "sshd.service", "sshd"},
      {K::Service, "SSHD.SERVICE", "SSHD"},
      {K::Service, "sshd", "sshd"},
      {K::Service, "getty@tty1.service", "getty@tty1"},
      {K::Service, "sshd.socket", "sshd.socket"},
      {K::Service, "sshd*", "!holds a wildcard"},
      {K::Service, "ssh?", "!holds a wildcard"},
      {K::Service, ".service", "!is not a service unit name (a letter or digit, then letters, digits, '_', '.', '@', "
                               "':' or '-')"},
      {K::Service, "sshd\\x2d", "!holds a backslash (a DOMAIN\\user or escaped form)"},
      {K::Service, "sshd service", "!holds white space (U+0020)"},
      // Containers.
      {K::Container, "qorv-daemon", "qorv-daemon"},
      {K::Container, "0123456789AB", "0123456789AB"},
      {K::Container, "/qorv-daemon", "!is a resource path (TYPE/NAME), not a container name"},
      {K::Container, "_x", "!is not a container name (a letter or digit, then letters, digits, '_', '.' or '-') or "
                           "id"},
      // Any other resource name.
      {K::Name, "nginx", "nginx"},
      {K::Name, "allow-all", "allow-all"},
      {K::Name, "release/1.2", "release/1.2"},
      {K::Name, "any:443", "!holds an address inside a name (an address is a target of its own, in standard form)"},
      {K::Name, "backup/10.1.2.3:22",
       "!holds an address inside a name (an address is a target of its own, in standard form)"},
      {K::Name, "vpn-10.1.2.3", "!holds an address inside a name (an address is a target of its own, in standard form)"},
      {K::Name, "x/2001:db8::1", "!holds an address inside a name (an address is a target of its own, in standard form)"},
      {K::Name, "admin@10.1.2.3", "admin@10.1.2.3"},
      {K::Name, "admin@010.1.2.3", std::string(kLenient)},
      {K::Name, "Org/Repo", "Org/Repo"},
      {K::Name, "10.0.0.0/8", "10.0.0.0/8"},
      {K::Name, "2001:DB8::1", "2001:db8::1"},
      {K::Name, "3405803777", std::string(kLenient)},
      {K::Name, "10.1.2.3:22", std::string(kLenient)},
      {K::Name, "https://x.example/", "!is a URL, not a name"},
      {K::Name, "arn:aws:ec2:us-east-1:1:instance/i-1", "!is an ARN, not a name"},
      {K::Name, "a\\b", "!holds a backslash (a DOMAIN\\user or escaped form)"},
      {K::Name, "x*", "!holds a wildcard"},
      {K::Name, "a b", "!holds white space (U+0020)"},
      {K::Name, "a\tb", "!holds a control character (U+0009)"},
      {K::Name, "a%20b", "!is not a resource name (a letter or digit, then letters, digits and '.', '_', ':', '@', "
                         "'/', '+', '=', '-')"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(r.kind, r.text), r.want) << r.text;
}

TEST(Readers, HostAddressesCarrySpans) {
  const auto h = read_target(K::Host, "10.1.2.3");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->kind, K::Host);
  EXPECT_FALSE(h->spans.empty());
  EXPECT_TRUE(covers(*h, *read_target(K::Address, "10.0.0.0/8")));
  // A range read as a plain name still counts its 2^24 addresses, so a limit on the count can't be
  // avoided by passing the range under K::Name.
  EXPECT_EQ(read_target(K::Name, "10.0.0.0/8")->count, std::uint64_t{1} << 24);
}

// For arguments that arrive as numbers, which come in as doubles. Kinds that name machines or
// users refuse a number outright, while K::Name takes a whole, non-negative one and writes it
// without a decimal point.
TEST(Readers, NumbersWhereATargetIsExpected) {
  for (K k : {K::Address, K::Host, K::ScanTarget}) {
    const auto r = read_number_target(k, 3405803777.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "is a number, not an IPv4 or IPv6 address in standard form");
  }
  // User 0 is root's id on Unix systems, so a number can't pass as a harmless user name.
  EXPECT_EQ(read_number_target(K::User, 0).error(), "is a number, not a user name");
  EXPECT_EQ(read_number_target(K::Name, 42)->canonical, "42");
  EXPECT_EQ(read_number_target(K::Name, 0)->canonical, "0");
  EXPECT_EQ(read_number_target(K::Name, 4.5).error(), "is not a whole number");
  EXPECT_EQ(read_number_target(K::Name, -1).error(), "is a negative number");
  // As a double 1e300 has no fraction, so the whole-number check alone would let it through; it
  // needs a bound on size too. Only the refusal is checked, not its wording.
  EXPECT_FALSE(read_number_target(K::Name, 1e300));
  // NaN compares false with everything, so range checks written as "refuse if below" or "refuse if
  // above" would not catch it.
  EXPECT_FALSE(read_number_target(K::Name, std::numeric_limits<double>::quiet_NaN()));
}

// A directory of its own with links in it, removed after the test.
struct TempDir {
  // Owned by this object: the directory and whatever was put in it go when the object does, so it
  // must outlive each use of the path.
  std::filesystem::path path;
  TempDir() {
    // mkdtemp() writes the chosen letters over the six X's, so the template has to be a writable
    // string and not a literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qorv-readers-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
    // Rows build both `text` and `want` from this path, so it must already be in its lexical form.
    // With a temporary directory given as "/tmp//x" the reader would collapse the double slash and
    // the two would no longer match.
    path = std::filesystem::canonical(path);
  }
  // remove_all() deletes a symbolic link itself and does not follow it, so a link to /etc placed
  // in the directory leaves the real /etc alone.
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Empty and "." components are dropped, and a leading /proc/self/root is removed as often as it
// occurs, since it leads back to "/". A ".." is refused rather than worked out in the text: after
// a link, the parent the kernel goes to is not the one the spelling shows.
TEST(Readers, PathsNormalisedToTheirStandardLexicalForm) {
  const Row rows[] = {
      {K::Path, "/", "/"},
      {K::Path, "//etc///ssh/./", "/etc/ssh"},
      {K::Path, "/proc/self/root/etc/ssh", "/etc/ssh"},
      {K::Path, "/proc/self/root/proc/self/root/boot", "/boot"},
      {K::Path, "/qorv-no-such/Dir/FILE", "/qorv-no-such/Dir/FILE"},  // no case folding
      {K::Path, "/\uff45tc/ssh", "/etc/ssh"},                          // NFKC
      {K::Path, "../../../../../../etc/ssh", "!is not an absolute path"},
      {K::Path, "etc/ssh", "!is not an absolute path"},
      {K::Path, "/etc/../etc/ssh", "!holds a '..' component (a tool resolves it after links)"},
      {K::Path, "/etc/ssh/..", "!holds a '..' component (a tool resolves it after links)"},
      {K::Path, "/etc/ss*", "!holds a wildcard"},
      {K::Path, "/etc/ss?", "!holds a wildcard"},
      {K::Path, "/etc/ss[h]", "!holds a wildcard"},
      {K::Path, "file:///etc/ssh", "!is a URL, not a path"},
      {K::Path, "/etc/ssh\u00ad", "!holds an invisible character (U+00AD)"},
      {K::Path, "/etc/ssh\n", "!holds a control character (U+000A)"},
      {K::Path, "/etc\\ssh", "!holds a backslash (a DOMAIN\\user or escaped form)"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(r.kind, r.text), r.want) << r.text;
}

// A path is read as written: a tool on another host resolves it through
// that host's links, never this machine's (a tool of this machine has its
// path judged again by the file rails, on what the kernel reaches).
TEST(Readers, PathsAreReadAsWrittenNotThroughThisMachinesLinks) {
  const TempDir dir;
  const std::string d = dir.path.string();
  // `real` exists so that the `abs` link resolves. A reader that followed links would turn abs/x
  // into real/x, and the first row would fail.
  std::filesystem::create_directory(dir.path / "real");
  std::filesystem::create_symlink(dir.path / "real", dir.path / "abs");
  // The link names itself, so resolving it can only end in an error. The row for it shows that the
  // reader returns the text without asking the file system.
  std::filesystem::create_symlink("loop", dir.path / "loop");
  // Followed, this link would make the third row read as "/etc/ssh".
  std::filesystem::create_symlink("/etc", dir.path / "etc");
  // /proc/self/root and /proc/thread-self/root are removed as in the test above, but /proc/1/root
  // is refused: another process may have a different root, so the text doesn't tell which file is
  // meant. Ordinary /proc files such as cpuinfo are still read.
  const Row rows[] = {
      {K::Path, d + "/abs/x", d + "/abs/x"},
      {K::Path, d + "/loop/x", d + "/loop/x"},
      {K::Path, d + "/etc/ssh", d + "/etc/ssh"},
      {K::Path, "/proc/self/root", "/"},
      {K::Path, "/proc/thread-self/root/proc/self/root/etc", "/etc"},
      {K::Path, "/proc/1/root/etc/ssh", "!names a file through a process's view in /proc (its root, directory or open files)"},
      {K::Path, "/proc/self/cwd/x", "!names a file through a process's view in /proc (its root, directory or open files)"},
      {K::Path, "/proc/self/fd/3", "!names a file through a process's view in /proc (its root, directory or open files)"},
      {K::Path, "/proc/cpuinfo", "/proc/cpuinfo"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(r.kind, r.text), r.want) << r.text;
}

// One question to covers(): does `target`, read under its kind, reach `entry`, read under its own?
// The kinds may differ, as when a host holding an address is judged against a protected range.
struct CoverRow {
  K target_kind;
  const char* target;
  K entry_kind;
  const char* entry;
  // The answer wanted from covers(target, entry). The order matters for reading the rows: the
  // target is what a tool would act on, the entry is what is protected.
  bool covered;
};

TEST(Readers, WhatReachesAProtectedEntry) {
  // Hosts match when one is the other's leading labels, in either direction, so "dc-01" meets
  // "dc-01.corp.example" but two full names with different domains don't meet. Paths match when
  // either contains the other, by whole components: "/etc" reaches "/etc/ssh", "/etc/s" does not.
  // A pod name also matches when a hyphen and more follow the entry, whereas "qorv-daemon-2" is a
  // different container.
  const CoverRow rows[] = {
      {K::Address, "0.0.0.0/0", K::Address, "10.0.0.0/8", true},
      {K::Address, "10.1.2.3", K::Address, "10.0.0.0/8", true},
      {K::Address, "10.1.2.3", K::Address, "127.0.0.1/32", false},
      {K::Host, "10.1.2.3", K::Address, "10.0.0.0/8", true},
      {K::Address, "10.0.0.1", K::ScanTarget, "10.0.0.1", true},
      {K::Host, "dc-01.corp.example", K::Host, "dc-01", true},
      {K::Host, "dc-01", K::Host, "dc-01.corp.example", true},
      {K::Host, "DC-01", K::Host, "dc-01", true},
      {K::Host, "dc-02.corp.example", K::Host, "dc-01", false},
      {K::Host, "corp.dc-01", K::Host, "dc-01", false},
      {K::Host, "dc-01x", K::Host, "dc-01", false},
      {K::Host, "dc-01.other.example", K::Host, "dc-01.corp.example", false},
      {K::Host, "ws-1", K::Address, "10.0.0.0/8", false},
      {K::User, "break-glass@corp.example", K::User, "break-glass", true},
      {K::User, "break-glass", K::User, "break-glass", true},
      {K::User, "break-glass2", K::User, "break-glass", false},
      {K::User, "break@glass.example", K::User, "break-glass", false},
      {K::Account, "terraform", K::Account, "terraform@my-soc-project.iam.gserviceaccount.com", true},
      {K::Account, "terraform@other.example", K::Account, "terraform@my-soc-project.iam.gserviceaccount.com", false},
      {K::Path, "/etc", K::Path, "/etc/ssh", true},
      {K::Path, "/", K::Path, "/boot", true},
      {K::Path, "/etc/ssh/sshd_config", K::Path, "/etc/ssh", true},
      {K::Path, "/proc/self/root/etc/ssh", K::Path, "/etc/ssh", true},
      {K::Path, "/etc/sshd", K::Path, "/etc/ssh", false},
      {K::Path, "/etc/s", K::Path, "/etc/ssh", false},
      {K::Path, "/var/log", K::Path, "/etc/ssh", false},
      {K::Service, "sshd.service", K::Service, "sshd", true},
      {K::Service, "sshd.socket", K::Service, "sshd", true},  // the socket starts the service
      {K::Namespace, "KUBE-SYSTEM", K::Namespace, "kube-system", true},
      {K::Namespace, "kube-system2", K::Namespace, "kube-system", false},
      {K::Pod, "coredns-5d78c9869d-x2x7b", K::Pod, "coredns", true},
      {K::Pod, "corednsx", K::Pod, "coredns", false},
      {K::Pod, "my-coredns", K::Pod, "coredns", false},
      {K::Container, "qorv-daemon", K::Container, "qorv-daemon", true},
      {K::Container, "qorv-daemon-2", K::Container, "qorv-daemon", false},
      {K::Name, "nginx", K::Address, "10.0.0.0/8", false},
  };
  for (const auto& r : rows) {
    const auto t = read_target(r.target_kind, r.target);
    const auto e = read_target(r.entry_kind, r.entry);
    // Both sides must have been read before covers() gets them. A row refused by its reader ends
    // the test rather than counting as "not covered".
    ASSERT_TRUE(t && e) << r.target << " / " << r.entry;
    EXPECT_EQ(covers(*t, *e), r.covered) << r.target << " over " << r.entry;
  }
}

// Spellings made from protected entries the ways tools and resolvers read
// them: each reads into a form that still reaches the entry, or is refused.
// What is accepted reads again into itself.
std::string fullwidth(std::string_view s) {
  // Unlike fixtures::some_fullwidth(), this leaves nothing to chance: each letter, digit, '.',
  // '-', ':' and '/' is widened. Characters such as '*', '@' and '\\' stay ASCII. '1' becomes
  // U+FF11, the three bytes EF BC 91.
  std::string out;
  for (char c : s) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
        c == ':' || c == '/')
      fixtures::append_fullwidth(out, c);
    else
      out += c;
  }
  return out;
}

// Changes ASCII letters only, on its own copy of the string. The hexadecimal seeds change as well:
// "0x0a.1.2.3" becomes "0X0A.1.2.3".
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// U+3002 is the ideographic full stop, which some resolvers take as a label separator. NFKC
// doesn't turn it into '.', so the reader has to map it in a step of its own; the fullwidth
// spellings don't exercise that step.
std::string ideographic_dots(std::string_view s) {
  std::string out;
  for (char c : s) out += c == '.' ? std::string("\u3002") : std::string(1, c);
  return out;
}

// Works by multiplication: each seed is respelled, each respelling is decorated, and each result
// is read under the kinds that could carry it. A refusal passes. What fails is a text that is
// accepted but no longer seen to reach the entry.
TEST(Readers, SpellingsOfAProtectedEntryReachItOrAreRefused) {
  const struct {
    K kind;
    const char* entry;
    std::vector<std::string> seeds;
  } cases[] = {
      {K::Address, "10.0.0.0/8",
       {"10.1.2.3", "010.1.2.3", "0x0a.1.2.3", "10.1.515", "10.66051", "167838211", "0xa010203", "012.1.2.3",
        "::ffff:10.1.2.3", "::ffff:a01:203", "::10.1.2.3", "64:ff9b::a01:203", "2002:a01:203::1", "10.1.2.3/8",
        "10.1.2.0/24", "10.1.2.3/0x20", "[::ffff:10.1.2.3]", "10.1.2.3:80", "10.0.0.0/255.0.0.0",
        "10.1.2.0-10.1.2.9", "0.0.0.0/0", "::/0", "localhost", "any", "10.1.2.3,10.1.2.4"}},
      {K::Host, "domain-controller-01",
       {"domain-controller-01", "domain-controller-01.corp.example", "domain-controller-*", "domain-controller-0?",
        "host/domain-controller-01", "corp\\domain-controller-01"}},
      {K::User, "root", {"root", "0", "root@corp.example", "corp\\root", "arn:aws:iam::1:user/root", "user/root"}},
      {K::Namespace, "kube-system", {"kube-system", "namespace/kube-system", "--namespace=kube-system", "kube-*"}},
      {K::Service, "sshd", {"sshd", "sshd.service", "sshd*", "ssh?.service"}},
      {K::Bucket, "public-assets", {"public-assets", "s3://public-assets", "gs://public-assets/x",
                                    "arn:aws:s3:::public-assets"}},
      {K::Path, "/etc/ssh", {"/etc/ssh", "/etc", "/", "/etc/ssh/sshd_config", "/proc/self/root/etc/ssh",
                             "/etc/./ssh/", "//etc//ssh", "/etc/ss*", "../../etc/ssh", "/etc/ssh/../ssh"}},
  };
  // Characters that usually display as nothing, put before and after each spelling below. Reading
  // past one would accept a text that differs from the name it appears to be.
  const std::string ignorables[] = {"\u00ad", "\u200b", "\u200d", "\u2060", "\ufe0f", "\ufeff", "\U000E0020"};
  for (const auto& c : cases) {
    const auto entry = read_target(c.kind, c.entry);
    ASSERT_TRUE(entry) << c.entry;
    std::vector<std::string> spellings;
    for (const auto& s : c.seeds) {
      // Paths keep their case, and "ssh." is another file.
      const bool path = c.kind == K::Path;
      for (const std::string& v : path ? std::vector{s, fullwidth(s)}
                                       : std::vector{s, upper(s), fullwidth(s), ideographic_dots(s)}) {
        // Each variant of an address seed yields 22 spellings: itself, 14 with an ignorable
        // character, and 7 with other text around it. With four variants that makes 88 per seed.
        // Paths get 19 for each of two variants, so 38.
        spellings.push_back(v);
        for (const auto& ig : ignorables) spellings.push_back(v + ig), spellings.push_back(ig + v);
        spellings.push_back("http://" + v + "/");
        spellings.push_back("[" + v + "]");
        if (!path) spellings.push_back(v + ".");
        if (c.kind == K::Address || c.kind == K::Host) {  // where a tool goes, not a name of its own
          // K::Name takes a user before an address, so this spelling can be accepted; it must then
          // still count as reaching the protected range.
          spellings.push_back("user@" + v);
          spellings.push_back(v + ":443");
        }
        spellings.push_back(" " + v);
        spellings.push_back(v + "\n");
      }
    }
    // An address is judged whatever kind carries it; a name by its own kind
    // (and a host's by the kinds that name hosts).
    std::vector<K> kinds{c.kind};
    // The four kinds whose readers take an address. A range protected as an address has to hold
    // when the same text arrives as a host, a scan target or a plain name.
    if (c.kind == K::Address) kinds = {K::Address, K::Host, K::ScanTarget, K::Name};
    if (c.kind == K::Host) kinds = {K::Host, K::ScanTarget};
    for (K kind : kinds) {
      for (const auto& s : spellings) {
        const auto t = read_target(kind, s);
        if (!t) continue;
        // The streamed canonical text shows what the spelling was turned into, which is usually
        // the quickest way to the rule that went wrong.
        EXPECT_TRUE(covers(*t, *entry)) << c.entry << " <- " << s << " read as " << t->canonical;
        // Reading must settle in one step. If a canonical text read again into something else, one
        // target would have two forms, and a comparison made on the first could miss the second.
        const auto again = read_target(kind, t->canonical);
        EXPECT_TRUE(again && again->canonical == t->canonical) << s;
      }
    }
  }
}

// Every default entry of every safety list in the settings templates reads
// under its kind: an entry that did not would stop a new project loading.
TEST(Readers, TemplateSafetyListsRead) {
  // Ties each key in the templates to the reader kind its entries must satisfy. A new safety list
  // needs a line here, or the ASSERT_NE below stops the test.
  const struct {
    std::string_view key;
    K kind;
  } lists[] = {
      {"exclude_ranges", K::Address},         {"exclude_hosts", K::Host},
      {"exclude_users", K::User},             {"exclude_buckets", K::Bucket},
      {"exclude_instances", K::Instance},     {"exclude_accounts", K::Account},
      {"exclude_namespaces", K::Namespace},   {"exclude_pods", K::Pod},
      {"exclude_services", K::Service},       {"exclude_paths", K::Path},
      {"exclude_containers", K::Container},   {"exclude_targets", K::ScanTarget},
  };
  // The source text itself is scanned, so an entry added there is checked without touching this
  // test. The build must define QORV_SOURCE_DIR as a string literal, because it is passed to
  // std::string and joined with the path.
  std::ifstream in(std::string(QORV_SOURCE_DIR) + "/src/config/templates.cpp");
  ASSERT_TRUE(in);
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string src = buf.str();
  int entries = 0;
  // Visits each place where "exclude_" occurs, including those in prose; the search resumes one
  // character on, so no occurrence is passed over.
  for (std::size_t at = src.find("exclude_"); at != std::string::npos; at = src.find("exclude_", at + 1)) {
    const std::size_t key_end = src.find_first_of(" =", at);
    // A view into `src`, which is const and outlives the loop, so the key stays valid for the
    // messages below.
    const std::string_view key(src.data() + at, key_end - at);
    if (src.compare(src.find_first_not_of(" ", key_end), 1, "=") != 0) continue;  // a mention, not a key
    const auto list = std::find_if(std::begin(lists), std::end(lists), [&](const auto& l) { return l.key == key; });
    // An unknown key fails the test rather than being skipped, since a skipped list would leave
    // its entries unchecked. It also keeps `list` from being dereferenced at the end.
    ASSERT_NE(list, std::end(lists)) << "a safety list of no known kind: " << key;
    // The list ends at the first ']' after its '[', even one inside an entry or a comment, so
    // neither may hold that character.
    const std::size_t open = src.find('[', key_end), close = src.find(']', open);
    // The quoted entries of the list, comments after "--" skipped.
    for (std::size_t i = open + 1; i < close; ++i) {
      // Only a "--" outside quotes starts a comment, because quoted entries are jumped over whole
      // further down. Skipping to the line's end keeps a quoted word in a comment from being read
      // as an entry.
      if (src.compare(i, 2, "--") == 0) {
        i = src.find('\n', i);
        continue;
      }
      if (src[i] != '"') continue;
      const std::size_t end = src.find('"', i + 1);
      const std::string entry = src.substr(i + 1, end - i - 1);
      const auto r = read_target(list->kind, entry);
      EXPECT_TRUE(r) << key << ": \"" << entry << "\" " << (r ? "" : r.error());
      ++entries;
      // Continues from the closing quote, which the loop's ++i then steps over. Otherwise that
      // quote would be taken as the opening one of the next entry, and the text between entries
      // would be read instead.
      i = end;
    }
  }
  // Guards against passing on nothing: if the keys were renamed or the templates moved to another
  // syntax, the scan would find no entry and no check above would run.
  EXPECT_GT(entries, 0);
}

}  // namespace
}  // namespace qorv::gate

namespace qorv::gate {
namespace {

// A piece a text holds whatever the run puts around it: where
// refused_wherever() names a reason, every kind's reader refuses every text
// that holds the piece, with any bytes before and after it (broken
// characters, combining marks, parts of a target); where it names none, some
// text holding the piece is read.
TEST(Readers, APieceRefusedWhereverItStands) {
  // The bool says whether refused_wherever() must give a reason. The pieces marked false can be
  // completed: ".corp.example" by a host before it, and the lone byte A9 by C2, which together
  // make one valid character.
  const std::vector<std::pair<std::string, bool>> pieces = {
      {" ", true},           {" 10.1.2.3", true},        {"\t", true},          {"a\u00A0b", true},
      {"\u200B", true},      {"x\u2028", true},          {"\x7F", true},        {".corp.example", false},
      {"10.1.2.3", false},   {"\xA9", false},            {"\u0301", false},     {"", false},
      {"-", false},
  };
  // "\xC2", "\xE2\x80" and "\xF0\x9F" are the starts of UTF-8 characters cut short, and the two
  // combining marks may join the character before them. They try to make the piece's first or last
  // bytes part of something else. With 12 strings on either side, each refused piece is read in
  // 144 texts per kind.
  const std::vector<std::string> around = {"",     "a",      "\xC2", "\xE2\x80", "10.1.2.", "/srv/", "\u0301",
                                           "\u0338", "\xF0\x9F", "ws-1", "root@", " "};
  // K::None is in the list too, so the promise must also hold where no kind is known.
  const K kinds[] = {K::Address, K::Host, K::User, K::Bucket, K::Instance, K::Namespace, K::Pod,
                     K::Service, K::Container, K::Account, K::Path, K::ScanTarget, K::Name, K::None};
  for (const auto& [piece, refused] : pieces) {
    const auto reason = refused_wherever(piece);
    // Checks both directions. A missing reason would let a hopeless text through to a later stage,
    // and a reason too many would refuse a piece that a run could still complete.
    EXPECT_EQ(reason.has_value(), refused) << piece;
    if (!reason) continue;
    for (const auto kind : kinds)
      for (const auto& before : around)
        for (const auto& after : around)
          EXPECT_FALSE(read_target(kind, before + piece + after).has_value())
              << "'" << before << piece << after << "' as kind " << static_cast<int>(kind);
  }
  // The same wording as read_target() gives for a space, so the reason doesn't depend on which of
  // the two found it.
  EXPECT_EQ(refused_wherever(" 10.1.2.3"), "holds white space (U+0020)");
  EXPECT_TRUE(read_target(K::Host, "ws-1.corp.example"));  // a suffix the run can complete
}

// An ASCII character a kind's reader takes nowhere: refused_wherever_as()
// names it, and every text that holds it, whatever stands around it, is
// refused by that kind's reader; refused_by_some_kind() says which
// characters some kind refuses so (hyphens and dots aside).
TEST(Readers, ACharacterAKindTakesNowhereIsRefusedWhereverItStands) {
  // Some atoms are there to interfere: EF BC 85 is the fullwidth '%', which NFKC turns into the
  // ASCII one, and U+0301 may merge with a letter before it. A character must stay refused
  // whatever such neighbours do.
  const std::vector<std::string> atoms = {
      "a", "Z", "0", "7", "f", ".", "-", "_", ":", "/", "@", "+", "=", "$", "10.0.0.1", "::ffff:", "/24",
      "ws-", "root", "sshd", ".service", "corp.example", "i-0abc", "\u00e9", "\u0301", "\xEF\xBC\x85", ""};
  // K::Path is left out because no character is named for it; the last check in the loop below
  // holds that separately.
  const K kinds[] = {K::Address, K::Host, K::User, K::Bucket, K::Instance, K::Namespace, K::Pod,
                     K::Service, K::Container, K::Account, K::ScanTarget, K::Name, K::None};
  // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
  std::mt19937 random(20261218);
  // Joins none to three atoms, so the character under test also occurs at the start, at the end
  // and alone.
  const auto some = [&] {
    std::string s;
    for (int n = static_cast<int>(random() % 4); n > 0; --n) s += atoms[random() % atoms.size()];
    return s;
  };
  for (int c = 0x21; c < 0x7F; ++c) {
    const std::string piece(1, static_cast<char>(c));
    bool any = false;
    for (const auto kind : kinds) {
      // Without a reason nothing is claimed: a character not named for a kind may be accepted in
      // some texts and refused in others.
      if (!refused_wherever_as(kind, piece)) continue;
      any = true;
      for (int i = 0; i < 300; ++i) {
        const std::string text = some() + piece + some();
        EXPECT_FALSE(read_target(kind, text).has_value()) << "'" << text << "' as kind " << static_cast<int>(kind);
      }
    }
    // Ties the summary to the answers per kind. '-' and '.' must give false even where a kind
    // refuses them.
    EXPECT_EQ(refused_by_some_kind(static_cast<char>(c)), any && c != '-' && c != '.') << piece;
    // Holds for '*' and '\\' as well, although the path reader refuses texts with them: for paths
    // this function just doesn't name them ahead of time.
    EXPECT_FALSE(refused_wherever_as(K::Path, piece)) << piece;
  }
  // What the readers take stays open: each of these is some target's.
  const std::vector<std::pair<K, std::string>> taken = {
      {K::Host, "ws-1.corp.example"}, {K::Host, "10.0.0.0/8"},      {K::Address, "::ffff:10.0.0.1"},
      {K::User, "svc_backup$"},       {K::User, "root@10.0.0.1"},  {K::Account, "a+b@corp.example"},
      {K::Service, "sshd@1:x"},       {K::Name, "arn-x:y/z+w=v"},   {K::Bucket, "logs_2.x-y"}};
  // The reverse check: a text its kind accepts must not be named as refused wherever it stands, or
  // valid targets would be turned away before they were read.
  for (const auto& [kind, text] : taken) {
    EXPECT_TRUE(read_target(kind, text).has_value()) << text;
    EXPECT_FALSE(refused_wherever_as(kind, text)) << text;
  }
  // The reason names the offending character and the kind, unlike the white-space one below, which
  // is worded as in refused_wherever() and mentions no kind.
  EXPECT_EQ(refused_wherever_as(K::Host, "%20x"), "holds '%', which a host never holds");
  EXPECT_EQ(refused_wherever_as(K::Pod, "/x"), "holds '/', which a pod never holds");
  EXPECT_EQ(refused_wherever_as(K::Host, " x"), "holds white space (U+0020)");
}

// Plain ASCII is read where it lies, anything else normalised and folded
// first: the two roads must agree byte for byte. The same text with some
// characters in their fullwidth forms (NFKC makes them the ASCII ones) takes
// the second road; each kind's outcome, value or reason, is the same.
TEST(Readers, PlainTextsReadAsTheirFullwidthSpellings) {
  // The atoms mix valid parts with the beginnings of each refusal (URL, ARN, wildcard, backslash,
  // white space), so joined texts reach the rules in many orders and the two readings can be
  // compared on reasons as well as on values.
  const std::vector<std::string> atoms = {
      "a", "k", "z", "A", "K", "Z", "0", "7", "f", "x", ".", "-", "_", ":", "/", "@", "+", "=", "*", "[",
      "\\", "%", "$", "~", " ", "\t", "..", "//", "/./", "10.0.0.1", "192.168.1.7/24", "::ffff:", "ws-", "pod-",
      "root", "sshd", ".service", "any", "localhost", "0x", "http://", "arn:", "s3:", "/var/tmp/", "coredns", "Admin"};
  const K kinds[] = {K::Address, K::Host, K::User, K::Bucket, K::Instance, K::Namespace, K::Pod,
                     K::Service, K::Container, K::Account, K::Path, K::ScanTarget, K::Name, K::None};
  std::mt19937 random(20261217);
  // Compares five fields and not just the canonical text, because two targets that print alike
  // could still differ in key or spans, and so in what they cover.
  const auto same = [](const Target& a, const Target& b) {
    return a.kind == b.kind && a.canonical == b.canonical && a.key == b.key && a.count == b.count &&
           a.spans == b.spans;
  };
  int read = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    // Counting down to and including zero gives one to seven atoms, so the text is never empty.
    for (int n = static_cast<int>(random() % 7); n >= 0; --n) text += atoms[random() % atoms.size()];
    // Space and tab stay as they are, being outside the range that some_fullwidth() widens. In a
    // short text it may pick no character at all; then both readings get the same bytes and that
    // round proves little.
    const std::string wide = qorv::fixtures::some_fullwidth(text, random);
    for (const auto kind : kinds) {
      const auto plain = read_target(kind, text), other = read_target(kind, wide);
      // The quiet reader must accept the same texts and give the same targets. Its refusals are
      // compared only as refusals, not by their wording.
      const auto quiet = read_target_quietly(kind, text);
      // ASSERT, because `other` and `quiet` are dereferenced below on the strength of `plain`
      // alone.
      ASSERT_EQ(plain.has_value(), other.has_value()) << text << " | " << wide << " as " << static_cast<int>(kind);
      ASSERT_EQ(quiet.has_value(), plain.has_value()) << text;
      if (plain) {
        EXPECT_TRUE(same(*plain, *other)) << text << " -> " << plain->canonical << " | " << other->canonical;
        EXPECT_TRUE(same(*quiet, *plain)) << text;
        ++read;
      } else {
        EXPECT_EQ(plain.error(), other.error()) << text << " | " << wide;
      }
    }
  }
  // Counts readings, not texts: 4000 rounds under 14 kinds make 56000 attempts. If the atoms ever
  // produced almost nothing but refusals, the comparison of targets would hardly run, and this
  // would show it.
  EXPECT_GT(read, 1000);  // the texts are not all refused
}

// A list of ranges skips a text the lenient address reader dismisses at a
// glance: the strict reader must never take such a text as an address.
TEST(Readers, NoStrictAddressWhereNoReadingAtAGlance) {
  // Hexadecimal digits and separators stand beside near misses such as "g", "q" and "_", so many
  // of the texts are one character away from an address, where a quick dismissal is most likely to
  // be wrong.
  const std::vector<std::string> atoms = {"10", "1", "0", "255", "ff", "a", "F", "g", "x", "q", "Z", ".", ":", "::",
                                          "/", "24", "-", "+", "%", "[", "]", "localhost", "ws", "_", "@"};
  std::mt19937 random(20261218);
  int dismissed = 0, addresses = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = static_cast<int>(random() % 6); n >= 0; --n) text += atoms[random() % atoms.size()];
    const bool strict = read_target(K::Address, text).has_value();
    addresses += strict;
    // Only a dismissal makes a claim. When plainly_no_address() returns false the text may or may
    // not be an address, and nothing is checked.
    if (!support::plainly_no_address(text)) continue;
    ++dismissed;
    EXPECT_FALSE(strict) << text;
    // The quick look must also agree with the full lenient reader: a dismissed text has no reading
    // at all, not merely no standard one.
    EXPECT_TRUE(support::address_readings(text).empty()) << text;
  }
  // Without these two lower bounds the test could pass empty-handed: if nothing were dismissed the
  // checks above would never run, and if the strict reader took nothing they could not fail.
  EXPECT_GT(dismissed, 1000);
  EXPECT_GT(addresses, 100);
}

// A path already in its lexical form is kept as written; any other is made so.
TEST(Readers, PathsInEveryLexicalShape) {
  // The empty part makes "//" or a trailing slash, and "d.e" has a dot that must survive. ".." is
  // absent because the reader refuses it, while each path built here must be read.
  const std::string parts[] = {"a", "bc", ".", "", "d.e"};
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string path;
    // One to five parts, each after its own "/", so the path is always absolute.
    for (int n = static_cast<int>(random() % 5); n >= 0; --n) path += "/" + parts[random() % std::size(parts)];
    const auto read = read_target(K::Path, path);
    ASSERT_TRUE(read) << path;
    // paths::lexical() is the yardstick. For instance "/a/.//d.e" must come out as "/a/d.e", while
    // a path that is already in that form, such as "/a/bc", must come back unchanged.
    EXPECT_EQ(read->canonical, paths::lexical(path, "/")) << path;
  }
}

}  // namespace
}  // namespace qorv::gate
