// Address and e-mail validators.
#include <gtest/gtest.h>

#include <string>

#include "stdlib/validators.h"

namespace qorv::stdlib {
namespace {

// The text is a std::string so that it converts to the std::string_view the validators take; the
// view stays valid through the call because the row outlives it.
struct Case {
  std::string text;
  bool want;
};

// A function pointer prints nothing useful, so the name comes in separately for the failure
// message. EXPECT_EQ, unlike ASSERT_EQ, lets the later rows run after one fails.
void expect_all(bool (*f)(std::string_view), const char* name, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(f(c.text), c.want) << name << "(\"" << c.text << "\")";
}

TEST(Validators, ValidIp) {
  expect_all(is_valid_ip, "is_valid_ip",
             {{"192.168.1.1", true},
              {"::1", true},
              {"2001:db8::8a2e:370:7334", true},
              {"::ffff:10.0.0.1", true},
              {"0.0.0.0", true},
              {"255.255.255.255", true},
              {"::", true},
              {"1::", true},
              {"1:2:3:4:5:6:7:8", true},
              {"1:2:3:4:5:6:7::", true},
              {"1:2:3:4:5:6:1.2.3.4", true},
              {"::1.2.3.4", true},
              {"ABCD:ef01::", true},
              {"256.1.1.1", false},
              {"1.2.3", false},
              {"1.2.3.4.5", false},
              {"01.2.3.4", false},
              {" 1.2.3.4", false},
              {"1.2.3.4 ", false},
              {"+1.2.3.4", false},
              {"1..2.3", false},
              {"1.2.3.4.", false},
              {"1000.1.1.1", false},
              {"", false},
              {"fe80::1%eth0", false},
              {"[::1]", false},
              {"1:2:3:4:5:6:7", false},
              {"1:2:3:4:5:6:7:8:9", false},
              {"1:2:3:4:5:6:7:8::", false},
              {"::1:2:3:4:5:6:7:8", false},
              {"1::2::3", false},
              {":::", false},
              {":1::", false},
              {"1:", false},
              {"12345::", false},
              {"g::", false},
              {"1.2.3.4::", false},
              {"::ffff:256.1.1.1", false},
              {"::ffff:01.1.1.1", false},
              {"1.2.3.4:5", false},
              {"::1/128", false}});
}

TEST(Validators, InternalIp) {
  expect_all(is_internal_ip, "is_internal_ip",
             {{"10.1.2.3", true},
              {"127.0.0.1", true},
              {"172.31.255.255", true},
              {"172.16.0.1", true},
              {"192.168.0.10", true},
              {"10.1.2.x.3", true},
              {"010.1.1.1", true},
              {"+10.1.2.3", true},
              {"172.32.0.1", false},
              {"172.15.0.1", false},
              {"192.169.0.1", false},
              {"8.8.8.8", false},
              {"::1", false},
              {"10.1.2", false},
              {"10.1.2.3.4", false},
              {"10.1.2.256", false},
              {"169.254.1.1", false},
              {"0.0.0.0", false},
              {"", false}});
}

TEST(Validators, Cidr) {
  expect_all(is_valid_cidr, "is_valid_cidr",
             {{"10.0.0.0/8", true},
              {"10.0.0.1/32", true},
              {"::/0", true},
              {"2001:db8::/128", true},
              {"1.2.3.4/+24", true},
              {"1.2.3.4/032", true},
              {"10.0.0.0/33", false},
              {"::/129", false},
              {"10.0.0.0", false},
              {"10.0.0.0/", false},
              {"10.0.0.0/-1", false},
              {"10.0.0.0/+", false},
              {"10.0.0.0/8/9", false},
              {"10.0.0.256/8", false},
              {"/8", false},
              {"1.2.3.4/256", false},
              {"1.2.3.4/ 8", false}});
}

TEST(Validators, Email) {
  expect_all(is_valid_email, "is_valid_email",
             {{"a@bc.d", true},
              {"a b@@x.yz", true},
              {"first.last@example.com", true},
              {"a@b.c", false},
              {"@bc.de", false},
              {"a@.com", false},
              {"a@bc.de.", false},
              {"a@intranet", false},
              {"abc", false},
              {"a@", false},
              {"", false}});
}

}  // namespace
}  // namespace qorv::stdlib
