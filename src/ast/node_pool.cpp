#include "ast/node_pool.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "support/memory.h"

namespace qorv::ast::detail {

constinit thread_local NodePool tl_node_pool{};

namespace {

constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
constexpr std::size_t kMaxChunk = std::size_t{4} << 20;
constexpr std::size_t kHugeAlign = std::size_t{2} << 20;

// Pools of finished threads, waiting for a new thread to take one over. The
// chunks stay reachable from here, so nothing is lost.
struct Orphans {
  std::mutex mu;
  std::vector<NodePool> pools;
  std::vector<void*> chunks;  // every chunk ever made, for leak checkers
};

Orphans& orphans() {
  static Orphans* o = new Orphans;  // outlives every thread's exit
  return *o;
}

// Hands the thread's pool over when the thread ends. Touched once per
// thread, when its pool is first used (the fast paths never see it).
struct ExitHandOff {
  ~ExitHandOff() {
    NodePool p = tl_node_pool;
    tl_node_pool = NodePool{};
    tl_node_pool.armed = tl_node_pool.exited = true;
    p.armed = false;
    Orphans& o = orphans();
    std::lock_guard lock(o.mu);
    o.pools.push_back(p);
  }
};
thread_local ExitHandOff tl_exit;

bool adopt_orphan(NodePool& p) {
  Orphans& o = orphans();
  std::lock_guard lock(o.mu);
  if (o.pools.empty()) return false;
  p = o.pools.back();
  o.pools.pop_back();
  return true;
}

}  // namespace

// A thread's first use of its pool: take over a finished thread's storage
// (the new pool is still empty), and register the hand-off at exit.
void arm_node_pool(NodePool& p) {
  if (p.exited) return;
  [[maybe_unused]] volatile ExitHandOff* touch = &tl_exit;
  adopt_orphan(p);
  p.armed = true;
}

void* node_alloc_slow(std::size_t size) {
  NodePool& p = tl_node_pool;
  if (!p.armed) {
    arm_node_pool(p);
    return pooled_alloc(size);
  }
  // The rest of the old chunk is left unused: it is smaller than one node.
  std::size_t bytes = p.next_chunk ? p.next_chunk : kFirstChunk;
  p.next_chunk = bytes < kMaxChunk ? bytes * 2 : kMaxChunk;
  void* chunk = bytes >= 2 * kHugeAlign ? std::aligned_alloc(kHugeAlign, bytes) : std::malloc(bytes);
  if (!chunk) throw std::bad_alloc();
  if (bytes >= 2 * kHugeAlign) support::advise_huge_pages(chunk, bytes);
  {
    Orphans& o = orphans();
    std::lock_guard lock(o.mu);
    o.chunks.push_back(chunk);
  }
  p.bump = static_cast<char*>(chunk);
  p.end = p.bump + bytes;
  return pooled_alloc(size);
}

}  // namespace qorv::ast::detail
