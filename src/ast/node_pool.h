#pragma once
// Storage for boxed tree nodes. A parse makes and a teardown frees hundreds
// of thousands of small nodes; per-thread free lists by size class make both
// a few instructions and keep the general allocator out of it. Memory freed
// here is kept for later nodes of the same thread, until the thread gives
// it back (release_node_pool(), at the end of a server's request); a
// finished thread hands its storage to the next one.
// Under AddressSanitizer nodes come from the general allocator, so misuse
// of a freed node is still caught.
#include <cstddef>
#include <new>

namespace qorv::ast::detail {

#if defined(__SANITIZE_ADDRESS__)
#define QORV_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QORV_NODE_POOL 0
#endif
#endif
#ifndef QORV_NODE_POOL
#define QORV_NODE_POOL 1
#endif
inline constexpr bool kPoolNodes = QORV_NODE_POOL != 0;
#undef QORV_NODE_POOL

inline constexpr std::size_t kNodeAlign = 16;
// Nodes and the tree's short lists (a body of eight statements is 1,984
// bytes): longer ones go to operator new.
inline constexpr std::size_t kMaxPooledNode = 2048;
inline constexpr std::size_t kNodeClasses = kMaxPooledNode / kNodeAlign + 1;

struct FreeNode {
  FreeNode* next;
};

struct PoolChunks;  // the chunks a pool carved nodes from

struct NodePool {
  FreeNode* free[kNodeClasses];
  char* bump;
  char* end;
  std::size_t next_chunk;
  PoolChunks* chunks;
  std::size_t owned;   // bytes of those chunks
  std::size_t wasted;  // tails of chunks left behind, too small for a node
  bool armed;    // the thread's hand-off at exit is registered
  bool exited;   // the hand-off already ran: keep whatever comes later
};

extern constinit thread_local NodePool tl_node_pool;

void* node_alloc_slow(std::size_t size);
void arm_node_pool(NodePool& p);

// Gives this thread's node storage back to the system when every node ever
// carved from it is free again and sits in this thread's own free lists
// (the thread built and tore down its trees itself); otherwise keeps it and
// answers false. Walks the free lists when the pool holds more than
// `above` bytes: for the end of a request, not for a hot path.
bool release_node_pool(std::size_t above = std::size_t{1} << 20);

// The pooled paths, used directly by node_alloc/node_free outside
// AddressSanitizer builds (and by the pool's own tests in every build).
inline void* pooled_alloc(std::size_t size) {
  const std::size_t c = (size + kNodeAlign - 1) / kNodeAlign;
  NodePool& p = tl_node_pool;
  if (FreeNode* n = p.free[c]) {
    p.free[c] = n->next;
    // After a teardown the list runs through memory in no order: fetch the
    // next node now, while this one is being filled.
    __builtin_prefetch(n->next, 1);
    return n;
  }
  const std::size_t bytes = c * kNodeAlign;
  if (static_cast<std::size_t>(p.end - p.bump) >= bytes) {
    void* r = p.bump;
    p.bump += bytes;
    return r;
  }
  return node_alloc_slow(size);
}

inline void pooled_free(void* ptr, std::size_t size) noexcept {
  const std::size_t c = (size + kNodeAlign - 1) / kNodeAlign;
  auto* n = static_cast<FreeNode*>(ptr);
  NodePool& p = tl_node_pool;
  if (!p.armed) arm_node_pool(p);
  n->next = p.free[c];
  p.free[c] = n;
}

inline void* node_alloc(std::size_t size) {
  if (!kPoolNodes || size > kMaxPooledNode) return ::operator new(size);
  return pooled_alloc(size);
}

inline void node_free(void* ptr, std::size_t size) noexcept {
  if (!kPoolNodes || size > kMaxPooledNode) return ::operator delete(ptr, size);
  pooled_free(ptr, size);
}

}  // namespace qorv::ast::detail
