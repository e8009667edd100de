#pragma once
// The calling thread's scheduling priority, for runs that lower their own
// thread once they have worked long, and the servers whose threads take
// run after run and raise themselves back between them. The thread's id is
// asked of the kernel once, and a server asks for the priority again only
// after a run that was lowered: a run that was not costs no system call.
#include <sys/types.h>

namespace qorv::support {

// The calling thread's id (asked once per thread).
pid_t this_thread_id();
// Lowers the calling thread to `nice` (never raises it); noted for
// take_lowered().
void lower_this_thread(int nice);
// Whether the calling thread lowered itself since the last call.
bool take_lowered();

}  // namespace qorv::support
