// The words of a text as the count reads them: the one pass that tells a
// single plain word gives what splitting at every blank gives.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "intent/targets.h"
#include "support/address_range.h"
#include "support/text_fold.h"

namespace qorv::intent {
namespace {

using namespace std::string_view_literals;

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  for_each_word(text, [&](std::string_view w) { out.emplace_back(w); });
  return out;
}

// Split at every blank, after NFKC where the text holds more than ASCII.
std::vector<std::string> split(std::string_view text) {
  std::string normal(text);
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      normal = support::nfkc_dots(text);
      break;
    }
  std::vector<std::string> out;
  for (auto w : support::target_words(normal)) out.emplace_back(w);
  return out;
}

TEST(TargetWords, OnePassAgreesWithTheSplit) {
  // Each blank at each place of the first, second and a partial eight bytes.
  const std::string_view blanks[] = {" "sv, "\t"sv, "\n"sv, "\0"sv, "\x1f"sv, "\x7f"sv, ","sv, ";"sv};
  std::vector<std::string> texts = {"", "a", "ws-0", "203.0.113.7", "/var/tmp/q0", "host-12345678.example.org",
                                    "10.0.0.1!", "a+b=c@d:e/f", "\x7e\x21", "\xc3\xa9t\xc3\xa9", "\xef\xbc\x91\xef\xbc\x90.0.0.1",
                                    "x\xe2\x80\x8by", "\xe3\x80\x80pad"};
  const std::string base = "abcdefghijklmnopqrstu";
  for (const auto blank : blanks)
    for (std::size_t at = 0; at <= base.size(); ++at) texts.push_back(base.substr(0, at) + std::string(blank) + base.substr(at));
  for (const auto& t : texts) EXPECT_EQ(words_of(t), split(t)) << "'" << t << "'";
}

}  // namespace
}  // namespace qorv::intent
