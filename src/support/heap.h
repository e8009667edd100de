#pragma once
// Readies the process heap for one large burst of small allocations, such as
// the syntax tree of a big playbook and the passes over it.
#include <cstddef>

namespace qorv::support {

// First-touch page faults dominate building a large tree on a virtual
// machine. This grows glibc's main arena once by about `expected_bytes`,
// asks for that region to be backed by huge pages, keeps freed memory in the
// arena instead of returning it, and serves blocks up to 32 MiB from the
// arena so growing vectors land in the advised region too.
//
// It changes process-wide allocator settings: only the command-line driver
// calls it, once, when it knows its input is large. Small requests, other
// allocators (sanitizers) and other C libraries leave it a no-op.
void prepare_heap(std::size_t expected_bytes);

// True when allocations go to glibc's own malloc, false under a sanitizer's
// allocator (whose leak check must see every block freed).
bool native_heap();

}  // namespace qorv::support
