#pragma once
// The process's asynchronous runtime: one io_context served by a small
// thread pool. The driver's main body runs on the main thread; commands hand
// the pool what must run beside them. Boost stays inside runtime.cpp.
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace qorv::cli {

class Runtime {
 public:
  // The error text says why the runtime could not be built.
  static std::expected<std::unique_ptr<Runtime>, std::string> create();
  ~Runtime();  // stops the pool and joins its threads
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues a task for the pool. The pool's threads start with the first
  // task: a command that hands the runtime nothing never pays for them. The
  // error text says why the threads could not be started.
  std::expected<void, std::string> post(std::function<void()> task);

  // Gives way once: runs a task that is ready on the runtime, if any, so work
  // queued on it moves on between two functions of a guarded run.
  void yield();

 private:
  struct Impl;
  explicit Runtime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qorv::cli
