// Transactions read from request bodies: the canonical text of accepted
// ones, and the exact refusal (status and text) of the others.
#include <gtest/gtest.h>

#include "net/bind.h"
#include "veltrix/types.h"

namespace qorv::veltrix {
namespace {

// A body → its canonical text, or "{status} {refusal text}".
std::string outcome(std::string_view body) {
  auto tx = read_tx(body);
  if (tx) return canonical_json(*tx);
  auto r = net::refuse_body(tx.error());
  // A refusal starts with its status digits and an accepted transaction with a brace, so the two
  // kinds of outcome cannot be mistaken for each other in a comparison.
  return std::to_string(r.status) + " " + r.text;
}

// One row for both suites below. The name becomes the last part of the test's name, so GoogleTest
// wants it unique within its suite and made of letters, digits and underscores.
struct Case {
  const char* name;
  std::string body;
  std::string want;
};

class TxBodies : public ::testing::TestWithParam<Case> {};

TEST_P(TxBodies, CanonicalOrRefused) { EXPECT_EQ(outcome(GetParam().body), GetParam().want) << GetParam().body; }

// Every field but payload, with the object left open: a case adds its payload and the closing
// brace, or the brace alone to leave payload out. The text is 117 characters long, and the columns
// expected after it count on that: the brace alone stands at column 118.
const std::string kHead = R"({"tx_type":"Notarize","pack_id":"p","merkle_root":"m","timestamp":"2024-05-01T12:00:00Z","signer":"s","signature":"g")";
// The head serves as its own expected text because it is already canonical: keys in output order,
// no spaces, the time in UTC without a fraction. A change to kHead that breaks this breaks the
// accepted cases built on it.
const std::string kCanonHead = kHead;
const std::string k422 = "422 Failed to deserialize the JSON body into the target type: ";
// The status does not simply separate bad syntax from bad types: a number for tx_type gets this
// 400, while the same number for pack_id gets the 422 above.
const std::string k400 = "400 Failed to parse the request body as JSON: ";

// The fields come out in a fixed order, while keys inside payload are sorted at each level. Times
// move to UTC, so 12:00 at +02:00 becomes 10:00Z, and a fraction of .5 is written .500.
// 18446744073709551615 is the largest unsigned 64-bit integer and stays exact; one more turns into
// the floating-point 1.8446744073709552e19. An escaped é comes out as its two UTF-8 bytes, while
// control characters stay escaped.
INSTANTIATE_TEST_SUITE_P(
    Canonical, TxBodies,
    ::testing::Values(
        Case{"payload_null", kHead + R"(,"payload":null})", kCanonHead + R"(,"payload":null})"},
        Case{"keys_reordered_at_every_level",
             R"({"payload":{"b":{"y":1,"x":2},"a":[{"d":0,"c":0}]},"signature":"g","signer":"s","timestamp":"2024-05-01T12:00:00Z","merkle_root":"m","pack_id":"p","tx_type":"Notarize"})",
             kCanonHead + R"(,"payload":{"a":[{"c":0,"d":0}],"b":{"x":2,"y":1}}})"},
        Case{"unknown_keys_dropped", R"({"extra":{"deep":[1,2]},"tx_type":"FileAnchor","pack_id":"p","merkle_root":"m","timestamp":"2024-05-01T12:00:00Z","signer":"s","signature":"g","payload":1,"zzz":null})",
             R"({"tx_type":"FileAnchor","pack_id":"p","merkle_root":"m","timestamp":"2024-05-01T12:00:00Z","signer":"s","signature":"g","payload":1})"},
        Case{"repeated_payload_key_keeps_last", kHead + R"(,"payload":{"k":1,"k":2}})", kCanonHead + R"(,"payload":{"k":2}})"},
        Case{"offset_applied",
             R"({"tx_type":"EvidenceAnchor","pack_id":"p","merkle_root":"m","timestamp":"2024-05-01T12:00:00+02:00","signer":"s","signature":"g","payload":[]})",
             R"({"tx_type":"EvidenceAnchor","pack_id":"p","merkle_root":"m","timestamp":"2024-05-01T10:00:00Z","signer":"s","signature":"g","payload":[]})"},
        Case{"half_second",
             R"({"tx_type":"Notarize","pack_id":"p","merkle_root":"m","timestamp":"2024-05-01T12:00:00.5Z","signer":"s","signature":"g","payload":0})",
             R"({"tx_type":"Notarize","pack_id":"p","merkle_root":"m","timestamp":"2024-05-01T12:00:00.500Z","signer":"s","signature":"g","payload":0})"},
        Case{"texts_minimally_escaped",
             R"({"tx_type":"Notarize","pack_id":"a\nb","merkle_root":"\u00e9/\u007f","timestamp":"2024-05-01T12:00:00Z","signer":"\"\\","signature":"\u0001","payload":"\t"})",
             "{\"tx_type\":\"Notarize\",\"pack_id\":\"a\\nb\",\"merkle_root\":\"\xC3\xA9/\x7F\",\"timestamp\":"
             "\"2024-05-01T12:00:00Z\",\"signer\":\"\\\"\\\\\",\"signature\":\"\\u0001\",\"payload\":\"\\t\"}"},
        Case{"numbers", kHead + R"(,"payload":[18446744073709551615,-5,1.5,1e2,18446744073709551616]})",
             kCanonHead + R"(,"payload":[18446744073709551615,-5,1.5,100.0,1.8446744073709552e19]})"},
        Case{"array_form", R"(["Notarize","p","m","2024-05-01T12:00:00Z","s","g",{"b":1,"a":2}])",
             kCanonHead + R"(,"payload":{"a":2,"b":1}})"},
        Case{"variant_as_object", R"({"tx_type":{"Notarize":null},"pack_id":"p","merkle_root":"m","timestamp":"2024-05-01T12:00:00Z","signer":"s","signature":"g","payload":null})",
             kCanonHead + R"(,"payload":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Columns count from 1 and tell how far the reader had got: in {"pack_id":5} the 5 is column 12,
// while a list given for signer is reported at column 10, just before its bracket. When several
// fields are missing, the first in field order is named, so pack_id rather than signer. Six array
// elements are a wrong length (422), but an eighth is trailing text (400). A malformed value
// refuses the body even under a key that would be dropped.
INSTANTIATE_TEST_SUITE_P(
    Refused, TxBodies,
    ::testing::Values(
        Case{"empty_object", "{}", k422 + "missing field `tx_type` at line 1 column 2"},
        Case{"no_payload", kHead + "}", k422 + "missing field `payload` at line 1 column 118"},
        Case{"no_pack_id_nor_signer",
             R"({"tx_type":"Notarize","merkle_root":"m","timestamp":"2024-05-01T12:00:00Z","signature":"g","payload":null})",
             k422 + "missing field `pack_id` at line 1 column 106"},
        Case{"lower_case_kind", R"({"tx_type":"notarize"})",
             k422 + "tx_type: unknown variant `notarize`, expected one of `EvidenceAnchor`, `FileAnchor`, `Notarize` at line 1 column 21"},
        Case{"kind_as_number", R"({"tx_type":5})", k400 + "tx_type: expected value at line 1 column 12"},
        Case{"kind_as_null", R"({"tx_type":null})", k400 + "tx_type: expected value at line 1 column 12"},
        Case{"kind_as_list", R"({"tx_type":["Notarize"]})", k400 + "tx_type: expected value at line 1 column 12"},
        Case{"kind_object_not_null", R"({"tx_type":{"Notarize":1}})",
             k422 + "tx_type.Notarize: invalid type: integer `1`, expected unit at line 1 column 24"},
        Case{"repeated_field", R"({"pack_id":"a","pack_id":"b"})", k422 + "duplicate field `pack_id` at line 1 column 24"},
        Case{"text_as_number", R"({"pack_id":5})", k422 + "pack_id: invalid type: integer `5`, expected a string at line 1 column 12"},
        Case{"text_as_list", R"({"signer":[1]})", k422 + "signer: invalid type: sequence, expected a string at line 1 column 10"},
        Case{"text_as_null", R"({"signature":null})",
             k422 + "signature: invalid type: null, expected a string at line 1 column 17"},
        Case{"timestamp_not_a_date", R"({"timestamp":"yesterday"})",
             k422 + "timestamp: input contains invalid characters at line 1 column 24"},
        Case{"timestamp_as_number", R"({"timestamp":1})",
             k422 + "timestamp: invalid type: integer `1`, expected an RFC 3339 formatted date and time string at line 1 column 14"},
        Case{"array_of_six", R"(["Notarize","p","m","2024-05-01T12:00:00Z","s","g"])",
             k422 + "invalid length 6, expected struct VeltrixTx with 7 elements at line 1 column 51"},
        Case{"array_of_eight", R"(["Notarize","p","m","2024-05-01T12:00:00Z","s","g",null,1])",
             k400 + "trailing characters at line 1 column 57"},
        Case{"array_element_wrong", R"(["Notarize",1])",
             k422 + "[1]: invalid type: integer `1`, expected a string at line 1 column 13"},
        Case{"not_a_record", "5", k422 + "invalid type: integer `5`, expected struct VeltrixTx at line 1 column 1"},
        Case{"a_string", R"("tx")", k422 + R"(invalid type: string "tx", expected struct VeltrixTx at line 1 column 4)"},
        Case{"empty_body", "", k400 + "EOF while parsing a value at line 1 column 0"},
        Case{"ends_early", R"({"tx_type":)", k400 + "tx_type: EOF while parsing a value at line 1 column 11"},
        Case{"malformed_in_payload", R"({"payload":{"a":[1,tru]}})", k400 + "payload.a[1]: expected ident at line 1 column 23"},
        Case{"malformed_in_unknown_key", R"({"x":{"y":nul}})", k400 + "x.y: expected ident at line 1 column 14"},
        Case{"trailing_text", kHead + R"(,"payload":null} x)", k400 + "trailing characters at line 1 column 135"},
        Case{"second_line", "{\n\"pack_id\": 7\n}", k422 + "pack_id: invalid type: integer `7`, expected a string at line 2 column 12"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TxDepth, PayloadNestsBelowTheLimitOnly) {
  // Puts n lists inside one another, balanced, so that depth is the only thing that can be wrong:
  // n = 2 gives [[]].
  auto nested = [](int n) { return kHead + ",\"payload\":" + std::string(n, '[') + std::string(n, ']') + "}"; };
  // The transaction object is the first level.
  EXPECT_TRUE(read_tx(nested(126)).has_value());
  // With the object as one level, 126 lists make 127 levels and pass; 127 lists make 128 and are
  // refused.
  const std::string refused = outcome(nested(127));
  EXPECT_TRUE(refused.starts_with(k400 + "payload[0][0]")) << refused;
  EXPECT_NE(refused.find("recursion limit exceeded at line 1 column"), std::string::npos) << refused;
}

TEST(Receipt, KeysInOrder) {
  // The fields are filled by position, each one-letter text different, so two swapped fields would
  // show in the output. The time {0, 0} is the Unix epoch. The expected text spells the ledger
  // address out, so changing kLedgerUrl fails here too.
  AnchorReceipt r{"h", 7, {0, 0}, "m", "p", "s", "g", std::string(kLedgerUrl)};
  EXPECT_EQ(to_json(r), R"({"tx_hash":"h","block_number":7,"timestamp":"1970-01-01T00:00:00Z","merkle_root":"m","pack_id":"p","signer":"s","signature":"g","ledger_url":"veltrix://local-simulator"})");
}

}  // namespace
}  // namespace qorv::veltrix
