#include "cli/runtime.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace qorv::cli {

struct Runtime::Impl {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> threads;
};

Runtime::Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::create() {
  std::unique_ptr<Impl> impl;
  try {
    impl = std::make_unique<Impl>();
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
    for (unsigned i = 0; i < n; ++i) impl->threads.emplace_back([io = &impl->io] { io->run(); });
  } catch (const std::exception& e) {
    if (impl) {
      impl->io.stop();
      for (auto& t : impl->threads) t.join();
    }
    return std::unexpected(std::string(e.what()));
  }
  return std::unique_ptr<Runtime>(new Runtime(std::move(impl)));
}

Runtime::~Runtime() {
  impl_->work.reset();
  impl_->io.stop();
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
}

void Runtime::yield() {
  impl_->io.poll_one();
  std::this_thread::yield();
}

}  // namespace qorv::cli
