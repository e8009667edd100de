#pragma once
// A fresh directory of playbook files for one test, and a notice sink that
// keeps what the daemon would print.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "daemon/notices.h"

namespace qorv::daemon::testing {

class PlaybookDir {
 public:
  PlaybookDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qorv-daemon-XXXXXX").native();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~PlaybookDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // Writes the file and moves its modification time on, so a reload in the
  // same clock tick still sees the change.
  void write(const std::string& name, const std::string& text) {
    const auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++bump_));
  }

 private:
  std::filesystem::path path_;
  int bump_ = 0;
};

struct Captured {
  std::mutex lock;
  std::string out, err;
  Notices notices() {
    return Notices{[this](std::string_view l) {
                     std::lock_guard g(lock);
                     out += l;
                   },
                   [this](std::string_view l) {
                     std::lock_guard g(lock);
                     err += l;
                   }};
  }
};

}  // namespace qorv::daemon::testing
