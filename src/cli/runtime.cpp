#include "cli/runtime.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace qorv::cli {

struct Runtime::Impl {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::mutex start_lock;             // guards the first start of the threads
  std::atomic<bool> started{false};  // set once the threads run
  std::vector<std::thread> threads;

  // Starts the pool unless it runs already; on failure no thread is left behind.
  std::expected<void, std::string> start() {
    if (started.load(std::memory_order_acquire)) return {};
    std::lock_guard lock(start_lock);
    if (started.load(std::memory_order_relaxed)) return {};
    try {
      const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
      threads.reserve(n);
      for (unsigned i = 0; i < n; ++i) threads.emplace_back([this] { io.run(); });
    } catch (const std::exception& e) {
      io.stop();
      for (auto& t : threads) t.join();
      threads.clear();
      io.restart();
      return std::unexpected(std::string(e.what()));
    }
    started.store(true, std::memory_order_release);
    return {};
  }
};

Runtime::Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::create() {
  try {
    return std::unique_ptr<Runtime>(new Runtime(std::make_unique<Impl>()));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

Runtime::~Runtime() {
  impl_->work.reset();
  impl_->io.stop();
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
}

std::expected<void, std::string> Runtime::post(std::function<void()> task) {
  if (auto r = impl_->start(); !r) return r;
  boost::asio::post(impl_->io, std::move(task));
  return {};
}

void Runtime::yield() {
  impl_->io.poll_one();
  // Without threads of the pool there is no one to give the processor to.
  if (impl_->started.load(std::memory_order_acquire)) std::this_thread::yield();
}

}  // namespace qorv::cli
