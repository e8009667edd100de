// Token kinds, keyword table, duration units and emoji ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lexer/lexer.h"
#include "lexer/token.h"

namespace qorv::lexer {
namespace {

// Pins down the lexer's tables and how a token holds its text. The table tests compare names as
// strings, so a failed check prints readable kinds, and keyword lookups go through one helper that
// turns a miss into "none". The last test follows tokens through copy, move and assignment while
// the storage they came from is destroyed, so the order of its steps matters. The tests share no
// state and can run in any order.
std::string keyword_name(std::string_view word) {
  auto k = keyword(word);
  return k ? std::string(kind_name(*k)) : std::string("none");
}

TEST(TokenKinds, NamesInFixedOrder) {
  // Adjacent literals join into one string, so each piece but the last must end in a space. A new
  // kind has to be added here at the same position as in the enum.
  const std::string expected =
      "Check Do End When Otherwise Each In Try Catch Stop Wait While Is Define Intent Return Break "
      "For And Or Not True False Then Set Change Keep Record Import "
      "Block Isolate Revoke Kill Quarantine Enable Reset Rotate Snapshot Restore Delete Lock Unlock "
      "Expire Patch Rollback Archive Move "
      "Alert Notify Evidence Proof Audit Export Hash Sign Verify "
      "Firewall Edr Iam Aws Azure Gcloud Docker Kube Helm Github Gitlab Linux Nginx Apache2 Dns Http "
      "Https Ssl Ssh Crypto Threat Malware Yara Feed Ycf Quiltar Veltrix Nerith Pqc Ostrel Sbom "
      "Webhook Pager Ticket Fs "
      "Message Channel EmailKw Teams Slack "
      "Critical High Medium Low Warning "
      "TyIp TyCidr TyHash TyUserId TyIocSet TyIncident TyTimeline TyEvidencePack TyRiskScore "
      "TyControlId TyText TyNumber TyBoolean "
      "EmojiShield EmojiAlert EmojiBolt EmojiNote EmojiCloud EmojiDeny EmojiSparkle EmojiBrain "
      "EmojiChain EmojiStatic EmojiScopeOpen EmojiScopeClose EmojiManifestOpen EmojiManifestSeal "
      "EmojiConfig EmojiDebug EmojiTrace EmojiNotify EmojiHazard EmojiDocker EmojiSign EmojiCaution "
      "EmojiTiger "
      "StringLit IntLit FloatLit DurationLit "
      "Gt Lt GtEq LtEq EqEq NotEq Eq Plus Minus Star Slash Dot Comma Colon LParen RParen LBrace "
      "RBrace LBracket RBracket "
      "Comment Identifier Newline Eof";
  std::string got;
  // The cast relies on the kinds being numbered from 0 without gaps up to kTokenKindCount.
  for (std::size_t i = 0; i < kTokenKindCount; ++i) {
    if (i) got += ' ';
    got += kind_name(static_cast<TokenKind>(i));
  }
  EXPECT_EQ(got, expected);
}

// Checks both sides of each border in the order above: TyBoolean is directly followed by
// EmojiShield, and EmojiTiger by StringLit. A kind inserted at a border can therefore change what
// these checks need to name.
TEST(TokenKinds, KeywordAndEmojiRanges) {
  EXPECT_TRUE(is_keyword_kind(TokenKind::Check));
  EXPECT_TRUE(is_keyword_kind(TokenKind::TyBoolean));
  EXPECT_FALSE(is_keyword_kind(TokenKind::EmojiShield));
  EXPECT_FALSE(is_keyword_kind(TokenKind::Identifier));
  EXPECT_FALSE(is_emoji(TokenKind::TyBoolean));
  EXPECT_TRUE(is_emoji(TokenKind::EmojiShield));
  EXPECT_TRUE(is_emoji(TokenKind::EmojiTiger));
  EXPECT_FALSE(is_emoji(TokenKind::StringLit));
}

// Every word of the keyword table with the kind it must give.
TEST(Keywords, WholeTable) {
  // Case is part of the word: "hash" gives Hash while "Hash" gives TyHash. Several words may share
  // a kind, as "if" and "when" both give When, so the second column can't be derived from the
  // first.
  const std::pair<std::string_view, std::string_view> table[] = {
      {"check", "Check"}, {"do", "Do"}, {"end", "End"}, {"when", "When"}, {"otherwise", "Otherwise"},
      {"each", "Each"}, {"in", "In"}, {"try", "Try"}, {"catch", "Catch"}, {"stop", "Stop"},
      {"wait", "Wait"}, {"while", "While"}, {"is", "Is"}, {"define", "Define"}, {"intent", "Intent"},
      {"return", "Return"}, {"break", "Break"}, {"for", "For"}, {"and", "And"}, {"or", "Or"},
      {"not", "Not"}, {"true", "True"}, {"false", "False"}, {"then", "Then"}, {"set", "Set"},
      {"change", "Change"}, {"keep", "Keep"}, {"record", "Record"}, {"import", "Import"},
      {"block", "Block"}, {"isolate", "Isolate"}, {"revoke", "Revoke"}, {"kill", "Kill"},
      {"quarantine", "Quarantine"}, {"enable", "Enable"}, {"reset", "Reset"}, {"rotate", "Rotate"},
      {"snapshot", "Snapshot"}, {"restore", "Restore"}, {"delete", "Delete"}, {"lock", "Lock"},
      {"unlock", "Unlock"}, {"expire", "Expire"}, {"patch", "Patch"}, {"rollback", "Rollback"},
      {"archive", "Archive"}, {"move", "Move"},
      {"alert", "Alert"}, {"notify", "Notify"}, {"evidence", "Evidence"}, {"proof", "Proof"},
      {"audit", "Audit"}, {"export", "Export"}, {"hash", "Hash"}, {"sign", "Sign"}, {"verify", "Verify"},
      {"firewall", "Firewall"}, {"edr", "Edr"}, {"iam", "Iam"}, {"aws", "Aws"}, {"azure", "Azure"},
      {"gcloud", "Gcloud"}, {"docker", "Docker"}, {"kube", "Kube"}, {"helm", "Helm"},
      {"github", "Github"}, {"gitlab", "Gitlab"}, {"linux", "Linux"}, {"nginx", "Nginx"},
      {"apache2", "Apache2"}, {"dns", "Dns"}, {"http", "Http"}, {"https", "Https"}, {"ssl", "Ssl"},
      {"ssh", "Ssh"}, {"crypto", "Crypto"}, {"threat", "Threat"}, {"malware", "Malware"},
      {"yara", "Yara"}, {"feed", "Feed"}, {"ycf", "Ycf"}, {"quiltar", "Quiltar"},
      {"veltrix", "Veltrix"}, {"nerith", "Nerith"}, {"pqc", "Pqc"}, {"ostrel", "Ostrel"},
      {"sbom", "Sbom"}, {"webhook", "Webhook"}, {"pager", "Pager"}, {"ticket", "Ticket"}, {"fs", "Fs"},
      {"message", "Message"}, {"channel", "Channel"}, {"email", "EmailKw"}, {"teams", "Teams"},
      {"slack", "Slack"},
      {"critical", "Critical"}, {"high", "High"}, {"medium", "Medium"}, {"low", "Low"},
      {"warning", "Warning"},
      {"if", "When"}, {"else", "Otherwise"}, {"crash", "Stop"}, {"delay", "Wait"}, {"sleep", "Wait"},
      {"make", "Set"}, {"freeze", "Keep"},
      {"IP", "TyIp"}, {"CIDR", "TyCidr"}, {"Hash", "TyHash"}, {"UserId", "TyUserId"},
      {"IOCSet", "TyIocSet"}, {"Incident", "TyIncident"}, {"Timeline", "TyTimeline"},
      {"EvidencePack", "TyEvidencePack"}, {"RiskScore", "TyRiskScore"}, {"ControlId", "TyControlId"},
      {"Text", "TyText"}, {"text", "TyText"}, {"string", "TyText"}, {"Number", "TyNumber"},
      {"number", "TyNumber"}, {"Boolean", "TyBoolean"}, {"boolean", "TyBoolean"}, {"bool", "TyBoolean"},
  };
  // The loop below can't notice a row that was dropped, so the number of rows is fixed too and
  // must change with the table.
  EXPECT_EQ(std::size(table), 126u);
  for (const auto& [word, name] : table) EXPECT_EQ(keyword_name(word), name) << word;
}

TEST(Keywords, OtherWordsAreNotKeywords) {
  // Mostly near misses: another case ("ip" beside the keyword "IP", "HASH" beside both "hash" and
  // "Hash"), a plural, or a keyword cut short or run on ("chec", "quarantinex").
  for (std::string_view w :
       {"If", "IF", "Else", "True", "Evidence", "Record", "Alert", "Critical", "ip", "cidr", "userid",
        "iocset", "Bool", "String", "List", "Object", "Duration", "Any", "Void", "Result", "Option",
        "Tainted", "seconds", "minutes", "hours", "days", "emails", "", "x", "checks", "chec",
        "evidencepacks", "quarantinex", "whenever", "Ip", "HASH"})
    EXPECT_EQ(keyword_name(w), "none") << w;
}

// The lookup compares whole words in wide steps: a word one byte away from
// a keyword, wherever that byte stands, or one byte longer or shorter, is
// not that keyword.
TEST(Keywords, WordsOneByteAwayAreNotKeywords) {
  // The include expands inside the braces: each QORV_KEYWORD entry leaves its word and a comma,
  // and the kind is dropped. The set thus follows the lexer's own list without a second copy to
  // maintain.
  const std::set<std::string_view> words = {
#define QORV_KEYWORD(word, kind) word,
#include "lexer/keywords.def"
#undef QORV_KEYWORD
  };
  // A changed word can itself be a keyword: "hash" with its first letter's case flipped is "Hash",
  // and "http" plus "s" is "https". Those are skipped, since a hit is right for them.
  auto expect_other = [&](const std::string& w) {
    if (!words.contains(w)) { EXPECT_EQ(keyword_name(w), "none") << w; }
  };
  for (std::string_view kw : words) {
    EXPECT_NE(keyword_name(kw), "none") << kw;
    for (std::size_t i = 0; i < kw.size(); ++i) {
      // Flipping bit 0x20 swaps the case of an ASCII letter, 'c' (0x63) to 'C' (0x43); the '2' of
      // "apache2" becomes the control byte 0x12. The xor yields an int, and without the cast the
      // braced list would mix types and not compile.
      for (char c : {'_', 'Z', '0', static_cast<char>(kw[i] ^ 0x20)}) {
        std::string w(kw);
        w[i] = c;
        expect_other(w);
      }
    }
    expect_other(std::string(kw) + "s");
    // substr(1) throws on an empty string, so this step needs every keyword to have at least one
    // byte.
    expect_other(std::string(kw.substr(1)));
    expect_other(std::string(kw.substr(0, kw.size() - 1)));
  }
}

TEST(DurationUnits, FromStr) {
  // Singular and plural give the same unit.
  const std::pair<std::string_view, std::string_view> accepted[] = {
      {"second", "Seconds"}, {"seconds", "Seconds"}, {"minute", "Minutes"}, {"minutes", "Minutes"},
      {"hour", "Hours"}, {"hours", "Hours"}, {"day", "Days"}, {"days", "Days"},
  };
  for (const auto& [word, name] : accepted) {
    auto u = duration_unit_from_str(word);
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(u) << word;
    EXPECT_EQ(unit_name(*u), name);
  }
  // Abbreviations are refused, and so is "Seconds", although that is the very name unit_name gives
  // for the unit.
  for (std::string_view w : {"s", "sec", "min", "ms", "h", "d", "Seconds", "Days", "secs", "weeks", ""})
    EXPECT_FALSE(duration_unit_from_str(w)) << w;
}

TEST(EmojiTable, StoredTexts) {
  // The comparison is exact, so the variation selector U+FE0F counts: the shield and caution texts
  // include it, the bolt is a single code point.
  EXPECT_EQ(emoji_text(TokenKind::EmojiShield), "\U0001F6E1\uFE0F");
  EXPECT_EQ(emoji_text(TokenKind::EmojiBolt), "\u26A1");
  EXPECT_EQ(emoji_text(TokenKind::EmojiCaution), "\u26A0\uFE0F");
  EXPECT_EQ(emoji_text(TokenKind::Check), "");
}

}  // namespace
}  // namespace qorv::lexer

