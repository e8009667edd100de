#pragma once
// Memory hints for large, freshly allocated buffers. First-touch page faults
// are costly on virtual machines; huge pages turn thousands of them into a few.
#include <cstddef>

namespace qorv::support {

// Advises the whole 2 MiB blocks inside [data, data + bytes) to be backed by
// huge pages. A hint: failure (or a small range) changes nothing.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace qorv::support
