#include "ast/node_pool.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>


namespace qorv::ast::detail {

struct PoolChunks {
  std::vector<std::pair<char*, std::size_t>> list;  // start and size
};

constinit thread_local NodePool tl_node_pool{};

namespace {

// Chunks stay small: a run's memory bound counts each whole when it is
// taken, so a large one would be refused long before the run's trees need it.
constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
constexpr std::size_t kMaxChunk = std::size_t{256} << 10;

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
  std::size_t bytes = p.next_chunk ? p.next_chunk : kFirstChunk;
  // From operator new, so a run's memory bound counts the chunks its trees
  // take; when it refuses one (by throwing) the pool is left as it was.
  void* chunk = ::operator new(bytes);
  try {
    if (!p.chunks) p.chunks = new PoolChunks;
    p.chunks->list.emplace_back(static_cast<char*>(chunk), bytes);
    try {
      Orphans& o = orphans();
      std::lock_guard lock(o.mu);
      o.chunks.push_back(chunk);
    } catch (...) {
      p.chunks->list.pop_back();
      throw;
    }
  } catch (...) {
    ::operator delete(chunk);
    throw;
  }
  p.next_chunk = bytes < kMaxChunk ? bytes * 2 : kMaxChunk;
  // The rest of the old chunk is left unused: it is smaller than one node.
  p.wasted += static_cast<std::size_t>(p.end - p.bump);
  p.owned += bytes;
  p.bump = static_cast<char*>(chunk);
  p.end = p.bump + bytes;
  return pooled_alloc(size);
}

bool release_node_pool(std::size_t above) {
  NodePool& p = tl_node_pool;
  if (!p.chunks || p.owned <= above) return false;
  auto& chunks = p.chunks->list;
  std::sort(chunks.begin(), chunks.end());
  // Every free node must lie in a chunk of this pool: one of another
  // thread's pool would make the sum below prove nothing.
  std::size_t free_bytes = p.wasted + static_cast<std::size_t>(p.end - p.bump);
  for (std::size_t c = 0; c < kNodeClasses; ++c)
    for (const FreeNode* n = p.free[c]; n; n = n->next) {
      const char* at = reinterpret_cast<const char*>(n);
      auto it = std::upper_bound(chunks.begin(), chunks.end(), at,
                                 [](const char* a, const std::pair<char*, std::size_t>& k) { return a < k.first; });
      if (it == chunks.begin()) return false;
      --it;
      if (at + c * kNodeAlign > it->first + it->second) return false;
      free_bytes += c * kNodeAlign;
    }
  // Nodes are carved whole and freed once, so all of it free means no node
  // made here is alive anywhere.
  if (free_bytes != p.owned) return false;
  {
    Orphans& o = orphans();
    std::lock_guard lock(o.mu);
    std::erase_if(o.chunks, [&](void* c) {
      return std::binary_search(chunks.begin(), chunks.end(), std::pair<char*, std::size_t>(static_cast<char*>(c), 0),
                                [](const auto& a, const auto& b) { return a.first < b.first; });
    });
  }
  for (auto& [start, bytes] : chunks) ::operator delete(start);
  chunks.clear();
  for (auto& f : p.free) f = nullptr;
  p.bump = p.end = nullptr;
  p.next_chunk = 0;
  p.owned = p.wasted = 0;
  return true;
}

}  // namespace qorv::ast::detail