namespace qorv::lexer {
namespace {

// Tokens view their source; a literal with escapes owns its value, and a
// copy owns a copy of it: each side keeps its text and marks when the other
// is gone, and a moved token still reads the storage it took over.
TEST(Token, OwnedTextSurvivesItsSourceAndCopies) {
  // Source and tokens live on the heap so that each can be destroyed before the final checks. The
  // raw literal passes the backslashes to the lexer unchanged.
  auto source = std::make_unique<std::string>(R"(name "plain" "\{x\}")");
  auto lexed = lex(*source);
  // Three tokens mean that lex adds no Eof at the end; the assert also guards the indexing below.
  ASSERT_TRUE(lexed && lexed->size() == 3);
  auto toks = std::make_unique<std::vector<Token>>(std::move(*lexed));
  EXPECT_FALSE((*toks)[0].owns_text());
  EXPECT_FALSE((*toks)[1].owns_text());
  // Offset 6 skips `name`, the space and the opening quote, so the text starts at the p of plain,
  // without its quotes.
  EXPECT_EQ((*toks)[1].text.data(), source->data() + 6);  // a view, not a copy
  ASSERT_TRUE((*toks)[2].owns_text());

  // The copy has to be taken before the same element is moved from below.
  Token copy = (*toks)[2];
  Token named = (*toks)[0];
  // This token only views the source, so it must take its own text before the source is freed.
  named.own_text();
  Token moved = std::move((*toks)[2]);
  toks.reset();
  source.reset();  // a dangling view would show here under the sanitizers
  EXPECT_EQ(copy.text, "{x}");
  // The marks are byte offsets into the unescaped text: in "{x}" the braces stand at 0 and 2,
  // whereas in the source backslashes come before them.
  EXPECT_EQ(copy.escaped_braces(), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(moved.text, "{x}");
  EXPECT_EQ(moved.escaped_braces(), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_NE(copy.text.data(), moved.text.data());
  EXPECT_EQ(named.text, "name");
  // Assigning over a token that owns text with marks must replace both; marks left from "{x}"
  // would point into "name".
  copy = named;
  EXPECT_EQ(copy.text, "name");
  EXPECT_TRUE(copy.escaped_braces().empty());
}

}  // namespace
}  // namespace qorv::lexer
