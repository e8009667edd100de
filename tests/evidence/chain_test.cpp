/*
 * Checks how evidence links are hashed and chained, by recomputing their digests outside the code
 * under test. A link's hash is the SHA-256 of its JSON text with its own hash field set to zeros,
 * and that text holds the previous link's hash, so each digest depends on all links before it.
 * Some tests compare with fixed digests, while the long chain is rebuilt field by field with a
 * second JSON writer and hashed by a separate SHA-256. Field order, escaping and number format all
 * count, since one changed byte gives another digest.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "evidence/chain.h"
#include "test_util.h"

namespace qorv::evidence {
namespace {

using testing::hex_of;

std::string link_text(const ChainLink& link) {
  std::string s;
  append_link_text(s, link);
  return s;
}
using testing::openssl_sha256_hex;

// A digest appears in the link text as an array of 32 decimal numbers, not as a hexadecimal
// string.
constexpr const char* kZeros = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";

// A link cannot contain its own digest while that digest is being computed, so the hashed text has
// zeros in its place. Working on a copy leaves the chain's link as it was.
ChainLink with_zero_hash(const ChainLink& link) {
  ChainLink copy = link;
  copy.hash = Digest{};
  return copy;
}

// Expected link hashes: sha256sum of the link texts written out by hand.
TEST(EvidenceChain, TwoLinksAtFixedTimes) {
  EvidenceChain chain;
  ASSERT_TRUE(chain.append(EvidenceKind::Custom{"alert", "Suspicious login"}, 1709622489120));
  ASSERT_TRUE(chain.append(EvidenceKind::Custom{"domain_call", "firewall block 10.0.0.5"}, 1709622489121));
  ASSERT_EQ(chain.size(), 2u);
  const auto& l0 = chain.links()[0];
  const auto& l1 = chain.links()[1];

  EXPECT_EQ(l0.index, 0u);
  EXPECT_EQ(l0.timestamp_ms, 1709622489120u);
  // The first link has no predecessor and carries 32 zero bytes instead.
  EXPECT_EQ(l0.prev_hash, Digest{});
  EXPECT_EQ(link_text(with_zero_hash(l0)),
            std::string(R"({"index":0,"timestamp_ms":1709622489120,"kind":{"Custom":{"tag":"alert","detail":)"
                        R"("Suspicious login"}},"prev_hash":)") +
                kZeros + ",\"hash\":" + kZeros + "}");
  EXPECT_EQ(hex_of(l0.hash), "05bd1ffe66a454c3997ec747bc3b6c2b58c0eca5f915eb96674b1d434fee5c48");

  EXPECT_EQ(l1.index, 1u);
  EXPECT_EQ(l1.prev_hash, l0.hash);
  // The prev_hash numbers are the first link's digest byte by byte: 05 bd 1f fe becomes
  // 5,189,31,254.
  EXPECT_EQ(link_text(with_zero_hash(l1)),
            std::string(R"({"index":1,"timestamp_ms":1709622489121,"kind":{"Custom":{"tag":"domain_call",)"
                        R"("detail":"firewall block 10.0.0.5"}},"prev_hash":[5,189,31,254,102,164,84,195,153,)"
                        R"(126,199,71,188,59,108,43,88,192,236,165,249,21,235,150,103,75,29,67,79,238,92,72],)"
                        R"("hash":)") +
                kZeros + "}");
  EXPECT_EQ(hex_of(l1.hash), "b5c4a4fb0b58364a08509c6b1495c0f9b794a2b63cf8a70e84c5e49b3e95af7a");
}

TEST(EvidenceChain, LinkTextIsEscaped) {
  EvidenceChain chain;
  ASSERT_TRUE(chain.append(EvidenceKind::Custom{"al\"ert", "line1\nline2"}, 0));
  // {"index":0,"timestamp_ms":0,"kind":{"Custom":{"tag":"al\"ert","detail":"line1\nline2"}},...
  EXPECT_EQ(hex_of(chain.links()[0].hash), "d3a8783a0c07ad795005e6d9aa557cd57ee245a6b50d3e9374b914d3dc9d3818");
}

// An independent writer (nlohmann's ordered JSON, whose escaping matches for
// valid UTF-8) and libcrypto recompute every link of a longer chain.
nlohmann::ordered_json kind_json(const EvidenceKind& kind) {
  // The ordered type keeps fields as inserted, where plain nlohmann::json would sort them by name.
  // The order of the assignments below is therefore part of the hashed text.
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  std::visit(
      [&fields](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        // The choice must be made at compile time, because each kind has only its own fields and
        // the other branches would not compile for it.
        if constexpr (std::is_same_v<K, EvidenceKind::NetworkConnect>) {
          fields["host"] = k.host;
          fields["port"] = k.port;
        } else if constexpr (std::is_same_v<K, EvidenceKind::FileRead> || std::is_same_v<K, EvidenceKind::FileWrite>) {
          fields["path"] = k.path;
        } else if constexpr (std::is_same_v<K, EvidenceKind::ProcessSpawn>) {
          fields["command"] = k.command;
        } else if constexpr (std::is_same_v<K, EvidenceKind::KeyDerive>) {
          fields["algorithm"] = k.algorithm;
        } else if constexpr (std::is_same_v<K, EvidenceKind::CryptoSign>) {
          fields["key_id"] = k.key_id;
        } else if constexpr (std::is_same_v<K, EvidenceKind::GuardCheck>) {
          fields["name"] = k.name;
          fields["passed"] = k.passed;
        } else if constexpr (std::is_same_v<K, EvidenceKind::ProbeResult>) {
          fields["target"] = k.target;
          fields["result"] = k.result;
        } else {
          // Whatever is not named above lands here. A new kind without tag and detail fails to
          // compile until it gets a branch of its own.
          fields["tag"] = k.tag;
          fields["detail"] = k.detail;
        }
      },
      kind.value);
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // The kind's name wraps its fields, giving for example
  // {"GuardCheck":{"name":"do-block","passed":true}}.
  j[std::string(kind.name())] = fields;
  return j;
}

TEST(EvidenceChain, EveryLinkRecomputesFromItsFields) {
  // The texts cover what escaping can get wrong: backslashes, quotes, tabs, control characters,
  // multi-byte UTF-8 and an empty string.
  const EvidenceKind kinds[] = {
      EvidenceKind::Custom{"alert", "Brute force from 198.51.100.4"},
      EvidenceKind::NetworkConnect{"siem.example", 8089},
      EvidenceKind::FileRead{"/var/log/auth.log"},
      EvidenceKind::FileWrite{"C:\\evidence\\out.json"},
      EvidenceKind::ProcessSpawn{"sh -c \"echo\ttab\""},
      EvidenceKind::KeyDerive{"hkdf\x01\x1f"},
      EvidenceKind::CryptoSign{"cl\xc3\xa9-\xe2\x9c\x93"},
      EvidenceKind::GuardCheck{"do-block", true},
      EvidenceKind::ProbeResult{"host-7", "line\r\nnext\b\f"},
      EvidenceKind::Custom{"audit", ""},
  };
  EvidenceChain chain;
  constexpr std::size_t kLinks = 60;
  // The ten kinds repeat six times. Link 13, for instance, is the FileWrite at 1709622489000 + 13
  // * 37 = 1709622489481.
  for (std::size_t i = 0; i < kLinks; ++i)
    ASSERT_TRUE(chain.append(kinds[i % std::size(kinds)], 1709622489000 + i * 37));
  ASSERT_EQ(chain.size(), kLinks);

  // The bytes are kept as int so that they are written as numbers. The zeros serve the first link.
  std::vector<int> prev(32, 0);
  for (std::size_t i = 0; i < kLinks; ++i) {
    const ChainLink& link = chain.links()[i];
    EXPECT_EQ(link.index, i);
    EXPECT_EQ(link.kind, kinds[i % std::size(kinds)]);
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["index"] = i;
    j["timestamp_ms"] = 1709622489000 + i * 37;
    j["kind"] = kind_json(link.kind);
    j["prev_hash"] = prev;
    j["hash"] = std::vector<int>(32, 0);
    EXPECT_EQ(hex_of(link.hash), openssl_sha256_hex(j.dump())) << "link " << i;
    EXPECT_EQ(link_text(with_zero_hash(link)), j.dump()) << "link " << i;
    // This must come after the comparisons: the digest just checked becomes the prev_hash expected
    // in the next link.
    prev.assign(link.hash.begin(), link.hash.end());
    if (i > 0) {
      EXPECT_EQ(link.prev_hash, chain.links()[i - 1].hash);
    }
  }
}

TEST(EvidenceChain, CopiesAreIndependent) {
  EvidenceChain a;
  ASSERT_TRUE(a.append(EvidenceKind::Custom{"alert", "x"}, 1));
  EvidenceChain b = a;
  ASSERT_TRUE(b.append(EvidenceKind::Custom{"alert", "y"}, 2));
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(b.size(), 2u);
  // The copy carries on from the link it shares with the original.
  EXPECT_EQ(b.links()[1].prev_hash, a.links()[0].hash);
  // The same entry at the same time brings the two chains level again, since a link depends only
  // on its fields and its predecessor.
  ASSERT_TRUE(a.append(EvidenceKind::Custom{"alert", "y"}, 2));
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace qorv::evidence
