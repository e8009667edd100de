// Every playbook under fixtures/ runs through the real binary; the
// expectations sit in the playbook's own comments:
//   -- args: run {file} a b      the command line ({file}: the fixture's name;
//                                default "run {file}")
//   -- expect: <line>            the next line of standard output
//   -- expect-error: <line>      the next line of standard error
//   -- expect-status: <n>        the exit status (default 0)
// Standard output and standard error must match the expected lines exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  std::vector<std::string> args;
  std::string out, err;
  int status = 0;
};

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) words.push_back(w == "{empty}" ? std::string() : w);
  return words;
}

Fixture read_fixture(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  Fixture fx;
  fx.args = {"run", "{file}"};
  auto after = [](const std::string& line, std::string_view key) -> std::optional<std::string> {
    auto at = line.find(key);
    if (at == std::string::npos) return std::nullopt;
    std::string rest = line.substr(at + key.size());
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    return rest;
  };
  for (std::string line; std::getline(f, line);) {
    if (auto v = after(line, "-- args:")) fx.args = split_words(*v);
    if (auto v = after(line, "-- expect:")) fx.out += *v + "\n";
    if (auto v = after(line, "-- expect-error:")) fx.err += *v + "\n";
    if (auto v = after(line, "-- expect-status:")) fx.status = std::stoi(*v);
  }
  for (auto& a : fx.args)
    if (a == "{file}") a = path.filename().string();
  return fx;
}

std::vector<fs::path> fixtures() {
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(fs::path(QORV_SOURCE_DIR) / "tests" / "e2e" / "fixtures"))
    if (e.path().extension() == ".qorv") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

class FixtureTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(FixtureTest, MatchesExpectations) {
  const fs::path& path = GetParam();
  Fixture fx = read_fixture(path);
  TempDir dir;
  std::ifstream src(path, std::ios::binary);
  std::stringstream text;
  text << src.rdbuf();
  dir.write(path.filename(), text.str());
  Outcome o = run_qorv(fx.args, dir.path());
  EXPECT_EQ(o.out, fx.out) << "stdout of " << path.filename();
  EXPECT_EQ(o.err, fx.err) << "stderr of " << path.filename();
  EXPECT_EQ(o.status, fx.status) << "status of " << path.filename();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTest, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace qorv::e2e
